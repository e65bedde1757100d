#include "platform/winpath/path_mapper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/winpath/temp_machine_test_util.h"
#include "platform/winpath/win_error.h"

namespace platform::winpath {
namespace {

struct MapCase {
  const char* windows;
  const char* host;  // relative to the root unless it starts with "/"
};
const MapCase lexicalCases[] = {
    {"C:\\KR\\KR_IN\\a.txt", "drive_c/KR/KR_IN/a.txt"},
    {"d:/Shop//x\\", "drive_d/Shop/x"},
    {"C:\\", "drive_c"},
    {"C:\\..\\..\\etc\\passwd", "drive_c/etc/passwd"},  // never leaves the drive
    {"\\\\server\\share\\x\\y", "unc/server/share/x/y"},
    {"\\\\server\\share\\..\\..\\x", "unc/server/share/x"},
    {"\\\\?\\C:\\long\\x", "drive_c/long/x"},
    {"C:\\Caff\xE8\\x", "drive_c/Caff\xC3\xA8/x"},  // code page to UTF-8
    {"/srv/shop/in", "/srv/shop/in"},
    {"/srv/shop\\in\\a.txt", "/srv/shop/in/a.txt"},
    {"/srv/Caff\xE8", "/srv/Caff\xC3\xA8"},
    {"/", "/"},
};

TEST(PathMapper, LexicalMapping) {
  PathMapper mapper("/m");
  for (const MapCase& c : lexicalCases) {
    SCOPED_TRACE(c.windows);
    std::string want = c.host[0] == '/' ? c.host : std::string("/m/") + c.host;
    EXPECT_EQ(want, mapper.toHostLexical(c.windows));
  }
}

TEST(PathMapper, RefusesRelativePathsAndForbiddenNames) {
  PathMapper mapper("/m");
  for (const char* bad : {"KR\\x", "\\KR", "C:KR", "C:\\a:b", "C:\\a?", "C:\\a*", "C:\\a|b",
                          "\\\\srv\\sh\\<x>", "C:\\a\tb", "\\\\..\\..\\etc", "\\\\srv\\..\\x",
                          "\\\\?\\..\\..\\..\\x", "\\\\?\\.", "\\\\?\\/etc", "\\\\?\\UNC\\/etc"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ERROR_INVALID_NAME, errorOf([&] { mapper.toHost(bad); }));
  }
  EXPECT_EQ("/srv/a:b", mapper.toHost("/srv/a:b"));  // host names are the host's
}

TEST(PathMapper, PickEntry) {
  struct Case {
    std::vector<std::string> entries;
    const char* name;
    const char* picked;  // nullptr: none
  };
  const Case cases[] = {
      {{"Risp.txt"}, "risp.TXT", "Risp.txt"},
      {{"risp.txt", "RISP.TXT", "Risp.txt"}, "Risp.txt", "Risp.txt"},  // exact wins
      {{"risp.txt", "RISP.TXT"}, "Risp.txt", "RISP.TXT"},              // else first in byte order
      {{"Caff\xC3\xA8"}, "CAFF\xC8", "Caff\xC3\xA8"},                  // code-page fold
      {{"other"}, "risp.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picked = PathMapper::pickEntry(c.entries, c.name);
    if (c.picked)
      EXPECT_EQ(c.picked, picked.value_or("<none>"));
    else
      EXPECT_FALSE(picked);
  }
}

TEST(PathMapper, FindsExistingComponentsIgnoringCase) {
  TempMachine m;
  m.put("drive_c/KR/Temp/Risp.txt", "x");
  m.put("drive_c/KR/Twice/data.INI");
  m.put("drive_c/KR/Twice/Data.ini");
  m.mkdir("unc/Server/Share/In");
  PathMapper mapper(m.root());
  std::string r = m.root();
  EXPECT_EQ(r + "/drive_c/KR/Temp/Risp.txt", mapper.toHost("c:\\kr\\TEMP\\risp.TXT"));
  // A missing name ends the lookup: it and the rest are used as written.
  EXPECT_EQ(r + "/drive_c/KR/temp2/New/x.txt", mapper.toHost("C:\\kr\\temp2\\New\\x.txt"));
  // Two spellings of one name: the exact one wins, else the first in byte order.
  EXPECT_EQ(r + "/drive_c/KR/Twice/Data.ini", mapper.toHost("C:\\KR\\Twice\\Data.ini"));
  EXPECT_EQ(r + "/drive_c/KR/Twice/Data.ini", mapper.toHost("C:\\KR\\Twice\\DATA.ini"));
  EXPECT_EQ(r + "/unc/Server/Share/In", mapper.toHost("\\\\SERVER\\share\\in"));
  EXPECT_EQ(r + "/drive_c/KR/Temp", mapper.toHost(r + "/drive_c/kr/temp"));  // host path too
}

TEST(PathMapper, SaysWhenItFoundNothingThere) {
  TempMachine m;
  m.put("drive_c/KR/Temp/Risp.txt", "x");
  for (int i = 0; i < 40; ++i) m.put("drive_c/KR/Big/file" + std::to_string(i) + ".txt");
  PathMapper mapper(m.root());
  const std::string r = m.root();
  struct Case {
    const char* path;
    const char* host;  // below the root; nullptr: nothing there
  };
  const Case cases[] = {
      {"C:\\KR\\Temp\\Risp.txt", "/drive_c/KR/Temp/Risp.txt"},
      {"c:\\kr\\temp\\RISP.TXT", "/drive_c/KR/Temp/Risp.txt"},
      {"C:\\KR\\Big\\FILE7.TXT", "/drive_c/KR/Big/file7.txt"},  // an indexed folder
      {"C:\\KR\\Temp", "/drive_c/KR/Temp"},
      {"C:\\KR\\Temp\\new.txt", nullptr},
      {"C:\\KR\\Big\\new.txt", nullptr},
      {"C:\\KR\\Gone\\Risp.txt", nullptr},
      {"C:\\KR\\Temp\\Risp.txt\\below", nullptr},  // a file is no folder
      {"D:\\x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<std::string> host = mapper.toHostIfPresent(c.path);
    if (c.host) {
      EXPECT_EQ(r + c.host, host.value_or("<none>"));
    } else {
      EXPECT_FALSE(host) << *host;
    }
  }
}

TEST(PathMapper, DriveCAlwaysExistsOtherDrivesWhenPresent) {
  TempMachine m;
  std::filesystem::remove_all(m.root() + "/drive_c");
  PathMapper mapper(m.root());
  mapper.toHost("C:\\x");
  EXPECT_TRUE(m.hostExists("drive_c"));
  mapper.toHost("D:\\x");
  EXPECT_FALSE(m.hostExists("drive_d"));
}

TEST(PathMapper, ChangesThroughLinksStayOnTheMachine) {
  namespace fs = std::filesystem;
  TempMachine m;
  OutsideFolder outside;
  fs::create_directories(outside.path() + "/share/sub");
  const std::string c = m.root() + "/drive_c";
  m.mkdir("drive_c/real");
  m.mkdir("drive_d/data");
  fs::create_directory_symlink(c + "/real", c + "/in");                  // on drive C:
  fs::create_directory_symlink(m.root() + "/drive_d/data", c + "/toD");  // another drive
  fs::create_directory_symlink("../../..", c + "/real/up");              // relative, off it
  fs::create_directory_symlink(outside.path(), c + "/out");
  fs::create_symlink(outside.path() + "/new.txt", c + "/dangling");
  fs::create_directory_symlink(outside.path() + "/share", m.root() + "/drive_u");  // mounted
  fs::create_directory_symlink(outside.path() + "/share/sub", outside.path() + "/share/within");
  fs::create_directory_symlink(outside.path(), outside.path() + "/share/above");
  m.mkdir("unc/srv");
  fs::create_directory_symlink(outside.path() + "/share", m.root() + "/unc/srv/sh");
  PathMapper mapper(m.root());

  struct Case {
    const char* path;
    bool followLast;
    bool allowed;
  };
  const Case cases[] = {
      {"C:\\in\\x.txt", true, true},
      {"C:\\toD\\x.txt", true, true},
      {"C:\\real\\up\\x.txt", false, false},
      {"C:\\out\\x.txt", false, false},
      {"C:\\OUT\\x.txt", false, false},  // found ignoring case, still a link
      {"C:\\out", false, true},          // the link itself (a delete, a move)
      {"C:\\out", true, false},          // through it (a write, attributes)
      {"C:\\dangling", false, true},
      {"C:\\dangling", true, false},  // a write would make the file it names
      {"U:\\x.txt", true, true},      // the drive's own folder may be a link
      {"U:\\within\\x.txt", true, true},
      {"U:\\above\\x.txt", true, false},
      {"\\\\srv\\sh\\x.txt", true, true},  // and a share's
      {"\\\\srv\\sh\\above\\x.txt", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(k.allowed, mapper.toHostForChange(k.path, k.followLast).has_value());
  }
  // A host path is the user's own choice.
  EXPECT_TRUE(mapper.toHostForChange(c + "/out/x.txt", true));
  EXPECT_EQ(c + "/in/x.txt", mapper.toHostForChange("C:\\IN\\x.txt", true).value());
  EXPECT_EQ(c + "/real/X.TXT", mapper.toHostForChange("C:\\real\\X.TXT", true, true).value());
}

// What a change's lookup saw stands in for a second look by the change: it
// must say "nothing there" only where nothing is, and never pass a link off
// as the entry it leads to.
TEST(PathMapper, AChangesLookupSaysWhatItSawAtThePath) {
  namespace fs = std::filesystem;
  TempMachine m;
  m.put("drive_c/App/file.txt", "x");
  m.put("drive_c/App/locked.txt", "x");
  fs::permissions(m.root() + "/drive_c/App/locked.txt", fs::perms::owner_write,
                  fs::perm_options::remove);
  m.mkdir("drive_c/App/Sub");
  fs::create_symlink("locked.txt", m.root() + "/drive_c/App/link.txt");
  PathMapper mapper(m.root());

  struct Case {
    const char* path;
    bool exactLast;
    bool missing, entry, folder, readOnly;
  };
  const Case cases[] = {
      {"C:\\App\\file.txt", false, false, true, false, false},
      {"C:\\App\\FILE.TXT", false, false, true, false, false},   // found ignoring case
      {"C:\\APP\\file.txt", false, false, false, false, false},  // by the walk: not known
      {"C:\\App\\FILE.TXT", true, true, false, false, false},    // not as written
      {"C:\\App\\locked.txt", false, false, true, false, true},
      {"C:\\App\\Sub", false, false, true, true, false},
      {"C:\\App\\link.txt", false, false, false, false, false},  // the change looks itself
      {"C:\\App\\new.txt", false, true, false, false, false},
      {"C:\\Gone\\new.txt", false, true, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    PathMapper::Seen seen;
    seen.entry = seen.missing = true;  // every field is set by the lookup
    ASSERT_TRUE(mapper.toHostForChange(k.path, false, k.exactLast, &seen));
    EXPECT_EQ(k.missing, seen.missing);
    EXPECT_EQ(k.entry, seen.entry);
    EXPECT_EQ(k.folder, seen.folder);
    EXPECT_EQ(k.readOnly, seen.readOnly);
  }
}

TEST(PathMapper, FollowsTheMachineRootInForce) {
  PathMapper mapper;
  platform::machine::ScopedMachineRoot root("/tmp/one");
  EXPECT_EQ("/tmp/one/drive_d/x", mapper.toHostLexical("D:\\x"));
  platform::machine::ScopedMachineRoot other("/tmp/two");
  EXPECT_EQ("/tmp/two/drive_d/x", mapper.toHostLexical("D:\\x"));
}

}  // namespace
}  // namespace platform::winpath
