// Taking the catalogue folder: its lock (facilities::FolderLock, one copy
// of the program per folder), then the clearing of what a run cut short
// left there.
#pragma once

#include "facilities/file_system.h"
#include "facilities/folder_lock.h"

namespace app {

// Removes the temporary files that a run cut short while writing left in
// `files` (see AtomicFile::IsTemporaryName); every other file is kept. None
// is ever the only copy of anything, since the file it was to replace is
// still there. Called with the folder's lock held, before anything else is
// written, so no other copy of the program is writing one.
void RemoveLeftoverTemporaries(facilities::FileSystem& files);

}  // namespace app
