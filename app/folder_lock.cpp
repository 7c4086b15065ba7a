#include "app/folder_lock.h"

namespace app {

void RemoveLeftoverTemporaries(facilities::FileSystem& files) {
  auto names = files.List();
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    // A leftover that cannot be removed is harmless (no file is read under
    // such a name) and is tried again at the next start.
    if (facilities::AtomicFile::IsTemporaryName(name)) files.Remove(name).IgnoreError();
  }
}

}  // namespace app
