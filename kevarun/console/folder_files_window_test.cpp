/*
 * Runs the folder window against a temporary machine with real files and a simulated clock. Each
 * test puts files in place, then open() shows the window modally and lets a function act as the
 * operator. Results are read from the list, from the files left on the host and from the collected
 * trace lines. Messages are filled with their own numbers, so an expected text such as "m140"
 * names the message used.
 */
#include "kevarun/console/folder_files_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kevarun/window/main_window.h"
#include "kevarun/window/window_host_test_util.h"
#include "platform/forms/forms_test_util.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using Lines = std::vector<std::string>;

class FolderFilesWindowTest : public ::testing::Test {
 protected:
  FolderFilesWindowTest() {
    for (int n = 0; n < ElencoMessaggi::count; ++n) messages.set(n, "m" + std::to_string(n));
    settings.EstensioneIN = "txt";
    settings.EstensioneOUT = "out";
    machine.mkdir("drive_c/KR/KR_IN");
    machine.mkdir("drive_c/KR/KR_OUT");
    // A corner other than 0, 0 lets the first test see that the window opens relative to the main
    // window.
    main.move(1000, 2000);
  }

  /// Opens the window and lets `user` act once it shows; the window is
  /// closed afterwards when the user left it open.
  void open(const std::function<void()>& user) {
    // Posted before showModal, which does not return until the window closes; the function runs
    // from the loop while the window is up. Without the click on Command4, a test that leaves the
    // window open would never end.
    forms.loop.post([&, user] {
      user();
      if (window.loaded()) window.Command4.click();
    });
    window.showModal();
  }
  Lines listed() const {
    Lines names;
    for (int i = 0; i < window.List1.listCount(); ++i) names.push_back(window.List1.list(i));
    return names;
  }
  void tick(const std::string& name) {
    for (int i = 0; i < window.List1.listCount(); ++i) {
      // Clicks the line as an operator would. A name that is not listed is passed over silently,
      // so tests check the list as well.
      if (window.List1.list(i) == name) window.List1.clickItem(i);
    }
  }
  bool inOutput(const std::string& name) const {
    return machine.hostExists("drive_c/KR/KR_OUT/" + name);
  }

  platform::winpath::TempMachine machine;
  platform::forms::FormsBench forms;
  testing::FakeWindowHost host;
  MainWindow main{forms.desktop, host};
  // The window keeps references to settings and messages, so they are declared before it. A test
  // can therefore still change an extension after the window is built, as long as it does so
  // before the folder is listed.
  ParametriConfigurazione settings;
  ElencoMessaggi messages;
  Lines traced;
  FolderFilesWindow window{forms.desktop,
                           {.files = machine.fs(),
                            .settings = settings,
                            .messages = messages,
                            .programFolder = "C:\\KR",
                            .names = *instanceNames("1"),
                            .traceFileOnly = [this](const std::string& t) { traced.push_back(t); },
                            .Main = main}};
};

TEST_F(FolderFilesWindowTest, OpensOnTheInputFilesOfItsExtension) {
  // Two names match "*.txt" in either letter case. The others are left out for one reason each:
  // c.out and d.txt.ERR by extension, hidden.txt by its attribute, folder.txt as a directory.
  for (const char* name : {"b.txt", "A.TXT", "c.out", "d.txt.ERR"}) {
    machine.put("drive_c/KR/KR_IN/" + std::string(name), "x");
  }
  machine.put("drive_c/KR/KR_IN/hidden.txt", "x");
  machine.fs().setAttributes("C:\\KR\\KR_IN\\hidden.txt", platform::winpath::FILE_ATTRIBUTE_HIDDEN);
  machine.mkdir("drive_c/KR/KR_IN/folder.txt");
  open([&] {
    EXPECT_EQ((Lines{"A.TXT", "b.txt"}), listed());
    EXPECT_EQ("\\KR_IN\\", window.currentFolder());
    EXPECT_EQ("m140", window.Frame1.caption());
    EXPECT_EQ("m134", window.caption());
    // The main window's corner at 1000, 2000 plus 300 each way.
    EXPECT_EQ(1300, window.left());
    EXPECT_EQ(2300, window.top());
    window.Command1(1).click();
    EXPECT_EQ("m141", window.Frame1.caption());
    EXPECT_EQ("\\KR_OUT\\", window.currentFolder());
  });
  EXPECT_EQ((Lines{"m308", "m307"}), traced);
}

TEST_F(FolderFilesWindowTest, TickedFilesGoButNeverTheMarker) {
  for (const char* name : {"ECR_NU.TXT", "r1.out", "r2.out", "r3.out"}) {
    machine.put("drive_c/KR/KR_OUT/" + std::string(name), "x");
  }
  // The pattern becomes "*.*", so the marker appears in the list and can be ticked.
  settings.EstensioneOUT = "*";  // the marker is listed too
  open([&] {
    window.Command1(1).click();
    for (const char* name : {"ECR_NU.TXT", "r1.out", "r3.out"}) tick(name);
    const std::int64_t start = forms.clock.nowMs();
    window.Command2.click();
    // Two files deleted at 100 ms each; the ticked marker is skipped without a pause.
    EXPECT_EQ(200, forms.clock.nowMs() - start) << "a pause after each deleted file";
    EXPECT_EQ((Lines{"ECR_NU.TXT", "r2.out"}), listed());
  });
  EXPECT_TRUE(inOutput("ECR_NU.TXT"));
  EXPECT_FALSE(inOutput("r1.out"));
  EXPECT_TRUE(inOutput("r2.out"));
  // Entry 0 is the opening line m308; the deletion is traced next, with the folder it works on.
  EXPECT_EQ("m137 \\KR_OUT\\", traced[1]);
}

TEST_F(FolderFilesWindowTest, MarkerInAnotherLetterCaseIsKept) {
  // The marker's name in small letters: an exact comparison would not recognise it, and Command3
  // would delete it.
  machine.put("drive_c/KR/KR_OUT/ecr_nu.txt", "x");
  settings.EstensioneOUT = "txt";
  open([&] {
    window.Command1(1).click();
    window.Command3.click();
    EXPECT_EQ((Lines{"ecr_nu.txt"}), listed());
  });
  EXPECT_TRUE(inOutput("ecr_nu.txt"));
}

TEST_F(FolderFilesWindowTest, DeleteAllSparesOtherExtensionsAndNothingTickedDeletesNothing) {
  for (const char* name : {"a.txt", "b.txt", "keep.xml"}) {
    machine.put("drive_c/KR/KR_IN/" + std::string(name), "x");
  }
  open([&] {
    // With no tick set every file is skipped and the list is filled again unchanged.
    window.Command2.click();
    EXPECT_EQ((Lines{"a.txt", "b.txt"}), listed());
    window.Command3.click();
    EXPECT_TRUE(listed().empty());
  });
  EXPECT_TRUE(machine.hostExists("drive_c/KR/KR_IN/keep.xml"));
  EXPECT_FALSE(machine.hostExists("drive_c/KR/KR_IN/a.txt"));
}

TEST_F(FolderFilesWindowTest, FailuresAreTracedAndTheRestGoesOn) {
  machine.put("drive_c/KR/KR_IN/locked.txt", "x");
  machine.put("drive_c/KR/KR_IN/z.txt", "x");
  // The read-only attribute makes the deletion fail with error 70, while z.txt after it is still
  // deleted.
  machine.fs().setAttributes("C:\\KR\\KR_IN\\locked.txt",
                             platform::winpath::FILE_ATTRIBUTE_READONLY);
  open([&] {
    window.Command3.click();
    EXPECT_EQ((Lines{"locked.txt"}), listed()) << "listed again";
    // With the folder gone, setting the path fails with error 76. That is traced once, since the
    // steps after it clear the list and set the caption without failing.
    std::filesystem::remove_all(machine.root() + "/drive_c/KR/KR_OUT");
    window.Command1(1).click();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ("m141", window.Frame1.caption()) << "the next step ran";
  });
  EXPECT_EQ((Lines{"m308", "m136 \\KR_IN\\", " -----> m263GESTIONEFOLDER Command3_Click : 70",
                   " -----> m263GESTIONEFOLDER Command1_Click : 76", "m307"}),
            traced);
}

}  // namespace
}  // namespace kevarun
