/*
 * Checks the view rules against literal expectations: first how flags, the inherited view and the
 * bitness choose a view, then which stored path each program path leads to. The functions under
 * test get the machine's bitness as an argument, so both kinds of machine are covered on one host
 * and no registry is opened.
 */
#include "platform/registry/registry_view.h"

#include <gtest/gtest.h>

namespace platform::registry {
namespace {

// Joins the levels with backslashes, so that a case can state its expected path as one string.
std::string joined(const std::vector<std::string>& levels) {
  std::string out;
  for (const auto& l : levels) out += (out.empty() ? "" : "\\") + l;
  return out;
}

TEST(RegistryView, FlagsChooseTheViewElseTheInheritedOne) {
  EXPECT_EQ(View::Bits64, viewOf(KEY_READ | KEY_WOW64_64KEY, View::Bits32));
  EXPECT_EQ(View::Bits32, viewOf(KEY_READ | KEY_WOW64_32KEY, View::Bits64));
  EXPECT_EQ(View::Bits64, viewOf(KEY_READ, View::Bits64));
  EXPECT_FALSE(viewOf(KEY_WOW64_32KEY | KEY_WOW64_64KEY, View::Bits32));
  // The braces are {is64BitOs, wow64}. In the last line wow64 is false as well, yet a 32-bit
  // machine still gives the 32-bit view.
  EXPECT_EQ(View::Bits32, defaultView({true, true}));
  EXPECT_EQ(View::Bits64, defaultView({true, false}));
  EXPECT_EQ(View::Bits32, defaultView({false, false}));
}

// The given levels keep their spelling ("software", "interface") although they are matched without
// case; only the inserted level has a fixed one. The HKEY_USERS case shows that a level named
// SOFTWARE moves below HKEY_LOCAL_MACHINE only, and the last case that a 32-bit machine adds
// nothing even in the 32-bit view.
TEST(RegistryView, PhysicalPaths) {
  struct Case {
    Bitness bitness;
    View view;
    HKEY root;
    std::vector<std::string> levels;
    const char* physical;
  };
  const Case cases[] = {
      {{true, true}, View::Bits32, HKEY_LOCAL_MACHINE, {}, "HKEY_LOCAL_MACHINE"},
      {{true, true},
       View::Bits32,
       HKEY_LOCAL_MACHINE,
       {"software"},
       "HKEY_LOCAL_MACHINE\\software\\WOW6432Node"},
      {{true, true},
       View::Bits32,
       HKEY_LOCAL_MACHINE,
       {"SOFTWARE", "WOW6432NODE", "x"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE\\x"},
      {{true, true},
       View::Bits32,
       HKEY_LOCAL_MACHINE,
       {"SOFTWARE", "Classes"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes"},
      {{true, true},
       View::Bits32,
       HKEY_LOCAL_MACHINE,
       {"SOFTWARE", "Classes", "interface", "{i}"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Classes\\interface\\{i}"},
      {{true, true},
       View::Bits32,
       HKEY_CLASSES_ROOT,
       {"Media Type"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Classes\\Media Type"},
      {{true, true},
       View::Bits32,
       HKEY_CLASSES_ROOT,
       {"txtfile"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\txtfile"},
      {{true, true},
       View::Bits64,
       HKEY_CLASSES_ROOT,
       {"CLSID"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID"},
      {{true, true}, View::Bits32, HKEY_USERS, {"SOFTWARE"}, "HKEY_USERS\\SOFTWARE"},
      {{false, false},
       View::Bits32,
       HKEY_LOCAL_MACHINE,
       {"SOFTWARE", "x"},
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\x"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its path, since all cases share one expectation.
    SCOPED_TRACE(c.physical);
    EXPECT_EQ(c.physical, joined(physicalPath(c.bitness, c.view, c.root, c.levels)));
  }
}

}  // namespace
}  // namespace platform::registry
