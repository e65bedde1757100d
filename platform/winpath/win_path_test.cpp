/*
 * Checks the path helpers by tables of literal inputs and expected results, one test for each
 * group of helpers. Each table is walked by a loop that names the row under test in its failure
 * message. The rows pin exact text, separators and drive letter case included, so a change in how
 * a path is spelled fails even where it still names the same place. The helpers work on text
 * alone, so no folder named here has to exist.
 */
#include "platform/winpath/win_path.h"

#include <gtest/gtest.h>

namespace platform::winpath {
namespace {

struct Pair {
  // In the tables, "\\" is one backslash, so a UNC path starts with four in the source.
  const char* in;
  const char* out;
};

// Covers how ".." is resolved. In "..\a\..\..\b" the second ".." removes "a", the third finds only
// a leading ".." and is kept, giving "..\..\b". "a\.." leaves no component and gives ".", not an
// empty path.
TEST(WinPath, Normalize) {
  const Pair cases[] = {
      {"C:\\KR\\.\\Temp\\..\\KR_IN", "C:\\KR\\KR_IN"},
      {"C:/KR//KR_IN/", "C:\\KR\\KR_IN\\"},
      {"C:\\..\\..\\x", "C:\\x"},  // ".." stops at the drive root
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"C:a\\..\\b", "C:b"},
      {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\x"},  // and at the share
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"//srv/share/x", "/srv/share/x"},  // starts with "/": a host path
      {"\\\\?\\C:\\a\\.\\b", "C:\\a\\b"},
      {"\\\\?\\UNC\\srv\\share\\a", "\\\\srv\\share\\a"},
      {"/srv/shop\\in\\..\\out", "/srv/shop\\out"},  // a host path keeps its separators
      {"/opt/kr\\Temp\\risp.txt", "/opt/kr\\Temp\\risp.txt"},
      {"/opt/kr/\\KR_IN\\", "/opt/kr\\KR_IN\\"},
      {"/..", "/"},
      {"..\\a\\..\\..\\b", "..\\..\\b"},
      {"a\\..", "."},
      {"\\a\\..\\..", "\\"},
  };
  for (const Pair& c : cases) {
    // Adds the input to a failure's message; without it the shared EXPECT_EQ line would not tell
    // which row failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, normalizePath(c.in));
  }
}

// The drive of "c:x" is matched without regard to case, and the result takes the current folder's
// "C:". "D:x" does not match C:, so it starts at "D:\". An empty path gives the current folder
// itself.
TEST(WinPath, FullPathAgainstCurrentFolder) {
  struct Case {
    const char* path;
    const char* current;
    const char* full;
  };
  const Case cases[] = {
      {"risp.txt", "C:\\KR\\Temp", "C:\\KR\\Temp\\risp.txt"},
      {"..\\KR_OUT\\x", "C:\\KR\\Temp", "C:\\KR\\KR_OUT\\x"},
      {"\\ConfigKR.ini", "C:\\KR", "C:\\ConfigKR.ini"},
      {"\\x", "\\\\srv\\share\\dir", "\\\\srv\\share\\x"},
      {"\\x", "/srv/kevarun", "/x"},
      {"a\\b", "/srv/kevarun", "/srv/kevarun\\a\\b"},
      {"C:x", "C:\\KR", "C:\\KR\\x"},
      {"c:x", "C:\\KR", "C:\\KR\\x"},
      {"D:x", "C:\\KR", "D:\\x"},
      {"D:", "C:\\KR", "D:\\"},
      {"E:\\abs\\.\\x", "C:\\KR", "E:\\abs\\x"},
      {"/opt/x", "C:\\KR", "/opt/x"},
      {"", "C:\\KR", "C:\\KR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.full, fullPathOf(c.path, c.current));
  }
}

// The limit is the current folder, not the number of ".." components: in "a\..\..\b" the first
// ".." removes "a", the second would leave "/media/setup" and is dropped, so "b" lands directly in
// it.
TEST(WinPath, ConfinedFullPathStaysOnTheMachine) {
  struct Case {
    const char* path;
    const char* current;
    const char* full;
  };
  const Case cases[] = {
      // From outside the machine root: rooted paths are on drive C:, and ".."
      // stops at the current folder.
      {"\\x", "/media/setup", "C:\\x"},
      {"\\etc\\hostname", "/media/setup", "C:\\etc\\hostname"},
      {"/x", "/media/setup", "/x"},  // a host path is the user's choice
      {"..\\..\\..\\x", "/media/setup", "/media/setup\\x"},
      {"a\\..\\..\\b", "/media/setup", "/media/setup\\b"},
      {"..", "/media/setup", "/media/setup"},
      {"data\\a.cab", "/media/setup", "/media/setup\\data\\a.cab"},
      {"C:..\\x", "/media/setup", "C:\\x"},
      {"\\\\?\\C:\\..\\x", "/media/setup", "C:\\x"},
      {"\\\\?\\..\\x", "/media/setup", "\\\\?\\..\\x"},  // stray: names nothing
      {"\\\\?\\/etc", "/media/setup", "\\\\?\\/etc"},
      {"\\\\srv\\sh\\..\\..\\x", "/media/setup", "\\\\srv\\sh\\x"},
      // From a Windows folder as fullPathOf: ".." stops at the drive's root.
      {"..\\..\\..\\x", "C:\\Temp\\kiv1", "C:\\x"},
      {"\\x", "D:\\Setup", "D:\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.full, confinedFullPathOf(c.path, c.current));
  }
  // The unconfined function hands a stray path back unchanged as well, so neither one turns it
  // into a path below the current folder.
  EXPECT_EQ("\\\\?\\..\\x", fullPathOf("\\\\?\\..\\x", "/media/setup"));
  // A prefix followed by nothing, by "UNC" without a server, or by a plain name counts as stray
  // too.
  for (const char* stray : {"\\\\?\\..\\x", "\\\\?\\/etc", "\\\\?\\", "\\\\?\\UNC", "\\\\?\\x"})
    EXPECT_TRUE(isStrayLongPath(stray)) << stray;
  // False means only that the path is not a stray long path: the relative "x" gives false as well.
  for (const char* named : {"\\\\?\\C:\\x", "\\\\?\\UNC\\s\\sh", "C:\\x", "/x", "x"})
    EXPECT_FALSE(isStrayLongPath(named)) << named;
}

TEST(WinPath, ParentAndNames) {
  // Roots give "", so a loop that climbs with parentOf ends there. "C:a" gives "C:", which stays
  // drive-relative and does not become "C:\".
  const Pair parents[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a\\b\\", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", ""},
      {"\\\\s\\sh\\a", "\\\\s\\sh"},
      {"\\\\s\\sh", ""},
      {"/x", "/"},
      {"/srv/x", "/srv"},
      {"a", ""},
      {"a\\b", "a"},
      {"C:a", "C:"},
  };
  for (const Pair& c : parents) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, parentOf(c.in));
  }
  const Pair names[] = {
      {"C:\\a\\b.txt", "b.txt"}, {"C:b.txt", "b.txt"}, {"C:\\a\\", ""},
      {"/srv/x.ini", "x.ini"},   {"plain", "plain"},
  };
  for (const Pair& c : names) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, fileNameOf(c.in));
  }
  struct Ext {
    const char* path;
    const char* ext;
    const char* stem;
  };
  // In each row the stem followed by the extension gives the file name back. The dot in
  // "C:\x.d\name" belongs to a folder and must not be taken for an extension.
  const Ext exts[] = {
      {"C:\\x\\setup.exe", ".exe", "setup"},
      {"a.txt.old.txt", ".txt", "a.txt.old"},
      {"README", "", "README"},
      {".profile", ".profile", ""},
      {"C:\\x.d\\name", "", "name"},
      {"translations.German", ".German", "translations"},
  };
  for (const Ext& c : exts) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.ext, extensionOf(c.path));
    EXPECT_EQ(c.stem, stemOf(c.path));
  }
}

TEST(WinPath, BackslashesAndJoin) {
  EXPECT_EQ("C:\\", addBackslash("C:"));
  EXPECT_EQ("C:\\", addBackslash("C:\\"));
  EXPECT_EQ("", addBackslash(""));
  EXPECT_EQ("C:\\", removeBackslash("C:\\\\"));  // one only
  EXPECT_EQ("", removeBackslash(""));
  EXPECT_EQ("C:\\KR\\Temp", joinPath("C:\\KR", "\\Temp"));
  EXPECT_EQ("C:\\KR\\Temp", joinPath("C:\\KR\\", "Temp"));
  // The separator is added after a bare drive too, so the result is absolute and not the
  // drive-relative "C:x".
  EXPECT_EQ("C:\\x", joinPath("C:", "x"));
  EXPECT_EQ("/srv\\x", joinPath("/srv", "x"));  // read back by cutting at "\\"
  EXPECT_EQ("x", joinPath("", "x"));
}

TEST(WinPath, Kinds) {
  struct Kind {
    const char* path;
    bool absolute;
    std::size_t root;
  };
  // A root does not make a path absolute: "C:KR" has root length 2 and "\KR" has 1, yet both
  // depend on the current folder. For "\\s\sh\x" the root is 7 characters, the separator after the
  // share included; without that separator it is 6.
  const Kind kinds[] = {
      {"C:\\KR", true, 3},       {"C:/KR", true, 3},     {"C:KR", false, 2}, {"C:", false, 2},
      {"\\\\s\\sh\\x", true, 7}, {"\\\\s\\sh", true, 6}, {"\\KR", false, 1}, {"/srv", true, 1},
      {"KR\\x", false, 0},       {"", false, 0},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(k.absolute, isAbsolute(k.path));
    EXPECT_EQ(k.root, rootLength(k.path));
  }
}

}  // namespace
}  // namespace platform::winpath
