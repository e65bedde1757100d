#pragma once
// A running instance whose windows are drawn by the FLTK renderer, for the
// picture tests: the display opened on the instance's desktop (the test is
// skipped where no X server runs), and the references' folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kevarun/console/bridge_test_bench.h"
#include "platform/forms_fltk/fltk_test_util.h"

namespace kevarun::testing {

/// The reference pictures of the windows.
inline const std::filesystem::path kWindowPictures =
    std::filesystem::path(__FILE__).parent_path() / "testdata";

class WindowScreens : public BridgeBench {
 protected:
  void SetUp() override {
    // The trace list shows local times.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string whyNot;
    display = platform::forms_fltk::testing::openForTest(
        forms.loop, whyNot,
        {.hostPathOf = [this](const std::string& path) { return machine.fs().hostPath(path); },
         .windowsPathOf = {}});
    if (!display) GTEST_SKIP() << whyNot;
    display->attach(forms.desktop);
  }

  std::unique_ptr<platform::forms_fltk::FltkDisplay> display;
};

}  // namespace kevarun::testing
