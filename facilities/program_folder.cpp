/*
 * Finds the running executable's folder through its /proc link.
 */
#include "facilities/program_folder.h"

#include <filesystem>
#include <system_error>

namespace facilities {

std::optional<std::string> ProgramFolder() {
  // Taking an error code makes an unreadable link give nullopt instead of throwing.
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path().string();
}

}  // namespace facilities
