/*
 * Counts the processors in the calling thread's affinity mask, with a fallback.
 */
#include "facilities/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace facilities {

unsigned UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when unknown; max makes that 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace facilities
