/*
 * Gives callers one way to read bytes block by block, whether they come from std::cin, a host file
 * or a string. The two stream-backed inputs share a single Read that gets its stream through a
 * virtual hook, while the in-memory one tracks its own position. The factories at the end build
 * them, and the file factory hands out an input only once its stream is open.
 */
#include "facilities/input_stream.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace facilities {
namespace {

// A host input read through a standard stream: std::cin, or a file.
class StreamInput : public InputStream {
 public:
  Status Read(std::span<char> out, size_t* got) override {
    *got = 0;
    std::istream& in = stream();
    // A read that came up short set eofbit and failbit, so the next call ends here with 0 bytes
    // and Ok; only badbit counts as an error.
    if (!in) {
      if (in.bad()) return Status::IoError("the input cannot be read");
      return Status::Ok();
    }
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    *got = static_cast<size_t>(in.gcount());
    if (in.bad()) return Status::IoError("the input cannot be read");
    return Status::Ok();
  }

 protected:
  virtual std::istream& stream() = 0;
};

class StandardInputStream final : public StreamInput {
 protected:
  std::istream& stream() override { return std::cin; }
};

class FileInput final : public StreamInput {
 public:
  explicit FileInput(std::filesystem::path path) : path_(std::move(path)) {}
  bool Open() {
    file_.open(path_, std::ios::binary);
    return static_cast<bool>(file_);
  }
  std::optional<uint64_t> SizeHint() override {
    std::error_code unknown;
    // The error_code overload does not throw: a path without a file size, such as a pipe, just
    // gives no hint.
    const auto size = std::filesystem::file_size(path_, unknown);
    if (unknown) return std::nullopt;
    return size;
  }

 protected:
  std::istream& stream() override { return file_; }

 private:
  std::filesystem::path path_;
  std::ifstream file_;
};

class MemoryInput final : public InputStream {
 public:
  explicit MemoryInput(std::string text) : text_(std::move(text)) {}
  // at_ never passes the end, so the subtraction cannot wrap: 23 bytes in blocks of 10 give 10,
  // 10, 3, then 0.
  Status Read(std::span<char> out, size_t* got) override {
    *got = std::min(out.size(), text_.size() - at_);
    std::memcpy(out.data(), text_.data() + at_, *got);
    at_ += *got;
    return Status::Ok();
  }
  std::optional<uint64_t> SizeHint() override { return text_.size(); }

 private:
  std::string text_;
  size_t at_ = 0;
};

}  // namespace

Result<std::unique_ptr<InputStream>> OpenInputFile(const std::string& path) {
  auto file = std::make_unique<FileInput>(path);
  // errno is read at once, before another call can overwrite it.
  if (!file->Open()) return Status::IoError(std::strerror(errno));
  return std::unique_ptr<InputStream>(std::move(file));
}

std::unique_ptr<InputStream> StandardInput() { return std::make_unique<StandardInputStream>(); }

std::unique_ptr<InputStream> NewMemoryInput(std::string text) {
  return std::make_unique<MemoryInput>(std::move(text));
}

}  // namespace facilities
