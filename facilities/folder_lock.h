// One copy of the program per catalogue folder: an advisory lock taken on
// the folder itself, so no lock file is ever left behind. The lock ends
// with the process, however it ends.
#pragma once

#include <string>

#include "facilities/status.h"

namespace facilities {

// `dir` as a path the user can find in a message ("/home/ann/cds", not
// "."): absolute, without "." or ".." parts or a slash at the end.
std::string FolderPath(const std::string& dir);

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock();

  // Takes the lock on `dir` without waiting. kInvalidInput when another
  // process holds it (the message says so and names the folder by
  // FolderPath); an IoError when the folder cannot be opened.
  static Result<FolderLock> Take(const std::string& dir);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace facilities
