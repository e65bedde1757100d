/*
 * Checks the command-line parser and the quoting of the joined text. Two tests run tables of cases
 * through parseSetupCommandLine, comparing the flags or the unknown argument; the others check
 * paths, overrides and joined text directly. The tests share no state.
 */
#include "setup/startup/setup_command_line.h"

#include <gtest/gtest.h>

#include <optional>

namespace setup {
namespace {

TEST(SetupCommandLine, SwitchesCountOnlyWholeOrAtTheStart) {
  struct Case {
    std::vector<std::string> args;
    bool silent;
    bool noWindows;
    // Defaulted so that a row without a fourth value expects no terminal.
    bool terminal = false;
  };
  const Case cases[] = {
      {{"/S"}, true, false},
      {{"-qn"}, true, false},
      {{"/silent"}, false, false},
      {{"s"}, false, false},
      {{"x/s"}, false, false},
      {{"/update"}, false, true},
      {{"-UpdateSetup", "/qn"}, true, true},
      {{"/updates"}, false, false},
      {{"/Terminal"}, false, false, true},
      {{"-terminal", "/s"}, true, false, true},
      {{"/terminals"}, false, false, false},
  };
  for (const Case& c : cases) {
    // A failure names its row by the first argument, so a row needs at least one: front() on an
    // empty vector is undefined.
    SCOPED_TRACE(c.args.front());
    SetupCommandLine line = parseSetupCommandLine(c.args);
    EXPECT_EQ(c.silent, line.silent);
    EXPECT_EQ(c.noWindows, line.noStartupWindows);
    EXPECT_EQ(c.terminal, line.terminal);
  }
}

TEST(SetupCommandLine, AnArgumentOfNoKnownFormIsTheUnknownOne) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  // The first row mixes accepted forms with an empty argument and expects nothing. In the second,
  // "--help" and "/x" are both unknown and the earlier is kept.
  const Case cases[] = {
      {{"/s", "-QN", "/Update", "-updatesetup", "/terminal", "/L=x", "-p=y", "/g=z", "/m=w", "A=1",
        ""},
       {}},
      {{"/s", "--help", "/x"}, "--help"},
      {{"/silent"}, "/silent"},
      {{"s"}, "s"},
      {{"x/s"}, "x/s"},
      {{"/updates"}, "/updates"},
      {{"-g=c:\\x"}, "-g=c:\\x"},  // "/g=" and "/m=" only with "/"
      {{"/x=1"}, "/x=1"},
      {{"install"}, "install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(c.unknown, parseSetupCommandLine(c.args).unknownArgument);
  }
}

TEST(SetupCommandLine, ValuesAreLowerCasedAndTheFirstWins) {
  SetupCommandLine line = parseSetupCommandLine(
      {"/L=C:\\Logs\\Run.TXT", "-l=c:\\second.txt", "/G=\\\\Srv\\GPO", "-g=c:\\no",
       "/m=C:\\Sfx\\Setup.EXE", "-P=C:\\Cache", "TARGETDIR=C:\\a/l=c:\\x.log"});
  EXPECT_EQ("c:\\logs\\run.txt", line.traceLogPath);
  EXPECT_EQ("\\\\srv\\gpo", line.groupPolicyPath);
  EXPECT_EQ("c:\\sfx\\setup.exe", line.selfExtractorPath);
  EXPECT_EQ("c:\\cache", line.cachedSetupOverride);

  // A switch inside an argument is not a switch.
  SetupCommandLine inside = parseSetupCommandLine({"TARGETDIR=C:\\a/l=c:\\x.log", "x-p=y"});
  EXPECT_EQ("", inside.traceLogPath);
  EXPECT_EQ("", inside.cachedSetupOverride);
  // "/g=" and "/m=" only with "/".
  SetupCommandLine dashed = parseSetupCommandLine({"-g=c:\\x", "-m=c:\\y"});
  EXPECT_EQ("", dashed.groupPolicyPath);
  EXPECT_EQ("", dashed.selfExtractorPath);
}

TEST(SetupCommandLine, OverridesAreNameValuePairs) {
  // The first "=" splits, so "A=b=c" gives "A" and "b=c". Names are upper-cased but values keep
  // their case, unlike the path switches.
  SetupCommandLine line =
      parseSetupCommandLine({"targetdir=C:\\App", "Path=2", "/x=1", "-x=1", "", "A=b=c", "plain"});
  EXPECT_EQ((std::vector<std::string>{"TARGETDIR", "C:\\App", "PATH", "2", "A", "b=c"}),
            line.overrides);
}

TEST(SetupCommandLine, TheCommandLineTextReadsBackAsTheArguments) {
  EXPECT_EQ("/s MODE=2", joinCommandLine({"/s", "MODE=2"}));
  // The backslash ending the first argument is doubled, since a single one would escape the
  // closing quote; the one in a\b stays single, as that argument needs no quotes.
  EXPECT_EQ("\"TARGETDIR=C:\\My App\\\\\" \"\" \"say \\\"hi\\\"\" a\\b",
            joinCommandLine({"TARGETDIR=C:\\My App\\", "", "say \"hi\"", "a\\b"}));
  EXPECT_EQ("/s \"A=1 2\"", parseSetupCommandLine({"/s", "A=1 2"}).commandLineText);
}

}  // namespace
}  // namespace setup
