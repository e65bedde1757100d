/*
 * Runs pinning and the link setters against a test machine whose shell offers the verbs a test
 * gives it and records the ones invoked. A test usually writes link files, sets the verbs by path,
 * calls the fixture's `pin`, and then compares the result, the invoked verbs, the progress and the
 * files left behind. The last test uses PinnedFolderShell instead, so there the pinned copies are
 * made by the shell itself.
 */
#include "setup/engines/shell/stored_shortcut_pinning.h"

#include <gtest/gtest.h>

#include "setup/engines/shell/shortcut_pinning_test_util.h"

namespace setup {
namespace {

const std::string kLink = "C:\\KR\\Kevarun.lnk";
const std::string kFallback = "C:\\KR\\Old\\Kevarun Old.lnk";

class ShortcutPinningTest : public ::testing::Test {
 protected:
  ShortcutPinningTest() { m.rebuild(); }
  std::string pin(const std::string& link, const std::string& fallback, bool taskbar,
                  bool startMenu, bool option, bool pin) {
    // Starts with a value PinShortcut does not set, so a call that left the result alone would be
    // noticed.
    std::string result = "unset";
    m.pinning->PinShortcut(
        link, fallback, taskbar, startMenu, option, pin,
        [&](const std::string& text, std::int64_t position, std::int64_t, std::int64_t maximum) {
          // Gives entries such as "&Open 1/2". The list is not cleared between calls, so a test
          // that pins twice sees the progress of both.
          progress.push_back(text + " " + std::to_string(position) + "/" + std::to_string(maximum));
        },
        result);
    return result;
  }
  // Tells three cases apart: "no link" for an unreadable file, "" for a link without the option,
  // and otherwise the stored number.
  std::string startPinOption(const std::string& link) {
    std::optional<ShellLink> l = m.store.read(link);
    if (!l) return "no link";
    const ShellProperty* p = l->property(kAppUserModelFormatId, kAppUserModelStartPinOption);
    return p ? p->value : "";
  }
  PinningMachine m;
  std::vector<std::string> progress;
};

TEST_F(ShortcutPinningTest, MatchPinVerbTable) {
  struct Case {
    const char* verb;
    bool pin;
    bool taskbar;
    bool match;
    bool opposite;
  };
  // Covers ampersands, letter case, a second language, the reverse verb, the wrong place, and
  // captions that are no pin verb. The reverse verb matches only when pinning: "Unpin" answers a
  // pin request, but "Pin" does not answer an unpin request.
  const Case cases[] = {
      {"Pin to tas&kbar", true, true, true, false},
      {"pin to taskbar", true, true, true, false},          // "&" removed from the caption
      {"&Pin to tas&kbar", true, true, true, false},        // and from the verb
      {"An Taskleiste anheften", true, true, true, false},  // another language file
      {"Unpin from tas&kbar", true, true, true, true},      // pinned already
      {"Unpin from taskbar", false, true, true, false},
      {"Pin to tas&kbar", false, true, false, false},  // unpinning never takes a pin verb
      {"Pin to Start Menu", true, false, true, false},
      {"Pin to tas&kbar", true, false, false, false},
      {"", true, true, false, false},
      {"&Open", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    // Preset to the wrong answer, so MatchPinVerb has to write the flag in every case, even when
    // nothing matches.
    bool opposite = !c.opposite;
    EXPECT_EQ(c.match, m.verbs->MatchPinVerb(c.verb, c.pin, c.taskbar, opposite));
    EXPECT_EQ(c.opposite, opposite);
  }
}

TEST_F(ShortcutPinningTest, CaptionsAreSortedAndDistinct) {
  // Sorted by text, so "An" comes before "Pin", and the ampersands are kept in the captions.
  EXPECT_EQ((std::vector<std::string>{"An Tas&kleiste anheften", "Pin to tas&kbar"}),
            m.verbs->GetPinVerbCaptions(true, true));
  m.setVersion(5, 1);  // no language files before Vista; the taskbar has no pin verb then
  m.machine.put("drive_c/Windows/System32/shell32.dll", "5381=Pin to Start menu\r\n");
  EXPECT_TRUE(m.verbs->GetPinVerbCaptions(true, true).empty());
  EXPECT_EQ(std::vector<std::string>{"Pin to Start menu"},
            m.verbs->GetPinVerbCaptions(true, false));
}

TEST_F(ShortcutPinningTest, QuickLaunchFolderFollowsAppData) {
  EXPECT_EQ(kTestQuickLaunch, GetQuickLaunchFolder(m.registryHelpers));
  // With an empty AppData the folder has to be empty too, not a relative path built on nothing.
  m.registryHelpers.RegPutString(
      platform::registry::HKEY_CURRENT_USER,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "AppData", "");
  EXPECT_EQ("", GetQuickLaunchFolder(m.registryHelpers));
}

TEST_F(ShortcutPinningTest, AlreadyPinnedInvokesNothingAndReportsEmpty) {
  m.link(kLink);
  // The second verb is the reverse of what is asked, which shows that the link is pinned already.
  // Both verbs appear in the progress because the goal is reached only at the last one.
  m.shell.verbs["C:\\KR\\Kevarun.lnk"] = {"&Open", "Unpin from tas&kbar"};
  EXPECT_EQ("", pin(kLink, "", true, false, false, true));
  EXPECT_TRUE(m.shell.invoked.empty());
  EXPECT_EQ((std::vector<std::string>{"&Open 1/2", "Unpin from tas&kbar 2/2"}), progress);
}

TEST_F(ShortcutPinningTest, PinsAndUnpinsWithTheMatchingVerbs) {
  m.link(kLink);
  // The start menu goal is met by verb 2 and the taskbar goal by verb 3, so one pass over the list
  // serves both, and the verbs are invoked in list order.
  m.shell.verbs["C:\\KR\\Kevarun.lnk"] = {"&Open", "Pin to Start Men&u", "pin to taskbar"};
  EXPECT_EQ("", pin(kLink, "", true, true, false, true));
  EXPECT_EQ((std::vector<std::string>{"C:\\KR\\Kevarun.lnk: Pin to Start Men&u",
                                      "C:\\KR\\Kevarun.lnk: pin to taskbar"}),
            m.shell.invoked);
  EXPECT_EQ(1u, m.pinning->pinnedList().count("c:\\kr\\kevarun.lnk"));
  // Pinned to the start menu by this run already: only the taskbar is tried.
  m.shell.invoked.clear();
  // The verbs are the same as before, but the start menu entry is now in the pinned list. There is
  // no such list for the taskbar, so its verb is invoked again.
  EXPECT_EQ("", pin(kLink, "", true, true, false, true));
  EXPECT_EQ(std::vector<std::string>{"C:\\KR\\Kevarun.lnk: pin to taskbar"}, m.shell.invoked);
}

TEST_F(ShortcutPinningTest, VersionGates) {
  struct Case {
    std::uint32_t major, minor;
    bool pin;
    const char* option;
    std::size_t invoked;
  };
  const Case cases[] = {
      {6, 1, true, "", 1},    // Windows 7: the start pin option is left alone
      {6, 2, true, "2", 1},   // Windows 8: pinning says user pinned
      {6, 2, false, "0", 0},  // unpinning gives the default back
      {6, 0, true, "", 0},    // Vista: no taskbar pinning
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    m.setVersion(c.major, c.minor);
    // The link has to be fresh in each case: the third leaves the option at "0", while the fourth
    // expects none at all.
    m.link(kLink);
    m.shell.invoked.clear();
    // The only verb is a pin verb, so the unpinning case finds no match and invokes nothing. Its
    // result is still empty, as there is no fallback.
    m.shell.verbs["C:\\KR\\Kevarun.lnk"] = {"Pin to tas&kbar"};
    EXPECT_EQ("", pin(kLink, "", true, false, true, c.pin));
    EXPECT_EQ(c.option, startPinOption(kLink));
    EXPECT_EQ(c.invoked, m.shell.invoked.size());
  }
}

TEST_F(ShortcutPinningTest, NoVerbsWorksOnTheFallbackAndRenamesItsPinnedCopies) {
  m.link(kLink);
  m.link(kFallback);
  // The shortcut itself gets no verbs, which sends the work straight to the fallback. The first
  // verb there meets the goal, so the loop stops before it reaches "Unpin".
  m.shell.verbs["C:\\KR\\Old\\Kevarun Old.lnk"] = {"Pin to tas&kbar", "Unpin from tas&kbar"};
  std::string pinned = std::string(kTestQuickLaunch) + "User Pinned\\TaskBar\\";
  // Puts the pinned copy in place by hand under the fallback's name, so that the rename after
  // pinning has a file to work on.
  m.link(pinned + "Kevarun Old.lnk");
  EXPECT_EQ("", pin(kLink, kFallback, true, false, false, true));
  EXPECT_EQ(std::vector<std::string>{"C:\\KR\\Old\\Kevarun Old.lnk: Pin to tas&kbar"},
            m.shell.invoked);
  EXPECT_TRUE(m.store.read(pinned + "Kevarun.lnk"));
  EXPECT_FALSE(m.store.read(pinned + "Kevarun Old.lnk"));
  // Unpinning moves the copy back to the fallback's name first.
  m.shell.invoked.clear();
  // For the second half the copy bears the shortcut's name, and it has to be renamed before the
  // fallback's verb is invoked.
  m.shell.verbs["C:\\KR\\Old\\Kevarun Old.lnk"] = {"Unpin from tas&kbar"};
  EXPECT_EQ("", pin(kLink, kFallback, true, false, false, false));
  EXPECT_TRUE(m.store.read(pinned + "Kevarun Old.lnk"));
  EXPECT_FALSE(m.store.read(pinned + "Kevarun.lnk"));
}

TEST_F(ShortcutPinningTest, VerbsWithoutAMatchTurnToTheFallbackWhoseResultCounts) {
  m.link(kLink);
  m.link(kFallback);
  // Here the shortcut has a verb, but not a fitting one, so the failure is found at the end of the
  // loop and not by the empty list.
  m.shell.verbs["C:\\KR\\Kevarun.lnk"] = {"&Open"};
  m.shell.verbs["C:\\KR\\Old\\Kevarun Old.lnk"] = {"Pin to tas&kbar"};
  // The empty result comes from the inner call for the fallback and replaces the "FAIL" set before
  // it. No pinned copy exists here, and the rename that finds none does not change the result.
  EXPECT_EQ("", pin(kLink, kFallback, true, false, false, true));
  EXPECT_EQ(std::vector<std::string>{"C:\\KR\\Old\\Kevarun Old.lnk: Pin to tas&kbar"},
            m.shell.invoked);
}

TEST_F(ShortcutPinningTest, NeitherFileGivesFileAndDoesNothing) {
  // All goals are requested, the start pin option included, to show that the file check comes
  // before any of them and that no link file is created.
  EXPECT_EQ("FILE", pin(kLink, kFallback, true, true, true, true));
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(m.machine.hostExists("drive_c/KR/Kevarun.lnk"));
}

TEST_F(ShortcutPinningTest, SettersWriteTheLinkFile) {
  m.link(kLink);
  m.pinning->SetShortcutAppUserModelId(kLink, "Tavoren.Kevarun");
  m.pinning->SetShortcutExcludeFromNewInstall(kLink);
  m.pinning->SetShortcutPreventPinning(kLink);
  m.pinning->SetShortcutNoPinOnInstall(kLink);
  m.pinning->SetShortcutRunAsAdmin(kLink);
  std::optional<ShellLink> l = m.store.read(kLink);
  ASSERT_TRUE(l);
  // The setters read the link and write it back whole, so a field they do not touch must survive
  // all five calls.
  EXPECT_EQ("C:\\KR\\kr.exe", l->target);
  EXPECT_EQ(kLinkRunAsUser, l->dataFlags);
  // Gives "type:value", so a right value stored under a wrong type fails as well.
  auto value = [&](std::uint32_t id) {
    const ShellProperty* p = l->property(kAppUserModelFormatId, id);
    return p ? std::to_string(p->type) + ":" + p->value : "none";
  };
  EXPECT_EQ("31:Tavoren.Kevarun", value(kAppUserModelId));
  EXPECT_EQ("11:-1", value(kAppUserModelExcludeFromShowInNewInstall));
  EXPECT_EQ("11:-1", value(kAppUserModelPreventPinning));
  // The 1 comes from SetShortcutNoPinOnInstall: neither pinned by the user nor set back to the
  // default.
  EXPECT_EQ("19:1", value(kAppUserModelStartPinOption));
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(ShortcutPinningTest, SettersOnBadFilesTraceAndAskNothing) {
  // The first line is not the link header, so reading gives nothing and changeLink traces the
  // failure without reaching its write. That is why the content is compared at the end.
  m.machine.put("drive_c/KR/broken.lnk", "MZ not a link of ours");
  m.pinning->SetShortcutPreventPinning("C:\\KR\\broken.lnk");
  m.pinning->SetShortcutRunAsAdmin("C:\\KR\\missing.lnk");  // no file: nothing at all
  ASSERT_EQ(1u, m.trace.size());
  EXPECT_NE(std::string::npos, m.trace[0].find("SetShortcutPreventPinning C:\\KR\\broken.lnk"));
  EXPECT_EQ("MZ not a link of ours", m.machine.hostRead("drive_c/KR/broken.lnk"));
}

TEST_F(ShortcutPinningTest, TheMachineShellPinsIntoTheQuickLaunchFolders) {
  PinnedFolderShell shell(m.machine.fs(), m.registryHelpers, *m.verbs);
  // The trace sink is left empty, and so is the progress callback below; both are tested before
  // they are called.
  StoredShortcutPinning pinning(
      {m.store, m.fileHelpers, m.registryHelpers, *m.verbs, shell, m.facts, {}});
  m.link(kLink);
  std::string result;
  pinning.PinShortcut(kLink, "", true, true, false, true, {}, result);
  EXPECT_EQ("", result);
  EXPECT_TRUE(m.store.read(std::string(kTestQuickLaunch) + "User Pinned\\TaskBar\\Kevarun.lnk"));
  EXPECT_TRUE(m.store.read(std::string(kTestQuickLaunch) + "User Pinned\\StartMenu\\Kevarun.lnk"));
  // After pinning, the shell offers the reverse verbs for both places, and these are what the
  // unpin call below has to find.
  EXPECT_EQ((std::vector<std::string>{"&Open", "Unpin from Start Men&u", "Unpin from tas&kbar"}),
            shell.Verbs("C:\\KR", "Kevarun.lnk"));
  // Only the taskbar is asked for, so its copy is the one that has to go.
  pinning.PinShortcut(kLink, "", true, false, false, false, {}, result);
  EXPECT_FALSE(m.store.read(std::string(kTestQuickLaunch) + "User Pinned\\TaskBar\\Kevarun.lnk"));
}

}  // namespace
}  // namespace setup
