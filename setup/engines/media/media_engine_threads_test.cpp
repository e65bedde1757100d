/*
 * Runs one web block through the whole media engine: a real archive is served over a loopback HTTP
 * server, downloaded, extracted and placed in a temporary machine's cache. The fixture builds the
 * run's services as members and passes them to the engine by reference. The test then makes a
 * request through cacheMedia() and checks the files on the host side.
 */
#include "setup/engines/media/media_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/desktop.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/event_loop.h"
#include "platform/registry/registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/engines/media/loopback_http_server_test_util.h"
#include "setup/interpreter/file_services.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/media_request.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/kivlib/test_archives.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/variables/runtime_messages.h"

namespace setup {
namespace {

// Serves as the name of the cache's data folder and of the marker file expected in the block's
// folder.
const std::string kRevision = "{11111111-2222-3333-4444-555555555555}";

class NoCompression : public FileServices {
 public:
  // Reports success without making a folder, so folders the test finds were made by other calls.
  bool ForceFolder(std::string_view, std::vector<std::string>&) override { return true; }
  void SetNtfsCompression(std::string_view, bool) override {}
};

class QuietTaskbar : public TaskbarServices {
 public:
  void UpdateTaskbarProgressState(bool, bool) override {}
};

/// The media engine as a run wires it, over a loopback web server: its
/// download and extraction jobs run on their threads while the main thread
/// waits in the loop.
class MediaEngineTest : public ::testing::Test {
 protected:
  // The engine member already exists when this body runs; it holds references to globals and
  // identity, so values set here are seen by the later request.
  MediaEngineTest() {
    for (const char* name : {"REMOVE", "GPOPATH", "SFXPATH", "EXEDIR", "COPYWEBLOCK",
                             "KOLV_COMPRESS_INSTALLER_CACHE", "KOLV_IsCancelled"})
      globals.variables.DefineVariable(name, "", "test");
    globals.variables.SetVariable("EXEDIR", "C:\\Setup\\", "test");
    globals.variables.setSilentMode(true);
    identity.dataFolder = "C:\\Cache\\" + kRevision + "\\";
    identity.revisionCode = kRevision;
    identity.mediaSourceFolder = "C:\\Setup\\";
    machine.mkdir("drive_c/Setup");
    machine.mkdir("drive_c/Temp");
  }

  // Declaration order matters: each member may use those above it, and engine comes last so that
  // it is destroyed before everything it refers to.
  platform::winpath::TempMachine machine;
  platform::machine::OsFacts facts;
  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers helpers{machine.fs(), paths};
  NoCompression compression;
  QuietTaskbar taskbar;
  ScriptEngineGlobals globals;
  InstanceIdentity identity;
  RuntimeMessages messages;
  std::unique_ptr<platform::registry::Registry> registry = platform::registry::memoryRegistry();
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop{clock};
  platform::forms::ScriptedPrompter prompter;
  platform::forms::Desktop desktop{loop, prompter};
  // Values follow the field order of MediaEngineParts; the closing empty braces leave the trace
  // function unset.
  MediaEngine engine{{globals,
                      identity,
                      machine.fs(),
                      *registry,
                      helpers,
                      paths,
                      compression,
                      messages,
                      desktop,
                      taskbar,
                      [] { return std::string("C:\\Temp\\"); },
                      {}}};
};

TEST_F(MediaEngineTest, AWebBlockIsDownloadedAndExtractedByItsJobsIntoTheCache) {
  // Written beside drive_c, so the engine can get it through the server and not from a folder of
  // its own machine.
  const std::string archive = machine.root() + "/web1.7z";
  // A web block's archive holds the block's folder.
  kiv::testing::write7z(archive, {kiv::testing::file("Web1/app/readme.txt", "from the web")});
  testing::LoopbackHttpServer server(kiv::testing::readHostFile(archive));
  // Set after the engine was built; the download picks it up because the jobs read the global at
  // each grab.
  globals.DownloadTimeout = 5;

  MediaBlockRequest request;
  request.block = "Web1\\";
  request.addresses = {server.url("/file")};
  // The archive's base name, "Web1", must equal the folder inside it, since extraction looks for
  // the block under that name.
  request.archivePath = identity.dataFolder + "Web1.7zip";
  EXPECT_TRUE(engine.cacheMedia().AcquireMedia(request));
  // The block's own folder is kept below the cache: Web1/app/readme.txt in the archive ends as the
  // same path there.
  EXPECT_EQ("from the web",
            machine.hostRead("drive_c/Cache/" + kRevision + "/Web1/app/readme.txt"));
  // A finished block also carries a file named after the revision code in its folder.
  EXPECT_TRUE(machine.hostExists("drive_c/Cache/" + kRevision + "/Web1/" + kRevision));
}

}  // namespace
}  // namespace setup
