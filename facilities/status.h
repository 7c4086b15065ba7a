// Status and Result: the one error type of DISCOTEL.
//
// Every operation that can fail on the host (files, terminal, printer) or on
// bad data (a damaged table, index or archive) returns a Status, or a
// Result<T> holding either a value or a Status. The message names the file
// and, where it helps, the offset, so that it can be shown to the user as it
// stands.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace facilities {

class [[nodiscard]] Status {
 public:
  enum class Kind { kOk, kNotFound, kCorrupt, kIoError, kInvalidInput, kDiskFull };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Kind::kNotFound, std::move(msg)); }
  static Status Corrupt(std::string msg) { return Status(Kind::kCorrupt, std::move(msg)); }
  static Status IoError(std::string msg) { return Status(Kind::kIoError, std::move(msg)); }
  static Status InvalidInput(std::string msg) { return Status(Kind::kInvalidInput, std::move(msg)); }
  static Status DiskFull(std::string msg) { return Status(Kind::kDiskFull, std::move(msg)); }
  // An IoError, DiskFull or NotFound from a failed system call, with the
  // text of errno appended to `what` ("CD.DBF: No space left on device").
  static Status FromErrno(const std::string& what, int err);

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // "Corrupt: CD.CMP: stream ends before its end code", or "OK".
  std::string ToString() const;
  // Drops the Status on purpose, where a failure changes nothing that can
  // be done (a best-effort clean-up); every call says why.
  void IgnoreError() const {}

 private:
  Status(Kind kind, std::string msg) : kind_(kind), message_(std::move(msg)) {}
  Kind kind_ = Kind::kOk;
  std::string message_;
};

// A value, or the Status that says why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: implicit on purpose
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace facilities

// Return early from a function that returns Status or Result<T>.
#define DISCOTEL_RETURN_IF_ERROR(expr)     \
  do {                                     \
    ::facilities::Status status_ = (expr); \
    if (!status_.ok()) return status_;     \
  } while (0)
