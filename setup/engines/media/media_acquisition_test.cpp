/*
 * Tests the acquisition against scripted jobs and dialogs, and then the real retry windows and
 * their terminal form. The acquisition fixture uses a temporary machine with real files, so
 * markers, leftovers and cleared folders are checked on disk, while the jobs only record their
 * inputs and answer from queues. A job queue that has run empty means success, but a dialog nobody
 * scripted throws, so an unexpected question fails the test. The window fixture runs on a virtual
 * clock, which lets the sixty-second answers be tested without waiting.
 */
#include "setup/engines/media/media_acquisition.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/desktop.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/media/media_dialogs.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/media_request.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

// Serves both as the name of the cache's data folder and as the name of the marker file in each
// block folder.
const std::string kMediaRevision = "{11111111-2222-3333-4444-555555555555}";

/// Media jobs that answer from a script and record what they were given.
class ScriptedMediaJobs : public MediaJobStarter {
 public:
  bool GrabMedia(const GrabMediaInputs& inputs) override {
    grabs.push_back(inputs);
    // An empty queue is a successful download, so a test scripts only the failures and whatever
    // has to follow them.
    if (grabResults.empty()) return true;
    bool ok = grabResults.front();
    grabResults.pop_front();
    return ok;
  }
  JobOutputs ExtractMedia(const ExtractMediaInputs& inputs) override {
    extracts.push_back(inputs);
    // A default JobOutputs is a failure without a damaged archive; the tests use JobOutputs{} for
    // just that.
    JobOutputs out;
    out.success = true;
    if (!extractResults.empty()) {
      out = extractResults.front();
      extractResults.pop_front();
    }
    // Runs after the result has been chosen, so a test can change variables during the job without
    // altering what the job reports.
    if (onExtract) onExtract();
    return out;
  }
  bool CopyMedia(const CopyMediaInputs& inputs) override {
    copies.push_back(inputs);
    return copyResult;
  }
  bool monikerAvailable() const override { return moniker; }

  std::deque<bool> grabResults;
  std::deque<JobOutputs> extractResults;
  std::function<void()> onExtract;
  bool copyResult = true;
  bool moniker = true;
  std::vector<GrabMediaInputs> grabs;
  std::vector<ExtractMediaInputs> extracts;
  std::vector<CopyMediaInputs> copies;
};

/// The retry windows answered from a script.
class ScriptedRetryDialogs : public MediaRetryDialogs {
 public:
  // `ok` is the button. `choice` is read only when `ok` is true, so the second value of {false,
  // false} has no effect.
  struct Answer {
    bool ok;
    bool choice;  // resume / fresh download
  };
  bool retryDownload(bool& resume) override {
    asked.push_back("TkivProxyEx");
    Answer a = next();
    if (a.ok) resume = a.choice;
    return a.ok;
  }
  bool retryDownloadWithProxy(std::string& server, std::string& port, std::string& user,
                              std::string& password) override {
    // Records the settings the window was opened with, before the answer replaces them. The
    // password is left out.
    asked.push_back("TkivProxy " + server + ":" + port + " " + user);
    Answer a = next();
    if (a.ok) {
      server = "proxy";
      port = "8080";
      user = "u";
      password = "p";
    }
    return a.ok;
  }
  bool retryExtraction(bool& freshDownload) override {
    asked.push_back("TkivExtract");
    Answer a = next();
    if (a.ok) freshDownload = a.choice;
    return a.ok;
  }
  Answer next() {
    // A std::logic_error on purpose of type: errorOf catches only std::runtime_error, so this one
    // passes through and fails the test instead of looking like an acquisition error.
    if (answers.empty()) throw std::logic_error("a retry window nobody answers");
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<Answer> answers;
  std::vector<std::string> asked;
};

// Does nothing, which is enough here: the acquisition creates its folders through FileHelpers and
// uses this service only to set compression.
class NoCompression : public FileServices {
 public:
  bool ForceFolder(std::string_view, std::vector<std::string>&) override { return true; }
  void SetNtfsCompression(std::string_view, bool) override {}
};

class MediaAcquisitionTest : public ::testing::Test {
 protected:
  MediaAcquisitionTest() {
    // All are defined empty, so REMOVE and the cancel flag read as false, and the source folder
    // falls through GPOPATH and SFXPATH to EXEDIR.
    for (const char* name : {"REMOVE", "GPOPATH", "SFXPATH", "EXEDIR", "COPYWEBLOCK",
                             "KOLV_COMPRESS_INSTALLER_CACHE", "KOLV_IsCancelled"})
      globals.variables.DefineVariable(name, "", "test");
    globals.variables.SetVariable("EXEDIR", "C:\\Setup\\", "test");
    identity.dataFolder = "C:\\Cache\\" + kMediaRevision + "\\";
    identity.revisionCode = kMediaRevision;
    identity.mediaSourceFolder = "C:\\Setup\\";
    // Only the setup folder exists at the start. The cache folder is left for the acquisition to
    // create.
    machine.mkdir("drive_c/Setup");
    request.block = "Web1\\";
    request.addresses = {"http://a/Web1.7zip", "http://b/Web1.7zip"};
    request.archivePath = identity.dataFolder + "Web1.7zip";
    request.archivePassword = "descriptor";
  }
  // Gives the host path below the machine's root, for the file checks; the code under test sees
  // the same place as "C:\Cache\{rev}\".
  std::string cache(const std::string& rest) {
    return "drive_c/Cache/" + kMediaRevision + "/" + rest;
  }
  bool hasMarker(const std::string& block) {
    return machine.hostExists(cache(block + "/" + kMediaRevision));
  }

  // The order of these members matters: they are constructed from top to bottom, and `calls`,
  // `paths`, `helpers` and `media` each take references to ones declared above them.
  platform::winpath::TempMachine machine;
  platform::machine::OsFacts facts;
  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers helpers{machine.fs(), paths};
  NoCompression compression;
  ScriptEngineGlobals globals;
  InstanceIdentity identity;
  RuntimeMessages messages;
  ScriptedMediaJobs jobs;
  ScriptedRetryDialogs dialogs;
  // The last two parts are the temporary folder and an empty trace function.
  MediaAcquisition media{{globals,
                          identity,
                          machine.fs(),
                          helpers,
                          compression,
                          messages,
                          jobs,
                          dialogs,
                          [] { return std::string("C:\\Temp\\"); },
                          {}}};
  MediaBlockRequest request;
};

JobOutputs damaged() {
  JobOutputs out;
  out.damagedArchive = true;
  return out;
}

// Returns the error's text, or "" when the acquisition ended without one.
std::string errorOf(MediaAcquisition& media, MediaBlockRequest& request) {
  try {
    media.AcquireMedia(request);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST_F(MediaAcquisitionTest, AWebBlockIsDownloadedExtractedAndMarked) {
  EXPECT_TRUE(media.AcquireMedia(request));
  ASSERT_EQ(jobs.grabs.size(), 1u);
  EXPECT_EQ(jobs.grabs[0].caption, "Downloading Web Media: Web1");
  EXPECT_TRUE(jobs.grabs[0].resume);
  ASSERT_EQ(jobs.extracts.size(), 1u);
  EXPECT_EQ(jobs.extracts[0].archive, request.archivePath);
  EXPECT_EQ(jobs.extracts[0].password.reveal(), "descriptor");
  EXPECT_FALSE(jobs.extracts[0].local);
  EXPECT_EQ(jobs.extracts[0].caption, "Extracting Web Media: Web1");
  EXPECT_TRUE(hasMarker("Web1"));
  // The marker makes the block complete: nothing more is done.
  EXPECT_TRUE(media.AcquireMedia(request));
  // Both counts are still one, so the second call returned before reaching either job.
  EXPECT_EQ(jobs.grabs.size(), 1u);
  EXPECT_EQ(jobs.extracts.size(), 1u);
}

// A block folder without its marker stands for an interrupted run; the leftover file must be gone
// before the block is marked.
TEST_F(MediaAcquisitionTest, APartialBlockIsEmptiedAndAcquiredAgain) {
  machine.put(cache("Web1/left.txt"), "x");
  EXPECT_TRUE(media.AcquireMedia(request));
  EXPECT_FALSE(machine.hostExists(cache("Web1/left.txt")));
  EXPECT_EQ(jobs.grabs.size(), 1u);
  EXPECT_TRUE(hasMarker("Web1"));
}

TEST_F(MediaAcquisitionTest, RemoveRunsAndTheOfflineBlock) {
  globals.variables.SetVariable("REMOVE", "TRUE", "test");
  EXPECT_TRUE(media.AcquireMedia(request));
  // A REMOVE run returns true without starting a job.
  EXPECT_TRUE(jobs.grabs.empty());
  globals.variables.SetVariable("REMOVE", "", "test");

  MediaBlockRequest offline;
  offline.block = "OFFLINE\\";
  // No offline data beside the setup: nothing to copy, and the block is not
  // marked, so that a later run from where the data are fetches it.
  EXPECT_TRUE(media.AcquireMedia(offline));
  EXPECT_TRUE(jobs.copies.empty());
  EXPECT_FALSE(hasMarker("OFFLINE"));

  // Creating this folder is what makes the setup folder count as an offline source. The block was
  // left unmarked above, so the same request now copies.
  machine.mkdir("drive_c/Setup/offline");
  EXPECT_TRUE(media.AcquireMedia(offline));
  ASSERT_EQ(jobs.copies.size(), 1u);
  EXPECT_EQ(jobs.copies[0].sourceFolder, "C:\\Setup\\");
  EXPECT_TRUE(hasMarker("OFFLINE"));

  jobs.copyResult = false;
  // The marker from the successful copy has to go, or the next call would return early and never
  // reach the failing job.
  std::filesystem::remove_all(machine.root() + "/" + cache("OFFLINE"));
  EXPECT_EQ(errorOf(media, offline), "Unable to copy installation data to local folders");
  EXPECT_FALSE(machine.hostExists(cache("OFFLINE"))) << "the block folder is cleared";
}

// The first extraction takes the local archive and fails, the window asks for a fresh copy, and
// the acquisition starts over: one download without resume, then a second extraction that succeeds
// because the queue is empty.
TEST_F(MediaAcquisitionTest, ALocalArchiveIsUsedUntilTheUserAsksForAFreshCopy) {
  machine.put("drive_c/Setup/Web1.7zip", "archive");
  jobs.extractResults = {JobOutputs{}};  // a failure that is no damaged archive
  dialogs.answers = {{true, true}};      // Download a fresh copy
  EXPECT_TRUE(media.AcquireMedia(request));
  ASSERT_EQ(jobs.extracts.size(), 2u);
  EXPECT_TRUE(jobs.extracts[0].local);
  EXPECT_EQ(jobs.extracts[0].archive, "C:\\Setup\\Web1.7zip");
  EXPECT_FALSE(jobs.extracts[1].local) << "the local archive is not used again";
  ASSERT_EQ(jobs.grabs.size(), 1u);
  EXPECT_FALSE(jobs.grabs[0].resume) << "a fresh download";
  EXPECT_TRUE(machine.hostExists("drive_c/Setup/Web1.7zip")) << "a local archive stays";
}

// The first nine failures are retried silently and the tenth opens the window. Its answer,
// Extract, leads to the eleventh, which asks again at once and gets Cancel.
TEST_F(MediaAcquisitionTest, TenDamagedExtractionsThenTheWindow) {
  for (int i = 0; i < 10; ++i) jobs.extractResults.push_back(damaged());
  jobs.extractResults.push_back(damaged());
  dialogs.answers = {{true, false}, {false, false}};  // Extract again, then Cancel
  EXPECT_EQ(errorOf(media, request), "Unable to extract installation data downloaded from the web");
  EXPECT_EQ(jobs.extracts.size(), 11u) << "ten without asking, one after Extract";
  EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"TkivExtract", "TkivExtract"}));
  // Refusing the window cancels the whole run, not just this block.
  EXPECT_EQ(globals.variables.GetVariable(kVarIsCancelled), "TRUE");
  EXPECT_FALSE(hasMarker("Web1"));
}

TEST_F(MediaAcquisitionTest, SilentRunsEndWithTheErrorAndNoWindow) {
  globals.variables.setSilentMode(true);
  jobs.grabResults = {false};
  EXPECT_EQ(errorOf(media, request), "Unable to download installation data from the web");
  // The download queue is empty again, so this time the download succeeds and the extraction is
  // what fails. The failed download before it created no block folder.
  jobs.extractResults = {JobOutputs{}};
  EXPECT_EQ(errorOf(media, request), "Unable to extract installation data downloaded from the web");
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(MediaAcquisitionTest, DownloadRetriesThroughEitherWindow) {
  // Through the URL download service: resume or not, as chosen.
  jobs.grabResults = {false, true};
  dialogs.answers = {{true, false}};
  EXPECT_TRUE(media.AcquireMedia(request));
  // The first grab used the default, true; the second carries the choice made in the window.
  EXPECT_FALSE(jobs.grabs[1].resume);
  EXPECT_FALSE(request.resume) << "kept for the next block";

  // Through the HTTP client: the proxy settings entered are kept.
  std::filesystem::remove_all(machine.root() + "/" + cache("Web1"));
  // Without the URL download service the acquisition has to ask through the proxy window instead.
  jobs.moniker = false;
  jobs.grabResults = {false, true};
  dialogs.answers = {{true, false}};
  EXPECT_TRUE(media.AcquireMedia(request));
  // The scripted dialog fills in these values, so finding them in the last grab shows that they
  // travelled through the request.
  EXPECT_EQ(jobs.grabs.back().proxyServer, "proxy");
  EXPECT_EQ(jobs.grabs.back().proxyPassword, "p");
  EXPECT_EQ(request.proxyPort, "8080");

  // No ends it; the part of the archive a broken download left goes, as
  // nothing resumes it now.
  std::filesystem::remove_all(machine.root() + "/" + cache("Web1"));
  // Lies at the request's archivePath, beside the block folder and not in it, so clearing the
  // block would not remove it.
  machine.put(cache("Web1.7zip"), "part of an archive");
  jobs.grabResults = {false};
  dialogs.answers = {{false, false}};
  EXPECT_EQ(errorOf(media, request), "Unable to download installation data from the web");
  EXPECT_FALSE(machine.hostExists(cache("Web1.7zip")));
}

TEST_F(MediaAcquisitionTest, ACancelDuringTheExtractionEndsWithoutAWindow) {
  // The extraction itself reports success. The cancel flag alone turns it into a failure, and no
  // window may open for it.
  jobs.onExtract = [this] { globals.variables.SetVariable(kVarIsCancelled, "TRUE", "test"); };
  EXPECT_EQ(errorOf(media, request), "Unable to extract installation data downloaded from the web");
  EXPECT_TRUE(dialogs.asked.empty());
}

class RecordingTaskbar : public TaskbarServices {
 public:
  void UpdateTaskbarProgressState(bool paused, bool error) override {
    // Neither flag set is recorded as "", which is how the list shows the state being cleared
    // again.
    states.push_back(std::string(paused ? "paused" : "") + (error ? "error" : ""));
  }
  std::vector<std::string> states;
};

/// The windows themselves, on a virtual clock.
class MediaDialogsTest : public ::testing::Test {
 protected:
  // The members build on one another from top to bottom: the loop on the clock, the desktop on the
  // loop, the dialogs on the desktop.
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  platform::forms::ScriptedPrompter prompter;
  platform::forms::Desktop desktop{loop, prompter};
  RuntimeMessages messages;
  FormMediaRetryDialogs dialogs{desktop, messages};
};

TEST_F(MediaDialogsTest, UnansweredWindowsAnswerThemselvesAfterSixtySeconds) {
  RecordingTaskbar taskbar;
  dialogs.setTaskbar(&taskbar);
  std::int64_t start = clock.nowMs();
  bool resume = true;
  EXPECT_TRUE(dialogs.retryDownload(resume));
  EXPECT_TRUE(resume);
  // The virtual clock moved by exactly 60000 ms, so the answer came from the timer and not from a
  // click.
  EXPECT_EQ(clock.nowMs() - start, 60000);

  bool fresh = false;
  // Selects the other option first, so the result below shows that the timer overrides a selection
  // instead of accepting it.
  dialogs.setOnShown(
      [](platform::forms::Form& form) { static_cast<TkivExtract&>(form).Extract.setValue(true); });
  EXPECT_TRUE(dialogs.retryExtraction(fresh));
  EXPECT_TRUE(fresh) << "the timer selects a fresh download";
  // Two windows, two entries each: paused while the window is open, cleared when it closes.
  EXPECT_EQ(taskbar.states, (std::vector<std::string>{"paused", "", "paused", ""}));
}

TEST_F(MediaDialogsTest, ClickedAnswersAndTheMaskedPassword) {
  dialogs.setOnShown([this](platform::forms::Form& form) {
    auto& proxy = static_cast<TkivProxy&>(form);
    EXPECT_EQ(proxy.Server.text(), "old");
    EXPECT_EQ(proxy.Password.passwordChar(), '*');
    EXPECT_EQ(proxy.caption(), "Retry Download?");
    // Posted, not called directly, so that the click runs from the event loop once the window is
    // waiting for an answer.
    loop.post([&proxy] {
      proxy.Server.setText("new");
      proxy.BitBtn1.click();
    });
  });
  std::string server = "old", port = "80", user = "", password = "pw";
  EXPECT_TRUE(dialogs.retryDownloadWithProxy(server, port, user, password));
  EXPECT_EQ(server, "new");
  // The field was not edited, so the real password comes back and not the mask characters.
  EXPECT_EQ(password, "pw");

  dialogs.setOnShown([this](platform::forms::Form& form) {
    auto& extract = static_cast<TkivExtract&>(form);
    loop.post([&extract] { extract.BitBtn2.click(); });
  });
  bool fresh = true;
  EXPECT_FALSE(dialogs.retryExtraction(fresh));
}

TEST_F(MediaDialogsTest, TerminalAnswers) {
  // One line of input serves the first question. The second finds the stream at its end.
  std::istringstream in("2\n");
  std::ostringstream out;
  dialogs.setTerminal(&in, &out, {}, {});
  bool resume = true;
  EXPECT_TRUE(dialogs.retryDownload(resume));
  EXPECT_FALSE(resume);
  EXPECT_NE(out.str().find("Download a new copy of the data instead?"), std::string::npos);
  bool fresh = true;
  EXPECT_FALSE(dialogs.retryExtraction(fresh)) << "the end of the input is Cancel";
  // Three empty lines pass over server, port and user; then come the new password and the
  // confirming YES.
  std::istringstream proxyIn("\n\n\nsecret\nYES\n");
  dialogs.setTerminal(&proxyIn, &out, {}, {});
  std::string server = "s", port = "1", user = "u", password = "old";
  EXPECT_TRUE(dialogs.retryDownloadWithProxy(server, port, user, password));
  EXPECT_EQ(password, "secret");
  // `out` holds the text of all the questions so far, so the old password must not appear anywhere
  // in it.
  EXPECT_EQ(out.str().find("old"), std::string::npos) << "the password is shown masked";
}

/// Terminal input that notes, for each character it hands out, whether the
/// terminal `fd` echoes at that moment.
class EchoWatchingInput : public std::streambuf {
 public:
  EchoWatchingInput(std::string text, int fd) : text_(std::move(text)), fd_(fd) {}
  /// Per line of the input: whether the terminal echoed while it was read.
  std::vector<bool> echoedLines() const { return lines_; }

 protected:
  // Hands out a single character per call, so the stream has to come back for each one. With a
  // larger buffer the whole text would be taken at the first read, and every line would show the
  // echo state of that moment.
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    termios settings{};
    ::tcgetattr(fd_, &settings);
    bool echo = (settings.c_lflag & ECHO) != 0;
    // Sampled once per line, when its first character is asked for. By then the echo must already
    // have been switched for that line.
    if (lineStart_) lines_.push_back(echo);
    lineStart_ = text_[at_] == '\n';
    // The get area points into text_ itself, so the string must not change while the stream is in
    // use.
    setg(&text_[at_], &text_[at_], &text_[at_] + 1);
    return traits_type::to_int_type(text_[at_++]);
  }

 private:
  std::string text_;
  int fd_;
  std::size_t at_ = 0;
  bool lineStart_ = true;
  std::vector<bool> lines_;
};

TEST_F(MediaDialogsTest, AProxyPasswordTypedOnTheTerminalIsNotEchoed) {
  // A pseudo-terminal gives the test a real echo flag to watch. O_NOCTTY keeps it from becoming
  // the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, ::grantpt(master));
  ASSERT_EQ(0, ::unlockpt(master));
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // The typed text comes from this buffer and not through the terminal, whose descriptor is only
  // asked for its settings. Its five lines match the five values expected below.
  EchoWatchingInput typed("proxy\n8080\nme\nsecret\nYES\n", terminal);
  std::istream in(&typed);
  std::ostringstream out;
  dialogs.setTerminal(&in, &out, {}, {}, terminal);
  std::string server, port, user, password;
  EXPECT_TRUE(dialogs.retryDownloadWithProxy(server, port, user, password));
  EXPECT_EQ("secret", password);
  // Server, port and user echo; the password does not; the answer does again.
  EXPECT_EQ((std::vector<bool>{true, true, true, false, true}), typed.echoedLines());
  EXPECT_EQ(std::string::npos, out.str().find("secret"));
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace setup
