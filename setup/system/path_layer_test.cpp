/*
 * Checks path handling where names can exceed the 8-bit calls' length limit or hold characters the
 * code page lacks. Most tests run PathLayer over FakePathCalls, which plays the file system, the
 * drive table and the shell, and logs calls so a test can see which fallback was tried. Tests
 * change the fake's fields between calls, and the layer meets the new state on its next call.
 * Results within one test build on each other, because a drive letter mapped by an earlier line
 * stays taken for later ones. The last fixture repeats the main paths over real folders and
 * symbolic links in a temporary machine root.
 */
#include "setup/system/path_layer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text/codepage.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/system/fake_path_calls_test_util.h"
#include "setup/system/wide_text.h"

namespace setup {
namespace {

using platform::machine::OsFacts;

// Sets just the three facts that name a system version; whatever else OsFacts holds keeps its
// default. Windows 98, for example, is windowsVersion(4, 10, false).
OsFacts windowsVersion(std::uint32_t major, std::uint32_t minor, bool nt = true) {
  OsFacts facts;
  facts.majorVersion = major;
  facts.minorVersion = minor;
  facts.platformNt = nt;
  return facts;
}

/// A machine whose user folder's name the code page cannot hold: the 8-bit
/// calls see "C:\Users\??".
class PathLayerTest : public ::testing::Test {
 protected:
  // The folder gets the 8.3 name YAN~1, which the short-form fallbacks rely on. Entries added
  // without a second argument are the cases for "no short name".
  PathLayerTest() {
    calls.addFolder(L"C:\\Users");
    calls.addFolder(L"C:\\Users\\\u042F\u043D", L"YAN~1");  // "Ян"
    calls.addFile(L"C:\\Users\\\u042F\u043D\\doc.txt");
    calls.addFile(L"C:\\Users\\\u042F\u043D\\setup.exe");
    calls.addFolder(L"C:\\Prog");
    calls.addFolder(L"C:\\Prog\\Sub");
  }

  FakePathCalls calls;
  // Declared after calls so that it is destroyed first: its destructor still removes drives
  // through calls. The optional lets a test run that destructor early with reset(). Default
  // OsFacts count as a system on which folders can be mapped.
  std::optional<PathLayer> layer{std::in_place, calls, OsFacts{}};
  const std::wstring yan = L"C:\\Users\\\u042F\u043D";
};

TEST(WideText, ConversionsUseTheSystemCodePage) {
  EXPECT_EQ("caff\xE8", WideToOem(L"caff\u00E8"));  // not the OEM code page's 0x8A
  // Loss is per character: U+042F has no byte in code page 1252 and becomes '?', while the euro
  // sign has byte 0x80 there and survives.
  EXPECT_EQ("?-\x80", WideToOem(L"\u042F-\u20AC"));
  EXPECT_EQ("", WideToOem(L""));
  EXPECT_EQ(L"\u00E8", AnsiToWideCP("\xE8", 1252));
  // The same letter as the line before from another byte, so the code page argument must decide
  // the result, not the system's setting.
  EXPECT_EQ(L"\u00E8", AnsiToWideCP("\x8A", 437));
  EXPECT_EQ(L"\u20AC", toWide("\x80"));
}

TEST_F(PathLayerTest, FolderTestsFallBackToTheLongPathCall) {
  std::wstring deep = L"C:\\Prog";
  // Ten levels of 7 characters and thirty of 8 on top of "C:\Prog" give 7 + 70 + 240 = 317
  // characters.
  for (int i = 0; i < 40; ++i) {
    deep += L"\\level" + std::to_wstring(i);
    calls.addFolder(deep);
  }
  const std::string deepPath = WideToOem(deep);
  // Stops the test if the path is not over the limit, since the 8-bit call would then succeed and
  // the fallback would go untested.
  ASSERT_GT(deepPath.size(), FakePathCalls::kAnsiLimit);
  struct Case {
    std::string path;
    bool exists;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"", false, {}},
      {"C:\\Prog", true, {"attrA C:\\Prog"}},
      {"C:\\Users\\YAN~1\\doc.txt", false, {"attrA C:\\Users\\YAN~1\\doc.txt"}},
      {"C:\\Missing", false, {"attrA C:\\Missing", "attrW \\\\?\\C:\\Missing"}},
      {deepPath, true, {"attrA " + deepPath, "attrW \\\\?\\" + deepPath}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The log grows across calls, so it is emptied to compare exactly the calls of this case.
    calls.log.clear();
    EXPECT_EQ(c.exists, layer->LongDirectoryExists(c.path));
    EXPECT_EQ(c.calls, calls.log);
  }
  calls.log.clear();
  // Creating follows the same order as testing: the 8-bit call first, then the prefixed wide call
  // once that fails on length.
  EXPECT_TRUE(layer->LongCreateDir(deepPath + "\\new"));
  EXPECT_EQ((std::vector<std::string>{"mkdirA " + deepPath + "\\new",
                                      "mkdirW \\\\?\\" + deepPath + "\\new"}),
            calls.log);
  EXPECT_TRUE(layer->LongDirectoryExists(deepPath + "\\new"));
  EXPECT_TRUE(layer->LongRemoveDir(deepPath + "\\new"));
  // The folder went with the call before, so a second removal has to report failure.
  EXPECT_FALSE(layer->LongRemoveDir(deepPath + "\\new"));
  EXPECT_TRUE(layer->LongCreateDir("C:\\Prog\\short"));
  // Just the last level is created; the absent parent C:\Nowhere makes the call fail.
  EXPECT_FALSE(layer->LongCreateDir("C:\\Nowhere\\x"));
  EXPECT_TRUE(layer->LongFileExists(yan + L"\\doc.txt"));
  EXPECT_FALSE(layer->LongFileExists(yan));
}

TEST_F(PathLayerTest, AnsiPathsWithLostCharactersFindTheirWidePath) {
  struct Case {
    const char* path;
    std::wstring wide;
  };
  // A "?" is matched against the 8-bit form of real names. Note the two treatments of an absent
  // name: "nobody" directly below C:\Users gives an empty result, while "missing\x.txt" below the
  // recovered folder is appended as given.
  const Case cases[] = {
      {"C:\\Users\\??", yan},
      {"C:\\Users\\YAN~1", yan},  // by its 8.3 name
      {"C:\\Users\\??\\", yan + L"\\"},
      {"C:\\Users\\??\\doc.txt", yan + L"\\doc.txt"},                // the folder resolved first
      {"C:\\Users\\??\\missing\\x.txt", yan + L"\\missing\\x.txt"},  // names kept as given
      {"C:\\Users\\nobody", L""},
      {"C:\\Nope\\??\\x", L""},  // an unresolved folder resolves nothing below it
      {"Q:\\x", L""},            // a drive that is not there ends the search
      {"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.wide, layer->AnsiPathToWide(c.path));
  }
  // The flag chooses between the whole path (false) and its last name alone (true).
  EXPECT_EQ(yan, layer->GetLongPathWide("C:\\Users\\YAN~1", false));
  EXPECT_EQ(L"\u042F\u043D", layer->GetLongPathWide("C:\\Users\\YAN~1", true));
  EXPECT_EQ(L"", layer->GetLongPathWide("C:\\Users\\nobody", false));
  // Without the system's long path entry the result is empty, although the short name exists.
  calls.noLongPathEntry = true;
  EXPECT_EQ(L"", layer->GetLongPathWide("C:\\Users\\YAN~1", false));
}

TEST_F(PathLayerTest, FoldersWithLostCharactersAreMappedToSubstituteDrives) {
  EXPECT_EQ("C:\\Prog", layer->MapWidePathToAnsi(L"C:\\Prog", false));
  // U+00E0 has a byte in the code page, so nothing is lost and no drive is used. The folder does
  // not exist in the fake, so the decision rests on the text alone.
  EXPECT_EQ("C:\\D\xE0ta", layer->MapWidePathToAnsi(L"C:\\D\u00E0ta", false));  // accent kept
  EXPECT_TRUE(calls.drives.empty());

  EXPECT_EQ("z:\\", layer->MapWidePathToAnsi(yan, false));
  EXPECT_EQ(yan, calls.drives["z:"]);
  EXPECT_EQ("z:\\", layer->MapWidePathToAnsi(yan, false));  // the same letter again
  // A drive stands for a folder, so for a file its folder is mapped and the name is added behind
  // it; here z: already stands for that folder.
  EXPECT_EQ("z:\\doc.txt", layer->MapWidePathToAnsi(yan + L"\\doc.txt", false));
  EXPECT_EQ("C:\\?", layer->MapWidePathToAnsi(L"C:\\\u042F", true));    // below a drive root
  EXPECT_EQ("z:\\doc.txt", layer->SafeAnsiPath("z:\\doc.txt", false));  // already on one

  // A temporary mapping takes the next free letter, also for a clean path.
  EXPECT_EQ("C:\\Prog", layer->MapWidePathToAnsi(L"C:\\Prog", true));  // below a drive root
  // Letters are handed out from z: downwards, and z: is still held by the lasting mapping.
  EXPECT_EQ("y:\\", layer->MapWidePathToAnsi(L"C:\\Prog\\Sub", true));
  // Each mapping takes three strings: the letter, the folder in lower-case 8-bit form, and "0" for
  // a lasting one or the marker for a temporary one.
  EXPECT_EQ((std::vector<std::string>{"z:", "c:\\users\\??", "0", "y:", "c:\\prog\\sub",
                                      std::string(kTemporaryMappingMarker)}),
            layer->pathMappings());
  // Drops temporary mappings only, so y: goes and z: stays, both in the list and in the drive
  // table.
  layer->RemovePathMappings(false);
  EXPECT_EQ((std::vector<std::string>{"z:", "c:\\users\\??", "0"}), layer->pathMappings());
  EXPECT_EQ(1u, calls.drives.count("z:"));
  EXPECT_EQ(0u, calls.drives.count("y:"));
  layer.reset();  // the end of the process removes the lasting ones too
  EXPECT_TRUE(calls.drives.empty());
}

TEST_F(PathLayerTest, MappingFailuresGiveTheEightBitForm) {
  calls.defineFails = true;
  EXPECT_EQ("C:\\Users\\??", layer->MapWidePathToAnsi(yan, false));
  // Exactly one attempt: a refused definition must not be retried with the remaining letters.
  EXPECT_EQ(1, std::count_if(calls.log.begin(), calls.log.end(),
                             [](const std::string& l) { return l.rfind("define", 0) == 0; }));
  // Definitions work again, so the next failure can come only from having no free letter.
  calls.defineFails = false;
  for (char letter = 'a'; letter <= 'z'; ++letter)
    calls.drives[std::string(1, letter) + ":"] = L"C:";  // every letter in use
  EXPECT_EQ("C:\\Users\\??", layer->MapWidePathToAnsi(yan, false));
  // Neither failure may leave a record, or a later lookup would return a drive that was never
  // made.
  EXPECT_TRUE(layer->pathMappings().empty());
}

TEST_F(PathLayerTest, SafeAnsiPathResolvesThenMaps) {
  struct Case {
    const char* path;
    bool temporary;
    const char* result;
  };
  // The order of the rows matters, since they share one layer. The third row takes z:, the fourth
  // and seventh reuse it, and the last gets y: as the next free letter.
  const Case cases[] = {
      {"C:\\setup.exe", true, "C:\\setup.exe"},  // below a drive root: as it is
      {"C:\\Prog", false, "C:\\Prog"},
      {"C:\\Users\\??", false, "z:\\"},
      {"C:\\Users\\YAN~1\\", false, "z:\\"},
      {"C:\\Users\\nobody\\x", false, "C:\\Users\\nobody\\x"},  // unresolved: unchanged
      {"C:\\Prog", true, "C:\\Prog"},
      {"C:\\Users\\??\\Sub", true, "z:\\Sub"},  // below a mapped folder
      {"C:\\Prog\\Sub", true, "y:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.result, layer->SafeAnsiPath(c.path, c.temporary));
  }
  calls.log.clear();
  EXPECT_EQ("C:\\setup.exe", layer->SafeAnsiPath("C:\\setup.exe", false));
  // A path directly below a drive root is returned before any system call is made, not merely left
  // unchanged.
  EXPECT_TRUE(calls.log.empty());
}

TEST_F(PathLayerTest, BeforeWindowsXpNothingIsMapped) {
  // Both sides of the system check: 5.0 is an NT system that is too old, 4.10 is not NT at all.
  // The lossy path must come back unchanged, even for a temporary mapping.
  for (const OsFacts& facts : {windowsVersion(5, 0), windowsVersion(4, 10, false)}) {
    PathLayer old(calls, facts);
    EXPECT_EQ("C:\\Users\\??", old.MapWidePathToAnsi(yan, true));
    EXPECT_EQ("C:\\Users\\??", old.SafeAnsiPath("C:\\Users\\??", true));
    EXPECT_TRUE(calls.drives.empty());
  }
  // Version 5.1 is the first that maps, so the limit lies between 5.0 and 5.1.
  PathLayer xp(calls, windowsVersion(5, 1));
  EXPECT_EQ("z:\\", xp.SafeAnsiPath("C:\\Users\\??", false));
}

TEST_F(PathLayerTest, TheTemporaryFolderNeverHoldsLostCharacters) {
  calls.addFolder(yan + L"\\Temp");
  calls.tempA = "C:\\Prog";
  // The closing backslash is added when the system's answer lacks it.
  EXPECT_EQ("C:\\Prog\\", layer->GetTempPathSafe());
  calls.tempA = "C:\\Users\\??\\Temp\\";
  calls.tempW = yan + L"\\Temp\\";
  EXPECT_EQ("C:\\Users\\YAN~1\\Temp\\", layer->GetTempPathSafe());  // the short form
  // With the short form gone, mapping is the last resort, so the order is: clean path, short form,
  // drive letter.
  calls.noShortNames = true;
  EXPECT_EQ("z:\\", layer->GetTempPathSafe());
  EXPECT_EQ("z:\\", layer->GetTempPathSafe());  // mapped once
  // Three strings make one mapping, so the second call reused the drive.
  EXPECT_EQ(3u, layer->pathMappings().size());
}

TEST_F(PathLayerTest, TheProgramPathAndArguments) {
  char buffer[10];
  // "C:\Setup\" is 9 characters, which with the terminator fills the 10 bytes. The return value is
  // then the error code, not a length.
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, layer->GetModuleFileNameSafe(buffer, sizeof buffer));
  EXPECT_EQ("C:\\Setup\\", std::string(buffer));  // cut and terminated
  char big[261];
  // The length excludes the terminator: 9 for the folder and 9 for "setup.exe".
  EXPECT_EQ(18u, layer->GetModuleFileNameSafe(big, sizeof big));
  EXPECT_EQ("C:\\Setup\\setup.exe", std::string(big));

  calls.moduleA = "C:\\Users\\??\\setup.exe";
  calls.moduleW = yan + L"\\setup.exe";
  EXPECT_EQ("z:\\setup.exe", layer->ParamStrSafe(0));
  EXPECT_EQ("/s", layer->ParamStrSafe(1));
  // An index past the last argument gives an empty string, not an error.
  EXPECT_EQ("", layer->ParamStrSafe(7));
  PathLayer nine(calls, windowsVersion(4, 10, false));
  EXPECT_EQ("C:\\Setup\\setup.exe", nine.ParamStrSafe(0));  // the plain argument

  char out[8] = "xxxxxxx";
  // A null source must leave the buffer untouched, which the filler shows.
  StrCopyIfAssigned(out, nullptr);
  EXPECT_EQ("xxxxxxx", std::string(out));
  StrCopyIfAssigned(out, "ab");
  EXPECT_EQ("ab", std::string(out));
}

TEST_F(PathLayerTest, ShellFoldersFallBackToTheWideCallAndTheShortForm) {
  // Number 26 is clean at once, 5 needs the wide call and the short name, 6 fails in both calls, 7
  // has no answer, and 8 names a folder that does not exist.
  calls.shellA[26] = ShellFolderAnswer{S_OK, "C:\\Prog"};
  calls.shellA[5] = ShellFolderAnswer{S_OK, "C:\\Users\\??"};
  calls.shellW[5] = WideShellFolderAnswer{S_OK, yan};
  calls.shellA[6] = ShellFolderAnswer{S_FALSE, ""};
  calls.shellW[6] = WideShellFolderAnswer{E_FAIL, L""};
  calls.shellA[8] = ShellFolderAnswer{S_OK, "C:\\Gone"};
  calls.shellW[8] = WideShellFolderAnswer{S_OK, L"C:\\Gone"};
  EXPECT_EQ("C:\\Prog", layer->GetShellFolderPath(26));
  EXPECT_EQ("C:\\Users\\YAN~1", layer->GetShellFolderPath(5));
  EXPECT_EQ(std::nullopt, layer->GetShellFolderPath(6));
  EXPECT_EQ(std::nullopt, layer->GetShellFolderPath(7));  // no shfolder entry
  EXPECT_EQ(std::nullopt, layer->GetShellFolderPath(8));  // no short form of a missing folder

  EXPECT_EQ("C:\\Prog", layer->GetPathFromIDListSafe({L"C:\\Prog"}));
  EXPECT_EQ("z:\\doc.txt", layer->GetPathFromIDListSafe({yan + L"\\doc.txt"}));
  EXPECT_EQ(std::nullopt, layer->GetPathFromIDListSafe({}));
  EXPECT_EQ(std::nullopt, layer->GetPathFromIDListSafe({L"C:\\Gone\\x"}));  // no short form
  calls.idListWideMissing = true;
  // On an NT system a lossy answer without the wide entry gives nothing, whereas the older system
  // below accepts the 8-bit form.
  EXPECT_EQ(std::nullopt, layer->GetPathFromIDListSafe({yan}));
  PathLayer nine(calls, windowsVersion(4, 10, false));
  EXPECT_EQ("C:\\Users\\??", nine.GetPathFromIDListSafe({yan}));
}

TEST_F(PathLayerTest, WideFileSearchListsSubfoldersFirstAndSkipsLinks) {
  calls.addFolder(L"C:\\Tree");
  calls.addFile(L"C:\\Tree\\a.txt");
  calls.addFile(L"C:\\Tree\\\u042F.txt", L"YA~1.TXT");
  calls.addFolder(L"C:\\Tree\\Sub");
  calls.addFile(L"C:\\Tree\\Sub\\b.txt");
  calls.addFile(L"C:\\Tree\\Sub\\b.log");
  calls.addFolder(L"C:\\Tree\\\u042F");  // no 8.3 name: cannot be searched by its 8-bit name
  calls.addFile(L"C:\\Tree\\\u042F\\c.txt");
  calls.addFolder(L"C:\\Tree\\Link", L"", platform::winpath::FILE_ATTRIBUTE_REPARSE_POINT);
  calls.addFile(L"C:\\Tree\\Link\\d.txt");
  // Files of a subfolder come before those of the folder itself. The name with a lost character is
  // reported by its 8.3 form, b.log fails the pattern, and d.txt is absent because its folder is a
  // reparse point.
  EXPECT_EQ(
      (std::vector<std::string>{"C:\\Tree\\Sub\\b.txt", "C:\\Tree\\a.txt", "C:\\Tree\\YA~1.TXT"}),
      layer->FindFilesWide("C:\\Tree\\*.txt", true));
  EXPECT_EQ((std::vector<std::string>{"C:\\Tree\\a.txt", "C:\\Tree\\YA~1.TXT"}),
            layer->FindFilesWide("C:\\Tree\\*.txt", false));
}

TEST(PathParts, FolderNameAndDrive) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* drive;
  };
  // Folder and name joined give the path back in each row, because the folder keeps its separator.
  // A share counts as the drive of a network path, while a single leading slash gives none.
  const Case cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "b.txt", "C:"},
      {"C:\\", "C:\\", "", "C:"},
      {"C:x", "C:", "x", "C:"},
      {"x", "", "x", ""},
      {"\\\\srv\\share\\a", "\\\\srv\\share\\", "a", "\\\\srv\\share"},
      {"/srv/a", "/srv/", "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.folder, folderPart(c.path));
    EXPECT_EQ(c.name, namePart(c.path));
    EXPECT_EQ(c.drive, drivePart(c.path));
  }
}

/// The layer over the machine root: the fallbacks are identities, a
/// substitute drive is a link below the root.
class HostPathLayerTest : public ::testing::Test {
 protected:
  platform::winpath::TempMachine m;
  OsFacts facts;
  // Built from m and facts and used by layer, so the four members must keep this order; layer,
  // destroyed first, can still remove its links.
  HostPathCalls calls{m.fs(), facts, {}};
  std::optional<PathLayer> layer{std::in_place, calls, facts};
};

TEST_F(HostPathLayerTest, CleanPathsStayAndTemporaryMappingsAreDriveLinks) {
  m.put("drive_c/Data/Arc/x.7z", "archive");
  m.mkdir("drive_c/Data/Other");
  EXPECT_TRUE(layer->LongDirectoryExists("C:\\Data\\Arc"));
  EXPECT_FALSE(layer->LongDirectoryExists("C:\\Data\\Arc\\x.7z"));
  EXPECT_TRUE(layer->LongFileExists(L"C:\\Data\\Arc\\x.7z"));
  EXPECT_EQ("C:\\Data\\Arc", layer->SafeAnsiPath("C:\\Data\\Arc", false));
  EXPECT_EQ(L"C:\\Data\\Arc\\x.7z", layer->AnsiPathToWide("C:\\Data\\Arc\\x.7z"));
  EXPECT_EQ(L"", layer->AnsiPathToWide("C:\\Data\\Arc\\X.7Z"));  // 8-bit names match exactly

  // A link left by a run that was killed does not hold its letter.
  std::filesystem::create_directory_symlink(m.root() + "/gone", m.root() + "/drive_z");
  EXPECT_EQ("z:\\", layer->SafeAnsiPath("C:\\Data\\Arc", true));
  // Reading through the drive proves that the new link leads to the mapped folder.
  EXPECT_EQ("archive", m.fs().readFile("Z:\\x.7z"));
  layer->RemovePathMappings(false);
  EXPECT_FALSE(std::filesystem::exists(m.root() + "/drive_z"));
  // Removing a mapping deletes the link and must not touch the folder behind it.
  EXPECT_EQ("archive", m.hostRead("drive_c/Data/Arc/x.7z"));

  EXPECT_EQ("z:\\", layer->SafeAnsiPath("C:\\Data\\Arc", true));
  EXPECT_EQ("y:\\", layer->SafeAnsiPath("C:\\Data\\Other", true));
  layer.reset();
  // is_symlink looks at the link itself; exists would follow it and also be false for a dangling
  // link left behind.
  EXPECT_FALSE(std::filesystem::is_symlink(m.root() + "/drive_z"));
  EXPECT_FALSE(std::filesystem::is_symlink(m.root() + "/drive_y"));
}

TEST_F(HostPathLayerTest, TemporaryAndShellFoldersExistBelowTheRoot) {
  EXPECT_EQ("C:\\Users\\User\\AppData\\Local\\Temp\\", layer->GetTempPathSafe());
  EXPECT_TRUE(m.fs().isDirectory("C:\\Users\\User\\AppData\\Local\\Temp"));
  EXPECT_EQ("C:\\Users\\User\\AppData\\Roaming", layer->GetShellFolderPath(0x1A));
  EXPECT_EQ("C:\\Program Files (x86)", layer->GetShellFolderPath(0x26));
  EXPECT_EQ("C:\\ProgramData", layer->GetShellFolderPath(0x23 | 0x8000));
  EXPECT_EQ(std::nullopt, layer->GetShellFolderPath(0x03));  // a virtual folder
  EXPECT_TRUE(m.fs().isDirectory("C:\\ProgramData"));
  // Argument 0 is the real path of the running test program, so renaming that program breaks the
  // check below.
  std::string program = layer->ParamStrSafe(0);
  EXPECT_NE(std::string::npos, program.find("setup_system_tests")) << program;
}

}  // namespace
}  // namespace setup
