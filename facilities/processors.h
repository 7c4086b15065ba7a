// How much work a process may do side by side.
#pragma once

namespace facilities {

// The processors this process may run on: fewer than the machine has under
// taskset or a container's limit; at least 1.
unsigned UsableProcessors();

}  // namespace facilities
