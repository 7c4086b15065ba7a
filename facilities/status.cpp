/*
 * Sorts errno values into Status kinds and renders a Status as one line of text for messages.
 */
#include "facilities/status.h"

#include <cerrno>
#include <cstring>

namespace facilities {

Status Status::FromErrno(const std::string& what, int err) {
  std::string msg = what + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
      return NotFound(msg);
    case ENOSPC:
    // A used-up quota counts as a full disk.
    case EDQUOT:
      return DiskFull(msg);
    default:
      return IoError(msg);
  }
}

std::string Status::ToString() const {
  switch (kind_) {
    case Kind::kOk:
      return "OK";
    case Kind::kNotFound:
      return "Not found: " + message_;
    case Kind::kCorrupt:
      return "Corrupt: " + message_;
    case Kind::kIoError:
      return "I/O error: " + message_;
    case Kind::kInvalidInput:
      return "Invalid input: " + message_;
    case Kind::kDiskFull:
      return "Disk full: " + message_;
  }
  // Reached only if kind_ holds no named Kind; the switch has no default.
  return message_;
}

}  // namespace facilities
