/*
 * Takes a non-blocking exclusive flock on an open directory and hands the descriptor to the
 * returned FolderLock, whose destructor closes it and so gives up the lock.
 */
#include "facilities/folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace facilities {

std::string FolderPath(const std::string& dir) {
  // With an error_code, absolute reports failure through an empty path and does not throw; the
  // caller then gets dir back unchanged.
  std::error_code ignored;
  std::string path = std::filesystem::absolute(dir, ignored).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? dir : path;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FolderLock> FolderLock::Take(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(dir, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so the reason flock failed is kept first.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return Status::InvalidInput("another copy of DISCOTEL is already working on the catalogue in " +
                                  FolderPath(dir));
    }
    return Status::FromErrno(dir, err);
  }
  return FolderLock(fd);
}

}  // namespace facilities
