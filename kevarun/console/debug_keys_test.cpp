/*
 * Drives the hidden keys through a real main window on a test desktop, with access codes kept in
 * an in-memory profile. Each prompt is modal, so a test posts the typing to the loop first and
 * then presses the key, and the posted step runs while the prompt waits. The flags and the model
 * name are plain fixture members that DebugKeys holds by reference, which lets a test change them
 * between presses and read the results directly.
 */
#include "kevarun/console/debug_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/window/window_host_test_util.h"
#include "platform/forms/forms_test_util.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/profile_files.h"

namespace kevarun {
namespace {

using platform::forms::kAltKey;
using platform::forms::kCtrlKey;
using platform::forms::kShiftKey;

constexpr const char* kKeysIni = "C:\\KR\\ConfigKR.ini";
constexpr int kKeyD = 68;
constexpr int kKeyM = 77;
constexpr int kKeyT = 84;
constexpr int kCtrlAlt = kCtrlKey | kAltKey;

// SHA-512 hashes (openssl passwd -6 -salt kvtest) of "right" and "QKqkqk".
constexpr const char* kHashOfRight =
    "$6$kvtest$SzDCbltK0ZqfQffqoc7Z0AoDIOof0jhU5SI.dBSEfXzXwb8vyuiL/kLorp/"
    "OPzQnYFM19U2NjUiRPSVjj4SVQ.";
constexpr const char* kHashOfMixedCase =
    "$6$kvtest$cMRjuQWkEIlqzs0oDAp7I5WCc8gkMdiXXDGLxiJ6zsFOLT5rV/"
    "QSzW1xrU0W9Vtcn7wImqesQmVORcNER2fMM/";

class DebugKeysTest : public ::testing::Test {
 protected:
  DebugKeysTest() {
    main.show();
    // Group 4 gets an empty code while group 5 gets no entry at all, so the cases below can cover
    // both.
    code(2, kHashOfRight);       // KV-110
    code(4, "");                 // KV-130: no code
    code(13, kHashOfMixedCase);  // every other model
  }
  // Makes every test also fail on anything the prompter recorded as a failure.
  ~DebugKeysTest() override { EXPECT_TRUE(forms.prompter.failures().empty()); }

  void code(int group, const std::string& hash) {
    platform::profile::writePrivateProfileString(profiles, kAccessCodeSection, accessCodeKey(group),
                                                 std::string_view(hash), kKeysIni);
  }
  /// Presses the key; when the code window opens, `typed` is typed into it
  /// and confirmed. Whether the code window was shown.
  bool press(int key, int shift, std::optional<std::string> typed = std::nullopt) {
    bool asked = false;
    // An empty string still confirms the prompt with nothing typed; only nullopt posts no step.
    if (typed) {
      forms.loop.post([&, typed] {
        // Tells whether the prompt really opened. If not, the step stops here and the press
        // reports false.
        asked = keys.Pwd.loaded();
        topmostWhileAsked = main.topmost();
        if (!asked) return;
        keys.Pwd.Text1.setFocus();
        keys.Pwd.typeText(*typed);
        keys.Pwd.Command1.click();
      });
    }
    // Set before each press so that the tests can see it drop during the prompt and come back.
    main.setTopmost(true);
    main.pressKey(key, shift);
    return asked;
  }

  platform::forms::FormsBench forms;
  testing::FakeWindowHost host;
  MainWindow main{forms.desktop, host};
  platform::forms::Form debugInfo{forms.desktop, "Debug_Info"};
  platform::profile::MemoryProfileFiles profiles;
  AccessCodes codes{profiles, kKeysIni};
  TraceFlags traceFlags;
  std::vector<std::string> traced;
  bool testMode = false;
  bool FlagDebugInfo = false;
  std::string model = "KV-110";
  // Starts true, so the first check for false holds only if the posted step really ran during a
  // prompt.
  bool topmostWhileAsked = true;
  // Declared last: it is built from references to the members above and is destroyed before them,
  // while the main window it unbinds from still exists.
  DebugKeys keys{{.Main = main,
                  .traceFlags = traceFlags,
                  .traceFileOnly = [this](const std::string& t) { traced.push_back(t); },
                  .FlagTest = testMode,
                  .FlagDebugInfo = FlagDebugInfo,
                  .ModelloECR = model,
                  .codes = codes,
                  .Debug_Info = debugInfo}};
};

// The code each model's group wants, right and wrong.
struct AccessCase {
  const char* model;
  const char* typed;
  bool opens;
};

const AccessCase accessCases[] = {
    {"KV-110", "right", true},                                     // group 2
    {"KV-110", "Right", false},                                    // letter case counts
    {"KV-110", "QKqkqk", false},                                   // another group's code
    {"KV-130", "", false},                                         // group 4 has no code
    {"KV-130", "right", false},  {"KV-140 PLUS", "right", false},  // group 5: its key is missing
    {"", "QKqkqk", true},         // no register: the catch-all group
    {"KV-810", "QKqkqk", true},   // a model without a group of its own
    {"XYZ-1", "QKqkqk", true},    // a name the table does not know
    {"KV-100", "QKqkqk", false},  // the model no code opens
    {"KV-100", "right", false},
};

// Every case starts from a closed view, and every one must open the prompt, even where no code can
// succeed.
TEST_F(DebugKeysTest, AccessCodeOfTheConnectedModelsGroup) {
  for (const AccessCase& c : accessCases) {
    SCOPED_TRACE(std::string(c.model) + " / " + c.typed);
    model = c.model;
    // Left on from the case before, the flag would make the key turn the view off without a
    // prompt.
    FlagDebugInfo = false;
    debugInfo.unload();
    // Neither 5850 nor 6240, so an unchanged height proves that a refusal did not touch the
    // window.
    main.setHeight(5205);
    main.Frame4.setVisible(false);

    EXPECT_TRUE(press(kKeyD, kCtrlAlt, c.typed)) << "the code window opens";
    EXPECT_FALSE(topmostWhileAsked) << "the main window steps back for it";
    EXPECT_TRUE(main.topmost());
    EXPECT_EQ(c.opens, FlagDebugInfo);
    EXPECT_EQ(c.opens, debugInfo.visible());
    EXPECT_EQ(c.opens ? 6240 : 5205, main.height());
    EXPECT_EQ(c.opens, main.Frame4.visible());
    EXPECT_EQ(c.opens, main.Command11.isShown()) << "the manual command line";
  }
}

// Goes on and off again, and shows that the second press needs no code.
TEST_F(DebugKeysTest, DebugKeyTurnsTheViewOffWithoutAsking) {
  ASSERT_TRUE(press(kKeyD, kCtrlAlt | kShiftKey, "right")) << "Shift does not matter";
  ASSERT_TRUE(FlagDebugInfo);
  // No text is passed, so nothing is posted. A prompt opening here would wait with nobody to
  // answer it.
  EXPECT_FALSE(press(kKeyD, kCtrlAlt));
  EXPECT_FALSE(FlagDebugInfo);
  EXPECT_EQ(5850, main.height());
  EXPECT_FALSE(main.Frame4.visible());
  EXPECT_TRUE(debugInfo.visible()) << "the diagnostic window stays until its own exit";
  // One line for each press, whether it turns the view on or off.
  EXPECT_EQ(
      (std::vector<std::string>{" ------------------> Debug. ", " ------------------> Debug. "}),
      traced);
}

// The right code was confirmed once. Were it still held at the third press, closing the prompt
// without confirming would open the view.
TEST_F(DebugKeysTest, TypedCodeIsNotKeptForTheNextPrompt) {
  ASSERT_TRUE(press(kKeyD, kCtrlAlt, "right"));
  press(kKeyD, kCtrlAlt);                                   // off
  // Posted before the key, because pressKey returns only after the prompt has closed.
  forms.loop.post([&] { EXPECT_TRUE(keys.Pwd.close()); });  // closed without "OK"
  main.pressKey(kKeyD, kCtrlAlt);
  EXPECT_FALSE(FlagDebugInfo);
}

TEST_F(DebugKeysTest, CodeWindowTakesSixCharacters) {
  forms.loop.post([&] {
    keys.Pwd.Text1.setFocus();
    // Seven characters are typed and the last is dropped. The six that remain are not the code
    // "right", so the view stays off.
    keys.Pwd.typeText("right12");
    EXPECT_EQ("right1", keys.Pwd.Text1.text());
    EXPECT_EQ('*', keys.Pwd.Text1.passwordChar());
    keys.Pwd.Command1.click();
  });
  main.pressKey(kKeyD, kCtrlAlt);
  EXPECT_FALSE(FlagDebugInfo);
}

TEST_F(DebugKeysTest, KeysNeedBothCtrlAndAlt) {
  // Ctrl alone, Alt alone, Ctrl with Shift, and nothing: in each state all three keys must do
  // nothing, not even write a trace line.
  for (int shift : {int{kCtrlKey}, int{kAltKey}, kCtrlKey | kShiftKey, 0}) {
    for (int key : {kKeyD, kKeyT, kKeyM}) main.pressKey(key, shift);
  }
  EXPECT_TRUE(traced.empty());
  EXPECT_FALSE(traceFlags.FlagTraceMs);
  EXPECT_FALSE(testMode);
}

// No text is given to press, since this key opens no prompt; two presses bring the flag back to
// where it began.
TEST_F(DebugKeysTest, MillisecondKeyTogglesWithoutACode) {
  press(kKeyM, kCtrlAlt);
  EXPECT_TRUE(traceFlags.FlagTraceMs);
  press(kKeyM, kCtrlAlt);
  EXPECT_FALSE(traceFlags.FlagTraceMs);
  EXPECT_EQ((std::vector<std::string>{" ------------------> ms. ", " ------------------> ms. "}),
            traced);
}

TEST_F(DebugKeysTest, TestKeyIsBehindTheSameCode) {
  EXPECT_TRUE(press(kKeyT, kCtrlAlt, "wrong"));
  EXPECT_FALSE(testMode) << "a wrong code leaves the test mode alone";
  // The right code flips the test mode only; opening the view takes its own key.
  EXPECT_TRUE(press(kKeyT, kCtrlAlt, "right"));
  EXPECT_TRUE(testMode);
  EXPECT_FALSE(FlagDebugInfo) << "the view stays off";

  ASSERT_TRUE(press(kKeyD, kCtrlAlt, "right"));
  EXPECT_FALSE(press(kKeyT, kCtrlAlt)) << "while the view is on nothing is asked";
  // The press did act: it flipped the test mode from true back to false.
  EXPECT_FALSE(testMode);
  // The three presses are the wrong code, the right code and the one without a prompt. The D press
  // in between writes a different line.
  EXPECT_EQ(3, std::count(traced.begin(), traced.end(), " ------------------> Test. "))
      << "every press is traced, refused or not";
}

}  // namespace
}  // namespace kevarun
