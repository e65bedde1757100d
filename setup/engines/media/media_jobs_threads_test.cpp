/*
 * Runs the three media jobs through the real job protocol against a temporary machine, with real
 * archives, a loopback web server and a file system that can be told to fail. The fixture owns the
 * loop, protocol and helpers that the jobs refer to, and a small function builds and runs
 * extraction jobs. Tests prepare files on the host side, run a job to its end and then compare the
 * output flags with what lies on disk. Source files are checked too, since whether they stay or go
 * is part of each job's result.
 */
#include "setup/engines/media/media_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/registry/registry.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/media/loopback_http_server_test_util.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/media/web_download.h"
#include "setup/kivlib/test_archives.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"

namespace setup {
namespace {

using kiv::testing::file;

// Members are built in the order they are declared, so the loop and variables must precede the
// pump and protocol that refer to them.
class MediaJobsTest : public ::testing::Test {
 protected:
  MediaJobsTest() {
    machine.mkdir("drive_c/Temp");
    machine.mkdir("drive_c/Cache");
    machine.mkdir("drive_c/Setup");
  }
  std::string host(const std::string& relative) const { return machine.root() + "/" + relative; }

  // Leaves local and copyMode at false and the media table empty: the archive counts as
  // downloaded, and its files are placed by moving.
  ExtractMediaInputs extractInputs(const std::string& archive) {
    ExtractMediaInputs in;
    in.archive = archive;
    in.cacheDataFolder = "C:\\Cache\\";
    in.caption = "Extracting Web Media: Web1";
    in.tempFolder = "C:\\Temp\\";
    return in;
  }
  // Passing a file system replaces the one used for placing files. The archive library keeps the
  // plain machine.fs(), so extraction itself does not meet the injected faults.
  JobOutputs extract(ExtractMediaInputs in, platform::winpath::FileSystem* files = nullptr) {
    platform::winpath::FileSystem& fs = files ? *files : machine.fs();
    FileHelpers fileHelpers(fs, paths);
    auto job = std::make_shared<TExtractMedia>(protocol, archives, fs, fileHelpers, messages,
                                               std::move(in));
    // Kept so that a test can read copyMode() afterwards. The job refers to the local fileHelpers,
    // so nothing that uses the helpers may be called on it once this function returns.
    lastExtract = job;
    return protocol.run(job);
  }

  platform::winpath::TempMachine machine;
  platform::machine::OsFacts facts;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  ScriptVariables variables;
  LoopJobPump pump{loop, variables};
  JobProtocol protocol{loop, variables, pump};
  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers helpers{machine.fs(), paths};
  SevenZipWrap archives{machine.fs(), paths};
  RuntimeMessages messages;
  std::shared_ptr<TExtractMedia> lastExtract;
};

TEST_F(MediaJobsTest, ExtractionPlacesFilesByTheMediaTable) {
  kiv::testing::write7z(host("drive_c/Cache/Web1.7zip"),
                        {file("Web1/D728D828/help.chm", "help"), file("Web1/a.txt", "shared"),
                         file("Web1/rest/r.txt", "rest")});
  ExtractMediaInputs in = extractInputs("C:\\Cache\\Web1.7zip");
  // Covers a block name in other letter case, one file delivered to two places, and a triple of
  // another block that must be ignored.
  in.mediaTable = {{"WEB1", "D728D828\\help.chm", "OFFLINE\\AB12CD34\\D728D828\\"},
                   {"Web1", "a.txt", "OFFLINE\\T1\\"},
                   {"Web1", "a.txt", "OFFLINE\\T2\\"},
                   {"Web2", "rest\\r.txt", "OFFLINE\\Other\\"}};
  JobOutputs out = extract(in);
  ASSERT_TRUE(out.success) << out.errorText;
  EXPECT_EQ(machine.hostRead("drive_c/Cache/OFFLINE/AB12CD34/D728D828/help.chm"), "help");
  // One archive file delivered to two places.
  EXPECT_EQ(machine.hostRead("drive_c/Cache/OFFLINE/T1/a.txt"), "shared");
  // The first triple moved a.txt away, so this copy shows that the file was given back for the
  // second one.
  EXPECT_EQ(machine.hostRead("drive_c/Cache/OFFLINE/T2/a.txt"), "shared");
  // What no triple of the block names keeps its folders below the block.
  EXPECT_EQ(machine.hostRead("drive_c/Cache/Web1/rest/r.txt"), "rest");
  // The Web2 triple names a file that does exist in the archive, yet not even its target folder is
  // made, because the block is compared first.
  EXPECT_FALSE(machine.hostExists("drive_c/Cache/OFFLINE/Other"));
  EXPECT_FALSE(machine.hostExists("drive_c/Temp/kolv")) << "extraction folder removed";
  EXPECT_FALSE(machine.hostExists("drive_c/Cache/Web1.7zip")) << "a downloaded archive goes";
}

TEST_F(MediaJobsTest, AFailedMoveRunsTheJobAgainWithCopies) {
  kiv::testing::write7z(host("drive_c/Setup/Web1.7zip"), {file("Web1/a.txt", "data")});
  platform::winpath::FaultyFileSystem faulty(machine.fs());
  // Both attempts to move the file have to fail before the job asks for a second run; the copy in
  // that run then goes through.
  faulty.failPath("C:\\Temp\\kolv\\Web1\\a.txt", 32, 2);
  ExtractMediaInputs in = extractInputs("C:\\Setup\\Web1.7zip");
  // Marks the archive as lying beside the setup, which is why it must still exist after the
  // success.
  in.local = true;
  in.mediaTable = {{"Web1", "a.txt", "T\\"}};
  JobOutputs out = extract(in, &faulty);
  ASSERT_TRUE(out.success) << out.errorText;
  EXPECT_TRUE(lastExtract->copyMode());
  EXPECT_EQ(machine.hostRead("drive_c/Cache/T/a.txt"), "data");
  EXPECT_TRUE(machine.hostExists("drive_c/Setup/Web1.7zip")) << "a local archive stays";
}

TEST_F(MediaJobsTest, ADamagedArchiveIsReportedAndKept) {
  // Plain text cannot be opened as an archive, which is the one error that sets damagedArchive.
  machine.put("drive_c/Cache/Web1.7zip", "not an archive");
  JobOutputs out = extract(extractInputs("C:\\Cache\\Web1.7zip"));
  EXPECT_FALSE(out.success);
  EXPECT_TRUE(out.damagedArchive);
  // Deletion depends on success, so the failed archive is still there.
  EXPECT_TRUE(machine.hostExists("drive_c/Cache/Web1.7zip"));
  // A missing archive is no damaged one.
  out = extract(extractInputs("C:\\Cache\\Missing.7zip"));
  EXPECT_FALSE(out.success);
  EXPECT_FALSE(out.damagedArchive);
}

TEST_F(MediaJobsTest, ExtractionPercentOfAnEmptyTotalIsComplete) {
  // A total of 0 must not lead to a division; it counts as complete. The next case shows that work
  // not yet begun reads 1, not 0.
  EXPECT_EQ(extractionPercent(0, 0), 100);
  EXPECT_EQ(extractionPercent(0, 10), 1);
  EXPECT_EQ(extractionPercent(10, 10), 100);
}

// Each case runs the same files with another source folder or keepSources value, and sourcesStay
// says whether a placed file must remain in the setup folder.
TEST_F(MediaJobsTest, CopyMediaCases) {
  struct Case {
    std::string sourceFolder;  // the job's source folder
    bool keepSources;
    bool sourcesStay;
  };
  for (const Case& c : std::vector<Case>{{"C:\\Setup\\", false, false},
                                         {"C:\\Setup\\", true, true},
                                         // Without offline\ or mergemod\ the parent is taken.
                                         {"C:\\Setup\\data\\", false, false}}) {
    // Clears what the case before placed; otherwise its files would count as already present and
    // be skipped.
    std::filesystem::remove_all(host("drive_c/Cache"));
    // Put back for every case, because a moving case takes the sources away.
    machine.put("drive_c/Setup/offline/sub/a.txt", "a");
    machine.put("drive_c/Setup/mergemod/m.msm", "m");
    // The same name with different contents on both sides shows which one wins.
    machine.put("drive_c/Cache/offline/kept.txt", "old");
    machine.put("drive_c/Setup/offline/kept.txt", "new");
    std::vector<std::string> compressed;
    CopyMediaInputs in;
    in.sourceFolder = c.sourceFolder;
    in.cacheDataFolder = "C:\\Cache\\";
    in.keepSources = c.keepSources;
    in.compress = true;
    // The job gets a copy of the inputs, while the callback writes to the local vector, which
    // outlives the run below.
    auto job =
        std::make_shared<TCopyMedia>(protocol, machine.fs(), helpers, messages, in,
                                     [&](const std::string& path) { compressed.push_back(path); });
    JobOutputs out = protocol.run(job);
    EXPECT_TRUE(out.success) << c.sourceFolder;
    EXPECT_EQ(machine.hostRead("drive_c/Cache/offline/sub/a.txt"), "a");
    // The "mergemod" folder level is dropped, unlike "offline", which is kept.
    EXPECT_EQ(machine.hostRead("drive_c/Cache/m.msm"), "m") << "merge modules below the cache";
    EXPECT_EQ(machine.hostRead("drive_c/Cache/offline/kept.txt"), "old") << "an existing file";
    EXPECT_EQ(machine.hostExists("drive_c/Setup/offline/sub/a.txt"), c.sourcesStay);
    // These are a.txt and m.msm; kept.txt was in the cache before and is passed over.
    EXPECT_EQ(compressed.size(), 2u) << "only the files placed now";
  }
}

// A source without the offline data (nor its parent) has nothing to copy:
// the job fails rather than report a block it did not bring.
TEST_F(MediaJobsTest, CopyMediaWithoutOfflineDataFails) {
  // Neither this folder nor its parent holds offline or mergemod yet, so both levels of the search
  // come up empty.
  machine.mkdir("drive_c/Elsewhere/data");
  CopyMediaInputs in;
  in.sourceFolder = "C:\\Elsewhere\\data\\";
  in.cacheDataFolder = "C:\\Cache\\";
  EXPECT_FALSE(
      protocol.run(std::make_shared<TCopyMedia>(protocol, machine.fs(), helpers, messages, in))
          .success);
  EXPECT_FALSE(offlineMediaSource(helpers, in.sourceFolder));
  // One of the two folders in the parent is enough; the result is then the parent itself, with its
  // trailing backslash.
  machine.mkdir("drive_c/Elsewhere/mergemod");
  EXPECT_EQ("C:\\Elsewhere\\", offlineMediaSource(helpers, in.sourceFolder));
}

TEST_F(MediaJobsTest, CopyMediaFailsWhenAFileCannotBePlaced) {
  machine.put("drive_c/Setup/offline/a.txt", "a");
  platform::winpath::FaultyFileSystem faulty(machine.fs());
  // The fault is on the destination, so neither the move nor the copy that follows it can leave
  // the file there, and the check after them ends the job.
  faulty.failPath("C:\\Cache\\offline\\a.txt", 5);
  // Built over the same faulty file system, so the job's helper calls and its direct file calls
  // see the same state.
  FileHelpers faultyHelpers(faulty, paths);
  CopyMediaInputs in;
  in.sourceFolder = "C:\\Setup\\";
  in.cacheDataFolder = "C:\\Cache\\";
  auto job = std::make_shared<TCopyMedia>(protocol, faulty, faultyHelpers, messages, in);
  EXPECT_FALSE(protocol.run(job).success);
}

TEST_F(MediaJobsTest, GrabMediaTriesEachAddressInTurn) {
  testing::LoopbackHttpServer server(testing::loopbackBody(5000));
  auto registry = platform::registry::memoryRegistry();
  auto web = std::make_shared<WebDownload>(
      WebDownload::Parts{machine.fs(), *registry, messages, "C:\\Internet", {}});
  web->setTimeoutSeconds(1);
  GrabMediaInputs in;
  // The address that cannot deliver stands first, so success proves that the job went on to the
  // second.
  in.addresses = {server.url("/missing"), server.url("/file")};
  in.archivePath = "C:\\Cache\\Web1.7zip";
  in.caption = "Downloading Web Media: Web1";
  auto job = std::make_shared<TGrabMedia>(protocol, web, machine.fs(), in);
  EXPECT_TRUE(protocol.run(job).success);
  EXPECT_EQ(machine.hostRead("drive_c/Cache/Web1.7zip"), testing::loopbackBody(5000));
  // The first job holds its own copy of the inputs, so changing them here affects the second job
  // alone.
  in.archivePath.clear();
  job = std::make_shared<TGrabMedia>(protocol, web, machine.fs(), in);
  // An unchanged request count shows that the job gave up before contacting an address, not after
  // a failed download.
  std::size_t before = server.requests().size();
  EXPECT_FALSE(protocol.run(job).success) << "an empty archive path ends at once";
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace setup
