#include "app/folder_lock.h"

#include "app/catalogue_files.h"

namespace app {

void RemoveLeftoverTemporaries(facilities::FileSystem& files) {
  auto names = files.List();
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    // A leftover that cannot be removed is harmless (no file is read under
    // such a name) and is tried again at the next start. CD.CMP.NEW: a new
    // archive whose install a kill cut short; the catalogue it would have
    // replaced is still in place.
    if (facilities::AtomicFile::IsTemporaryName(name) || name == kStagedArchive)
      files.Remove(name).IgnoreError();
  }
}

}  // namespace app
