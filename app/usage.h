// The command line: --help and --version print and end without touching
// any file; every other argument is ignored.
#pragma once

#include <string>
#include <vector>

namespace app {

enum class CommandLine { kRun, kHelp, kVersion };

// The first of --help / -h / --version / -V on the line wins; anything
// else means run.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

std::string UsageText();
std::string VersionText();

// Exit statuses of the program.
constexpr int kExitOk = 0;          // the user left the menu bar
constexpr int kExitQuit = 1;        // Quit in the error report
constexpr int kExitDataKept = 2;    // a failure that kept the data where it was
constexpr int kExitFolderBusy = 3;  // another copy works on the folder
constexpr int kExitAborted = 130;   // Ctrl+C while the abort request was on

}  // namespace app
