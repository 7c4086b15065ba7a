// The command line of the full-screen program: --help and --version print
// and end, no argument at all runs the program, and anything else is a
// mistake told before any file or the terminal is touched. The commands
// (export, import, stats) are read by app/exchange_command.h.
#pragma once

#include <string>
#include <vector>

namespace app {

enum class CommandLine { kRun, kHelp, kVersion, kMistake };

struct CommandLineRead {
  CommandLine action = CommandLine::kRun;
  // For kMistake: what is wrong, without the program's name, e.g.
  // "unknown command 'exprot' (did you mean 'export'?)".
  std::string mistake;
};

// The first of --help / -h / --version / -V on the line wins wherever it
// stands, and nothing else is read then; on a line without either, an
// unknown option or word, or -C DIR without a command after it, is a
// mistake.
CommandLineRead ReadCommandLine(const std::vector<std::string>& args);

// " (did you mean 'export'?)" when one of `known` is within a typing slip
// of `word` (a letter left out, added, changed or two swapped; two slips
// in a longer word), else "".
std::string Suggestion(const std::string& word, const std::vector<std::string>& known);

std::string UsageText();
// The synopsis alone, as a mistake on the command line shows it; with a
// command, only that command's line ("Usage: discotel [-C DIR] stats ...").
std::string UsageLines(const std::string& command = "");
std::string VersionText();

// Exit statuses of the program.
constexpr int kExitOk = 0;          // the user left the menu bar
constexpr int kExitQuit = 1;        // Quit in the error report
constexpr int kExitDataKept = 2;    // a failure that kept the data where it was
constexpr int kExitFolderBusy = 3;  // another copy works on the folder
constexpr int kExitUsage = 64;      // a command line that cannot be read
constexpr int kExitAborted = 130;   // Ctrl+C while the abort request was on

}  // namespace app
