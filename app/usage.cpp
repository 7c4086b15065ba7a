#include "app/usage.h"

#include "facilities/version.h"

namespace app {

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return CommandLine::kHelp;
    if (arg == "--version" || arg == "-V") return CommandLine::kVersion;
  }
  return CommandLine::kRun;
}

std::string VersionText() { return "DISCOTEL " + std::string(facilities::kVersion) + "\n"; }

// The manual page (app/discotel.1) says the same; the tests compare the
// files, the environment settings and the exit statuses of the two.
std::string UsageText() {
  return "Usage: discotel [--help | --version]\n"
         "       discotel [-C DIR] export [--format csv|json] [--order ORDER] [-o FILE]\n"
         "       discotel [-C DIR] import FILE [--dry-run]\n"
         "       discotel [-C DIR] stats [--format text|json]\n"
         "       discotel [-C DIR] find [--field FIELD]... [--catalog N[-M]]\n"
         "                [--format text|csv|json] [WORD...]\n"
         "\n"
         "DISCOTEL keeps a catalogue of your audio CDs, one record per CD with its\n"
         "songs and playing times. Start it in the folder that holds the catalogue,\n"
         "in a terminal of at least 80 x 25. The menu bar has three menus, Records,\n"
         "Reports and Utilities, one of them always open:\n"
         "  Left, Right, Tab, Shift+Tab  the menu to the left or to the right\n"
         "  Home, End, Alt+R, Alt+U      the first, the last, Records, Utilities\n"
         "  Up, Down, PgUp, PgDn         move through the open menu\n"
         "  Enter, or an item's letter   run the item\n"
         "  Esc, then Esc                leave DISCOTEL (any other key stays)\n"
         "Ctrl+C outside the menu bar ends DISCOTEL at once.\n"
         "\n"
         "Files, all in the current folder:\n"
         "  CD.CMP        the catalogue between runs (compressed)\n"
         "  CD.DBF        the catalogue while DISCOTEL runs; it is packed back into\n"
         "                CD.CMP when you leave through the menu (Esc, then Esc)\n"
         "  CD_*.NTX      the eight index files, kept between runs\n"
         "  FIELDS.DBF    the table structure, needed for a first run; looked for\n"
         "                here, then beside the program, then in share/discotel of\n"
         "                the prefix the program is installed in\n"
         "  DISCOTEL.PRN  printed output, when DISCOTEL_PRINTER is not set\n"
         "\n"
         "Data safety: nothing is erased before its replacement is complete and on\n"
         "disk. A damaged CD.CMP is reported and kept; a failed compression keeps\n"
         "CD.DBF; a run cut short leaves CD.DBF with every completed change, and the\n"
         "next start uses it. Only one copy of DISCOTEL works on a folder at a time.\n"
         "\n"
         "Commands, run without the full-screen program (each takes the folder's\n"
         "lock; -C DIR works on the catalogue in the folder DIR, file names taken\n"
         "from there; --help after a command tells more):\n"
         "  export  every CD with all its fields, as CSV (a header row of field\n"
         "          names) or JSON, text in UTF-8, in one of the ten report orders\n"
         "  import  appends the CDs of a CSV file, DISCOTEL's own export or a\n"
         "          Discogs collection export; every row is checked first, and with\n"
         "          any bad row nothing is written (--dry-run writes nothing at all)\n"
         "  stats   CDs, songs, playing time and money spent, in all, by type of\n"
         "          music and by release decade\n"
         "  find    the CDs holding every WORD, case and accents ignored, in artist,\n"
         "          title, label, type, release, format or a song title; exits 1\n"
         "          when it finds none\n"
         "\n"
         "Environment:\n"
         "  DISCOTEL_PRINTER  where printed output goes: a file path (appended),\n"
         "                    a printer device such as /dev/lp0, or |command\n"
         "                    (each job piped to it, e.g. \"|lp\"). Unset: the file\n"
         "                    DISCOTEL.PRN in the current folder.\n"
         "  COMSPEC           the command interpreter that Dos Shell starts, when\n"
         "                    set and not empty\n"
         "  SHELL             the command interpreter otherwise (then /bin/sh); a\n"
         "                    name without a / is looked up in PATH, and one that\n"
         "                    cannot be run leaves you in the menu\n"
         "  TERM              the terminal type; it must be able to move the\n"
         "                    cursor (TERM=dumb is refused)\n"
         "  ESCDELAY          how long a lone Esc waits for more bytes before it\n"
         "                    counts as Esc, in milliseconds (1 to 1000; 30)\n"
         "  TMUX              set inside tmux: see Notes\n"
         "\n"
         "Exit status:\n"
         "  0    you left through the menu, or SIGTERM or SIGHUP ended the run\n"
         "  1    Quit was chosen in an error report, or find found no CD\n"
         "  2    a failure kept the data where it was (a damaged CD.CMP, a failed\n"
         "       compression), or the terminal cannot show DISCOTEL\n"
         "  3    another copy of DISCOTEL works on the folder\n"
         "  64   a command's command line cannot be read\n"
         "  130  Ctrl+C ended the run\n"
         "\n"
         "Notes:\n"
         "  tmux holds each Esc for its escape-time (500 ms unless set) before\n"
         "  DISCOTEL sees it; \"set -sg escape-time 10\" in ~/.tmux.conf makes Esc\n"
         "  quick. Above 100 ms, DISCOTEL says so as you leave; it never changes\n"
         "  tmux's settings. In screen, \"maptimeout 10\" in ~/.screenrc does the same.\n"
         "  Terminals that keep Alt or F10 for their own menus take Alt+R and Alt+U\n"
         "  from DISCOTEL: switch those menu keys off, or use Home and End.\n"
         "  A terminal smaller than 80 x 25 is asked to grow; until it is large\n"
         "  enough, a notice shows the size it has.\n";
}

}  // namespace app
