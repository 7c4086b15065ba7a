/*
 * Checks how a command line is read, which wrong words earn a suggestion, and how the help,
 * synopsis and version texts begin. The first test runs a table of argument lists through
 * ReadCommandLine and compares both the action and the exact message. The second gives Suggestion
 * its own list of known words, and the third ties UsageLines to UsageText. The tests share no
 * state, so they can run in any order.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Unknown options and words used to start the full-screen program; now
// each is a mistake, told with a suggestion when it is a slip of a known one.
TEST(CommandLine, HelpAndVersionWinAndAnythingUnknownIsAMistake) {
  struct Case {
    std::vector<std::string> args;
    CommandLine action;
    std::string mistake;
  };
  // EXPORT stays a mistake though its letters match a command, so case matters for running but not
  // for suggesting. "ex" gets no suggestion, being four letters short of "export", while "stat"
  // lacks only one. The two messages that list the commands must change here when a command is
  // added.
  const Case cases[] = {
      {{}, CommandLine::kRun, ""},
      {{"--help"}, CommandLine::kHelp, ""},
      {{"-C", "cds", "-h"}, CommandLine::kHelp, ""},
      {{"--version", "--help"}, CommandLine::kVersion, ""},
      {{"-V", "--bogus"}, CommandLine::kVersion, ""},
      {{"--bogus"}, CommandLine::kMistake, "unknown option '--bogus'"},
      {{"-x"}, CommandLine::kMistake, "unknown option '-x'"},
      {{"--bogus", "--help"}, CommandLine::kHelp, ""},
      {{"x", "--help"}, CommandLine::kHelp, ""},
      {{"catalogue", "-x", "-V"}, CommandLine::kVersion, ""},
      {{"--verison"}, CommandLine::kMistake, "unknown option '--verison' (did you mean '--version'?)"},
      {{"-help"}, CommandLine::kMistake, "unknown option '-help' (did you mean '--help'?)"},
      {{"exprot"}, CommandLine::kMistake, "unknown command 'exprot' (did you mean 'export'?)"},
      {{"-C", "cds", "imprt", "a.csv"},
       CommandLine::kMistake,
       "unknown command 'imprt' (did you mean 'import'?)"},
      {{"stat"}, CommandLine::kMistake, "unknown command 'stat' (did you mean 'stats'?)"},
      {{"EXPORT"}, CommandLine::kMistake, "unknown command 'EXPORT' (did you mean 'export'?)"},
      {{"catalogue"}, CommandLine::kMistake, "unknown command 'catalogue'"},
      {{"ex"}, CommandLine::kMistake, "unknown command 'ex'"},
      {{"-C"}, CommandLine::kMistake, "-C needs a folder: -C DIR"},
      {{"hisotry"}, CommandLine::kMistake, "unknown command 'hisotry' (did you mean 'history'?)"},
      {{"-C", "cds"},
       CommandLine::kMistake,
       "-C DIR needs a command after it: export, import, stats, find, lookup, history or restore"},
      {{"-Ccds"},
       CommandLine::kMistake,
       "-C DIR needs a command after it: export, import, stats, find, lookup, history or restore"},
      {{"lokup"}, CommandLine::kMistake, "unknown command 'lokup' (did you mean 'lookup'?)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    // Names the failing case in the output; without it a failed comparison would not tell which
    // row it came from.
    SCOPED_TRACE("discotel" + line);
    const CommandLineRead read = ReadCommandLine(c.args);
    EXPECT_EQ(read.action, c.action);
    EXPECT_EQ(read.mistake, c.mistake);
  }
}

TEST(CommandLine, SuggestionsAreOnlyForSlips) {
  // "-o" is here for the "-x" check below: they differ by one letter, yet so short a word must get
  // no suggestion.
  const std::vector<std::string> known = {"--format", "--order", "--output", "-o", "--help"};
  EXPECT_EQ(Suggestion("--fromat", known), " (did you mean '--format'?)");
  EXPECT_EQ(Suggestion("--ordr", known), " (did you mean '--order'?)");
  EXPECT_EQ(Suggestion("--outptu", known), " (did you mean '--output'?)");
  EXPECT_EQ(Suggestion("-x", known), "");
  EXPECT_EQ(Suggestion("--colour", known), "");
}

TEST(CommandLine, TheSynopsisIsTheHelpsFirstLines) {
  // Searching backwards from position 0 can match only there, so a result of 0 means "starts
  // with".
  EXPECT_EQ(UsageText().rfind(UsageLines(), 0), 0u);
  EXPECT_EQ(UsageLines().rfind("Usage: discotel [--help | --version]\n", 0), 0u) << UsageLines();
  EXPECT_EQ(UsageLines("stats"), "Usage: discotel [-C DIR] stats [--format text|json]\n");
  EXPECT_EQ(UsageLines("import"), "Usage: discotel [-C DIR] import FILE [--dry-run]\n");
  // A synopsis of two lines is given whole.
  EXPECT_EQ(UsageLines("lookup").rfind("Usage: discotel [-C DIR] lookup --disc", 0), 0u)
      << UsageLines("lookup");
  // The 16 blanks are the width of "Usage: discotel ", so the second line starts under the first
  // one's "[-C DIR]".
  EXPECT_NE(UsageLines("lookup").find("\n                --artist TEXT"), std::string::npos)
      << UsageLines("lookup");
  EXPECT_NE(UsageText().find("DISCOTEL_PRINTER"), std::string::npos);
  EXPECT_NE(UsageText().find("CD.CMP"), std::string::npos);
  // Compares the whole first line, so anything added after the number fails.
  EXPECT_EQ(VersionText().substr(0, VersionText().find('\n')), "DISCOTEL 3.10");
  EXPECT_NE(VersionText().find("\nCopyright (c) 2026 the DISCOTEL authors\nLicense MIT: "),
            std::string::npos);
}

}  // namespace
}  // namespace app
