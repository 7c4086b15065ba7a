/*
 * Turns the command line into run, help, version or mistake, and holds the texts printed for the
 * last three. ReadCommandLine stops at the first word it cannot accept and words the message
 * through Mistake, with a guess from Suggestion, which measures words by TypingDistance once Core
 * has taken off dashes and capitals. UsageText is the one source of the synopsis: UsageLines cuts
 * its lines out of that text, so the layout of the top block matters to the code as well as to the
 * reader.
 */
#include "app/usage.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "facilities/version.h"

namespace app {

namespace {

// Built on the first call and shared by reference from then on. The order shows: the message about
// a lone -C lists the commands this way, and Suggestion offers the earlier of two equally near
// words.
const std::vector<std::string>& Commands() {
  static const std::vector<std::string> commands = {"export", "import",  "stats",  "find",
                                                    "lookup", "history", "restore"};
  return commands;
}

// The word without its leading dashes, in lower case: "--Verison" is
// compared as "verison".
std::string Core(const std::string& word) {
  // For an empty word or one of dashes alone the search gives npos. Capped at the word's size it
  // makes substr return an empty string, where npos itself would make it throw std::out_of_range.
  std::string core = word.substr(std::min(word.find_first_not_of('-'), word.size()));
  // A plain char can be negative, as for a byte of an accented letter in UTF-8, and std::tolower
  // is undefined for such values; hence the step through unsigned char.
  for (char& c : core) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return core;
}

// Letters to insert, delete or change, and neighbours to swap, to make one
// word the other.
size_t TypingDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of `a` and the first j of `b`; the extra
  // row and column stand for the empty beginning. Filled row by row, a cell needs only cells
  // already set, above it or to its left.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Against nothing, i letters take i deletions, and j letters take j insertions.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      // In turn: drop a letter of `a`, put in a letter of `b`, or go on from both words one letter
      // shorter, which is free when the two letters agree.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // Crossed neighbours cost 1 instead of two changes. For "verison" against "version", at i =
      // j = 5 "is" meets "si", so the cell becomes d[3][3] + 1 = 1, and the equal "on" after it
      // keeps the result at 1. Both indexes must be above 1, or looking back two would leave the
      // table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// `what` comes without the program's name and without a newline: main() writes "discotel: " before
// it, then a newline and the usage lines.
CommandLineRead Mistake(std::string what) { return {CommandLine::kMistake, std::move(what)}; }

}  // namespace

// The result starts with its own blank, or is empty when no word in `known` is near enough, so a
// caller can append it to a message without a test.
std::string Suggestion(const std::string& word, const std::vector<std::string>& known) {
  const std::string core = Core(word);
  // A slip in a word of one or two letters makes another word.
  const size_t allowed = core.size() >= 5 ? 2 : core.size() >= 3 ? 1 : 0;
  const std::string* best = nullptr;
  // One more than is allowed, so that the `<` below admits distances up to `allowed` and, among
  // equals, keeps the first. "--hepl" has the core "hepl", 4 letters, so 1 is allowed; the swap to
  // "help" costs 1, which is below 2, and '--help' is offered. "-x" allows 0, so only an equal
  // core would do.
  size_t best_distance = allowed + 1;
  for (const std::string& candidate : known) {
    // Offering the very word that was typed would tell the user nothing. A word that differs only
    // in dashes or capitals passes this test and has distance 0: "-Help" leads to '--help'.
    if (candidate == word) continue;
    const size_t distance = TypingDistance(core, Core(candidate));
    if (distance < best_distance) {
      // Points into `known`, which outlives the loop; the text returned holds a copy of the word.
      best = &candidate;
      best_distance = distance;
    }
  }
  return best == nullptr ? std::string() : " (did you mean '" + *best + "'?)";
}

// Apart from help and version, the only words accepted are -C and its folder, and those with no
// command after them are a mistake too, so kRun comes back only for an empty `args`. The folder's
// name is not part of the result.
CommandLineRead ReadCommandLine(const std::vector<std::string>& args) {
  // --help and --version end the run wherever they stand; nothing else on
  // the line is read then.
  for (const std::string& arg : args) {
    // This pass also looks at the word after -C, so "-C --help" shows the help instead of taking
    // "--help" as a folder. With both options on the line, the first one wins.
    if (arg == "--help" || arg == "-h") return {CommandLine::kHelp, ""};
    if (arg == "--version" || arg == "-V") return {CommandLine::kVersion, ""};
  }
  bool folder_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-C") {
      if (i + 1 == args.size()) return Mistake("-C needs a folder: -C DIR");
      // Steps over the folder, which the next round would otherwise report as an unknown command.
      // The test above has made sure that there is a word to step over.
      ++i;
      folder_given = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "-C") == 0) {
      // The folder is joined on, as in "-Cmusic", so no further word is taken.
      folder_given = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Needs a dash with something after it. A lone "-" and an empty argument fall to the branch
      // below and are reported as unknown commands.
      return Mistake("unknown option '" + arg + "'" + Suggestion(arg, {"--help", "--version"}));
    } else {
      return Mistake("unknown command '" + arg + "'" + Suggestion(arg, Commands()));
    }
  }
  // Reached with a folder only when the line held nothing but -C and folders; any other word has
  // returned by now.
  if (folder_given) {
    std::string list;
    for (size_t i = 0; i < Commands().size(); ++i) {
      // Nothing before the first name, " or " before the last, a comma before the others: "export,
      // import, stats, find, lookup, history or restore".
      list += (i == 0 ? "" : i + 1 == Commands().size() ? " or " : ", ") + Commands()[i];
    }
    return Mistake("-C DIR needs a command after it: " + list);
  }
  return {CommandLine::kRun, ""};
}

// Ends with its own newline, as UsageText does, because main() writes both with fputs, which adds
// none.
std::string VersionText() {
  return "DISCOTEL " + std::string(facilities::kVersion) +
         "\n"
         "Copyright (c) 2026 the DISCOTEL authors\n"
         "License MIT: <https://opensource.org/license/mit>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// With an empty `command` the synopsis block of UsageText comes back unchanged. Otherwise only
// that command's lines do, each synopsis headed "Usage: ": "history" gets two of them, and a word
// found in no synopsis gets an empty string.
std::string UsageLines(const std::string& command) {
  std::istringstream text(UsageText());
  std::string lines;
  std::string line;
  bool taken = false;  // the synopsis line before is the command's
  // The first empty line ends the synopsis, so the block at the top of UsageText must have no gap
  // in it.
  while (std::getline(text, line) && !line.empty()) {
    // "Usage: discotel ..." first, then "       discotel ...", and a long
    // one goes on in lines of its own.
    const size_t name = line.find("discotel");
    if (name == std::string::npos) {
      // Belongs to the synopsis above it: for "export" this keeps the line with "[-o FILE]". Such
      // a line is told apart only by lacking the word "discotel", which must therefore stay out of
      // it.
      if (taken) lines += line + "\n";
      continue;
    }
    const std::string synopsis = line.substr(name);
    // The blanks on both sides make this a match of whole words, and the one added at the end lets
    // a command that closes its line be found. An empty `command` takes every synopsis, so the
    // lines that continue one are kept as well.
    taken = command.empty() || (synopsis + " ").find(" " + command + " ") != std::string::npos;
    if (command.empty()) {
      lines += line + "\n";
    } else if (taken) {
      // "Usage: " is as wide as the seven blanks it replaces, so a line that continues the
      // synopsis keeps its place under it.
      lines += "Usage: " + synopsis + "\n";
    }
  }
  return lines;
}

// The manual page (app/discotel.1) says the same; the tests compare the
// files, the environment settings and the exit statuses of the two.
std::string UsageText() {
  // The lines down to the first empty one are also read by UsageLines. A command added to
  // Commands() needs a synopsis line of its own there, with the command as a separate word after
  // "discotel", or UsageLines returns nothing for it.
  return "Usage: discotel [--help | --version]\n"
         "       discotel [-C DIR] export [--format csv|json|xlsx] [--order ORDER]\n"
         "                                [-o FILE]\n"
         "       discotel [-C DIR] import FILE [--dry-run]\n"
         "       discotel [-C DIR] stats [--format text|json]\n"
         "       discotel [-C DIR] find [--field FIELD]... [--catalog N[-M]]\n"
         "                [--format text|csv|json] [WORD...]\n"
         "       discotel [-C DIR] lookup --disc [DEVICE] | --toc TOC | --barcode EAN |\n"
         "                --artist TEXT --title TEXT  [--add N [--medium K]] [--offline]\n"
         "       discotel [-C DIR] history [--format text|json]\n"
         "       discotel [-C DIR] history diff [G1] [G2] [--format text|json]\n"
         "       discotel [-C DIR] restore G [--only removed | --catalog N] [--dry-run]\n"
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
         "Ctrl+C outside the menu bar ends DISCOTEL at once. In the lists of Edit,\n"
         "Delete and Print A Record, F3 searches artists and titles for a word\n"
         "(F3 again: the next one; Enter keeps the row found, Esc goes back).\n"
         "\n"
         "Files, all in the current folder:\n"
         "  CD.CMP        the catalogue between runs (compressed)\n"
         "  CD.DBF        the catalogue while DISCOTEL runs; it is packed back into\n"
         "                CD.CMP when you leave through the menu (Esc, then Esc)\n"
         "  CD_*.NTX      the eight index files, kept between runs\n"
         "  CD.HISTORY    earlier catalogues: each CD.CMP replaced (at the end of a\n"
         "                run that changed the table, by an import, by a restore)\n"
         "                is kept there first as a generation named by its time in\n"
         "                UTC (2026-12-26T07-05-21.CMP), by a hard link or rename;\n"
         "                kept are the newest 20 (DISCOTEL_KEEP) and the newest of\n"
         "                each of the last 30 days. Its MANIFEST holds the size,\n"
         "                time, inode and CRC-32C of CD.CMP and of each generation:\n"
         "                a CD.CMP with the same size, time and inode but other\n"
         "                bytes is damaged and refused, naming the newest sound\n"
         "                generation and the restore that brings it back\n"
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
         "          names), JSON or an xlsx spreadsheet (-o FILE), text in UTF-8, in\n"
         "          record order or one of the ten report orders; with no catalogue\n"
         "          yet, the header row alone\n"
         "  import  appends the CDs of a CSV file, DISCOTEL's own export or a\n"
         "          Discogs collection export; every row is checked first, and with\n"
         "          any bad row nothing is written (--dry-run writes nothing at all)\n"
         "  stats   CDs, songs, playing time and money spent, in all, by type of\n"
         "          music and by release decade\n"
         "  find    the CDs holding every WORD, case and accents ignored, in artist,\n"
         "          title, label, type, release, format or a song title; exits 1\n"
         "          when it finds none\n"
         "  lookup  finds a CD in the MusicBrainz database by the disc in the drive,\n"
         "          its table of contents, its barcode, or its artist and title, and\n"
         "          lists the releases; --add N adds one as a new CD (the lock is\n"
         "          taken only then); --offline --add adds the disc's songs and exact\n"
         "          times alone, without the network. Only lookup uses the network.\n"
         "  history the generations in CD.HISTORY, newest first: time, CDs, and what\n"
         "          the catalogue after each added, removed and changed; \"history\n"
         "          diff G1 G2\" lists those CDs by catalog number, artist and title\n"
         "          with the fields that differ (default: the newest generation\n"
         "          against the current catalogue, \"current\")\n"
         "  restore puts generation G back as the catalogue, the current one kept\n"
         "          as a generation first so that it can be undone; --only removed\n"
         "          appends the CDs G holds and the catalogue lacks, --catalog N\n"
         "          brings back the CDs numbered N, --dry-run says what would change\n"
         "\n"
         "Environment:\n"
         "  DISCOTEL_PRINTER  where printed output goes: a file path (appended),\n"
         "                    a printer device such as /dev/lp0, or |command\n"
         "                    (each job piped to it, e.g. \"|lp\"). Unset: the file\n"
         "                    DISCOTEL.PRN in the current folder. Files and\n"
         "                    commands get UTF-8, CR LF line ends and form feeds;\n"
         "                    the manual page says how to fit the duplicate\n"
         "                    listing's 112-character lines (|lp -o cpi=17).\n"
         "  NO_COLOR          set and not empty: no colours, highlights in\n"
         "                    reverse video (as on terminals of under 8 colours)\n"
         "  COMSPEC           the command interpreter that Dos Shell starts, when\n"
         "                    set and not empty\n"
         "  SHELL             the command interpreter otherwise (then /bin/sh); a\n"
         "                    name without a / is looked up in PATH, and one that\n"
         "                    cannot be run leaves you in the menu\n"
         "  TERM              the terminal type; it must be able to move the\n"
         "                    cursor (TERM=dumb is refused)\n"
         "  DISCOTEL_KEEP     how many of the newest generations CD.HISTORY keeps\n"
         "                    beside the newest of each of the last 30 days (20);\n"
         "                    0 makes none and removes none\n"
         "  ESCDELAY          how long a lone Esc waits for more bytes before it\n"
         "                    counts as Esc, in milliseconds (1 to 1000; 30)\n"
         "  TMUX              set inside tmux: see Notes\n"
         "  DISCOTEL_MUSICBRAINZ  the web service lookup asks (a mirror, a local\n"
         "                    server); default https://musicbrainz.org/ws/2\n"
         "  DISCOTEL_CONTACT  the contact lookup names in its User-Agent (your\n"
         "                    e-mail address); default\n"
         "                    discotel@users.noreply.github.com\n"
         "\n"
         "Exit status:\n"
         "  0    you left through the menu, or SIGTERM or SIGHUP ended the run\n"
         "  1    Quit was chosen in an error report; find found no CD, lookup no\n"
         "       release\n"
         "  2    a failure kept the data where it was (a damaged CD.CMP or\n"
         "       generation, a failed compression), or the terminal cannot show\n"
         "       DISCOTEL\n"
         "  3    another copy of DISCOTEL works on the folder\n"
         "  64   the command line cannot be read (an unknown option or word)\n"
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
