#include "app/usage.h"

namespace app {

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return CommandLine::kHelp;
    if (arg == "--version" || arg == "-V") return CommandLine::kVersion;
  }
  return CommandLine::kRun;
}

std::string VersionText() { return "DISCOTEL 3.10\n"; }

std::string UsageText() {
  return "Usage: discotel [--help | --version]\n"
         "\n"
         "DISCOTEL keeps a catalogue of your audio CDs. Start it in the folder that\n"
         "holds the catalogue; it needs a terminal of at least 80 x 25.\n"
         "\n"
         "Files, all in the current folder:\n"
         "  CD.CMP      the catalogue between runs (compressed)\n"
         "  CD.DBF      the catalogue while DISCOTEL runs; it is packed back into\n"
         "              CD.CMP when you leave through the menu (Esc, then Esc)\n"
         "  CD_*.NTX    the eight index files, kept between runs\n"
         "  FIELDS.DBF  the table structure, needed for a first run; looked for\n"
         "              here, then beside the program\n"
         "If a run was cut short, CD.DBF is left with every completed change and\n"
         "the next start uses it. Only one copy of DISCOTEL can work on a folder\n"
         "at a time.\n"
         "\n"
         "Printer:\n"
         "  DISCOTEL_PRINTER  where printed output goes: a file path (appended),\n"
         "                    a printer device such as /dev/lp0, or |command\n"
         "                    (each job piped to it, e.g. \"|lp\"). Unset: the file\n"
         "                    DISCOTEL.PRN in the current folder.\n"
         "\n"
         "Exit status: 0 after leaving the menu, 1 after Quit in an error report,\n"
         "2 when a failure kept the data where it was (a damaged CD.CMP, a failed\n"
         "compression), 3 when another copy works on the folder, 130 after Ctrl+C.\n";
}

}  // namespace app
