/*
 * Checks the defaults, the parsing of profile texts with their problem messages, the order of file
 * and override, and the switch of the process code page. Most tests feed text straight to
 * parseOsFacts; the fixture adds a temporary folder as machine root, so that osFacts() goes
 * through a real file.
 */
#include "platform/machine/os_facts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/machine/machine_root.h"
#include "platform/text/codepage.h"

namespace platform::machine {
namespace {

TEST(OsFacts, DefaultsAre64BitWindows10RunningThe32BitProgram) {
  OsFacts f = defaultOsFacts();
  EXPECT_EQ(10u, f.majorVersion);
  EXPECT_EQ(0u, f.minorVersion);
  EXPECT_EQ(19045u, f.buildNumber);
  EXPECT_TRUE(f.platformNt);
  EXPECT_TRUE(f.is64BitOs);
  EXPECT_TRUE(f.wow64);
  EXPECT_EQ(1, f.productType);
  EXPECT_EQ(1252u, f.ansiCodePage);
  EXPECT_FALSE(f.userName.empty());
  ASSERT_FALSE(f.computerName.empty());
  // The names come from the host running the test, so their form is checked here and not their
  // exact text.
  EXPECT_LE(f.computerName.size(), 15u);
  EXPECT_EQ(std::string::npos, f.computerName.find('.'));
  for (char c : f.computerName) EXPECT_FALSE(c >= 'a' && c <= 'z') << f.computerName;
}

TEST(OsFacts, ScreenDpiThemesAndComposition) {
  OsFacts base;
  EXPECT_EQ(96, base.screenDpi);
  EXPECT_TRUE(base.visualThemes);
  EXPECT_TRUE(base.desktopComposition);
  ParsedOsFacts p = parseOsFacts("ScreenDpi=120\nVisualThemes=yes\nDesktopComposition=0\n", base);
  EXPECT_TRUE(p.problems.empty());
  EXPECT_EQ(120, p.facts.screenDpi);
  EXPECT_TRUE(p.facts.visualThemes);
  EXPECT_FALSE(p.facts.desktopComposition);
}

TEST(OsFacts, ParseOverridesAndReportsBadLines) {
  // Mixed key case, spaces around '=', CRLF endings, a comment and a section line must all pass;
  // three bad lines and one contradiction must each give a problem.
  ParsedOsFacts p = parseOsFacts(
      "; a Windows 7 box\r\n"
      "[machine]\r\n"
      "major=6\r\nMINOR = 1\r\nBuild=7601\r\n"
      "CSDVersion=Service Pack 1\r\n"
      "UserName=Mario Ross\xEC\r\n"  // code-page text is kept as bytes
      "LocaleID=0x0410\r\n"
      "Is64BitOS=no\r\n"
      "WOW64=yes\r\n"
      "ScreenWidth=wide\r\n"
      "Colour=blue\r\n"
      "just text\r\n",
      OsFacts{});
  EXPECT_EQ(6u, p.facts.majorVersion);
  EXPECT_EQ(1u, p.facts.minorVersion);
  EXPECT_EQ(7601u, p.facts.buildNumber);
  EXPECT_EQ("Service Pack 1", p.facts.csdVersion);
  EXPECT_EQ("Mario Ross\xEC", p.facts.userName);
  EXPECT_EQ(0x0410u, p.facts.localeId);
  EXPECT_FALSE(p.facts.is64BitOs);
  EXPECT_FALSE(p.facts.wow64);  // cannot run under WOW64 on a 32-bit OS
  // A bad value leaves the base's 1920 in place.
  EXPECT_EQ(1920, p.facts.screenWidth);
  ASSERT_EQ(4u, p.problems.size());
  EXPECT_EQ("osfacts line 11: bad value \"wide\": ScreenWidth=wide", p.problems[0]);
  EXPECT_EQ("osfacts line 12: unknown key: Colour=blue", p.problems[1]);
  EXPECT_EQ("osfacts line 13: no \"=\": just text", p.problems[2]);
  // Comes last because the contradiction is found after all lines are read.
  EXPECT_EQ("osfacts: WOW64 needs a 64-bit OS; WOW64 cleared", p.problems[3]);
}
TEST(OsFacts, OwnerAndTokenKeys) {
  OsFacts base = defaultOsFacts();
  // The defaults name the host's user as owner and the computer as domain, so the cases below can
  // see whether a profile changes them.
  EXPECT_EQ(base.userName, base.registeredOwner);
  EXPECT_EQ(base.computerName, base.userDomain);
  EXPECT_TRUE(base.elevated);
  EXPECT_EQ((std::vector<std::uint32_t>{544, 545}), base.builtinGroups);

  // Naming the user renames the owner unless the owner is named too.
  ParsedOsFacts named = parseOsFacts("UserName=anna\nComputerName=CASSA2\n", base);
  EXPECT_EQ("anna", named.facts.registeredOwner);
  EXPECT_EQ("CASSA2", named.facts.userDomain);

  // With owner and domain given, neither is derived from the names. 0x222 is 546, so decimal and
  // hex mix in one list, and the space after the comma is trimmed.
  ParsedOsFacts p = parseOsFacts(
      "UserName=anna\nRegisteredOwner=Anna Bianchi\nRegisteredOrganization=Bar Sport\n"
      "UserDomain=SHOP\nElevated=no\nBuiltinGroups=545, 0x222\n",
      base);
  EXPECT_TRUE(p.problems.empty());
  EXPECT_EQ("Anna Bianchi", p.facts.registeredOwner);
  EXPECT_EQ("Bar Sport", p.facts.registeredOrganization);
  EXPECT_EQ("SHOP", p.facts.userDomain);
  EXPECT_FALSE(p.facts.elevated);
  EXPECT_EQ((std::vector<std::uint32_t>{545, 546}), p.facts.builtinGroups);

  EXPECT_FALSE(base.tabletPc || base.mediaCenter);
  ParsedOsFacts editions = parseOsFacts("TabletPC=yes\nMediaCenter=1\n", base);
  EXPECT_TRUE(editions.facts.tabletPc && editions.facts.mediaCenter);

  // An empty value is a valid empty list and replaces the default groups.
  EXPECT_TRUE(parseOsFacts("BuiltinGroups=\n", base).facts.builtinGroups.empty());
  ParsedOsFacts bad = parseOsFacts("BuiltinGroups=544,x\n", base);
  // 544 parses before the 'x' fails, yet the list stays as it was in the base.
  EXPECT_EQ(base.builtinGroups, bad.facts.builtinGroups);
  EXPECT_EQ(1u, bad.problems.size());
}

class OsFactsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/osfacts_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(OsFactsFile, MissingFileGivesDefaultsAndFileOverrides) {
  // Points osFacts() at the empty temporary folder, away from a profile the host may have.
  ScopedMachineRoot root(dir_);
  EXPECT_EQ(defaultOsFacts(), osFacts());
  EXPECT_TRUE(loadOsFacts(dir_).problems.empty());

  // The temporary stream closes at the end of this statement, so the file is complete before
  // osFacts() reads it.
  std::ofstream(dir_ + "/osfacts.ini") << "ComputerName=CASSA1\nScreenHeight=768\n";
  OsFacts f = osFacts();
  EXPECT_EQ("CASSA1", f.computerName);
  EXPECT_EQ(768, f.screenHeight);
  // A fact the file does not mention keeps its default.
  EXPECT_EQ(10u, f.majorVersion);

  OsFacts scripted;
  scripted.majorVersion = 5;
  {
    ScopedOsFacts scope(scripted);
    // The override replaces the facts as a whole; the file is not applied on top of it.
    EXPECT_EQ(5u, osFacts().majorVersion);
  }
  EXPECT_EQ("CASSA1", osFacts().computerName);
}

// The machine's ANSI code page is the process's; one that cannot be (a
// double-byte code page) leaves the one in force.
TEST(OsFactsCodePage, AnsiCodePageBecomesTheSystemCodePage) {
  // 1250 is set first so that the refused 932 has a visible value to leave standing, which also
  // shows up in the message.
  OsFacts romanian;
  romanian.ansiCodePage = 1250;
  EXPECT_FALSE(useAnsiCodePage(romanian));
  EXPECT_EQ(1250, text::systemCodePage());
  OsFacts japanese;
  japanese.ansiCodePage = 932;
  EXPECT_EQ(useAnsiCodePage(japanese),
            "osfacts: ANSICodePage=932 is not a single-byte code page this host knows; code "
            "page 1250 stays");
  EXPECT_EQ(1250, text::systemCodePage());
  // The code page belongs to the process, so this also brings back 1252 for tests that run later.
  EXPECT_FALSE(useAnsiCodePage(OsFacts{}));
  EXPECT_EQ(1252, text::systemCodePage());
}

}  // namespace
}  // namespace platform::machine
