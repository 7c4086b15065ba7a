#include "app/folder_lock.h"

namespace app {

void RemoveLeftoverTemporaries(facilities::FileSystem& files) {
  auto names = files.List();
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    if (facilities::AtomicFile::IsTemporaryName(name)) files.Remove(name);
  }
}

}  // namespace app
