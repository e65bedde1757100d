#include "setup/kivlib/entry_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(EntryPaths, NamesBelowTheDestination) {
  struct Case {
    const char* name;
    bool keepFolders;
    const char* path;  // null: refused
  };
  const Case cases[] = {
      {"a.txt", true, "a.txt"},
      {"./a/./b.txt", true, "a/b.txt"},
      {"a\\b\\c.txt", true, "a/b/c.txt"},
      {"a//b/", true, "a/b"},
      {"./", true, ""},
      {"a\\b\\c.txt", false, "c.txt"},
      {"a..b/c..", true, "a..b/c.."},
      {"../a", true, nullptr},
      {"a/../../b", true, nullptr},
      {"a\\..\\b", false, nullptr},
      {"/etc/passwd", true, nullptr},
      {"\\x", true, nullptr},
      {"C:x", true, nullptr},
      {"c:\\x", false, nullptr},
      {"./C:x", true, nullptr},  // a drive wherever a component starts with one
      {"a/b:c", false, nullptr},
      {"a\\./D:\\x", true, nullptr},
      {"ab:c", true, "ab:c"},  // only a letter and a colon at the start make a drive
      {"1:x", true, "1:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> path = kiv::entryPathBelowDestination(c.name, c.keepFolders);
    ASSERT_EQ(c.path != nullptr, path.has_value());
    if (c.path) {
      EXPECT_EQ(c.path, *path);
    }
  }
}

TEST(EntryPaths, LinkTargets) {
  struct Case {
    const char* link;
    const char* target;
    bool inside;
  };
  const Case cases[] = {
      {"l", "a.txt", true},           {"d/l", "../a.txt", true},
      {"d/e/l", "../../a/./b", true}, {"l", ".", true},
      {"l", "../a", false},           {"d/l", "../../a", false},
      {"d/l", "x/../../../a", false}, {"d/l", "..\\..\\a", false},
      {"l", "/etc", false},           {"l", "\\etc", false},
      {"l", "C:\\Windows", false},    {"l", "", false},
      {"l", "./C:x", false},          {"d/l", "a/c:b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    EXPECT_EQ(c.inside, kiv::linkTargetStaysInside(c.link, c.target));
  }
}

}  // namespace
