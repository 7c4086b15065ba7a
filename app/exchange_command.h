// The subcommands export, import, stats and find: the catalogue taken to
// other programs and back from the command line, and searched, without the
// full-screen program. And lookup: a CD found in the MusicBrainz database,
// listed or added; only it uses the network. Adding takes the lock and
// writes the catalogue back as an import does.
//
// Each takes the folder's lock, as the program does, and works on a copy of
// the catalogue in memory: CD.CMP expanded (or CD.DBF read) into it. Export,
// stats and find write nothing into the folder. Import checks every row before
// anything is written; then CD.CMP is replaced in one rename by the archive
// of the new table, CD.DBF (if any) is erased, and the index files are
// written again, CD_ART.NTX, whose absence makes the next start build all
// eight, taken away first and written last. A kill at any moment leaves the
// catalogue as it was or with the whole import.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace app {

// True when the program's arguments ask for a subcommand: the first of
// them, after an optional -C DIR, is export, import, stats, find, lookup,
// history or restore.
bool IsExchangeCommand(const std::vector<std::string>& args);

// Where `out` goes: a terminal (and how wide it is) or a file or pipe.
struct OutputDevice {
  bool terminal = false;
  int columns = 80;
};

// Runs the subcommand; its exit status. Exports, figures and what find
// found go to `out` unless written to a file, the summary of an import too;
// messages to `err`, and when `out` is a terminal, the count of CDs found.
int RunExchangeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const OutputDevice& device = {});

// Exit statuses of the subcommands beside those of the program (usage.h).
constexpr int kExitNoRelease = 1;  // lookup: the web service knows no such CD

}  // namespace app
