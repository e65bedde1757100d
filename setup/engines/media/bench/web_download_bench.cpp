// A download from a loopback server through both routes of WebDownload
// beside `curl -o`: built with the rest, run by hand
// (web_download_bench [MEGABYTES]), never by CTest. Prints the seconds of
// each and the ratio curl / ours (1.0 is as fast as curl).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/winpath/host_file_system.h"
#include "setup/engines/media/loopback_http_server_test_util.h"
#include "setup/engines/media/web_download.h"
#include "setup/variables/runtime_messages.h"

namespace {

double secondsOf(const std::function<bool()>& work, bool& ok) {
  // Each run starts with no dirty pages of an earlier one to write back.
  ::sync();
  auto start = std::chrono::steady_clock::now();
  ok = work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  std::string root = std::filesystem::temp_directory_path() / "web_download_bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/drive_c/Data");
  platform::machine::ScopedMachineRoot scope(root);
  platform::winpath::HostFileSystem files(root);
  auto registry = platform::registry::memoryRegistry();
  setup::RuntimeMessages messages;
  setup::testing::LoopbackHttpServer server(std::string(megabytes << 20, 'k'));

  // Best of three rounds each, every file removed after its round so that
  // no run pays for the page cache of another.
  bool ok = false;
  bool allOk = true;
  double curl = 1e9, ours = 1e9, viaCache = 1e9;
  auto keepGoing = [](int, const std::string&) { return true; };
  for (int round = 0; round < 3; ++round) {
    setup::WebDownload http({files, *registry, messages, "C:\\Internet", {}});
    http.setBinding([] { return false; });
    setup::MediaDownload d{server.url("/file"), "C:\\Data\\http.bin", "", "", "", "", false};
    ours = std::min(ours, secondsOf([&] { return http.DownloadMediaFile(d, keepGoing); }, ok));
    allOk = allOk && ok;
    std::filesystem::remove(root + "/drive_c/Data/http.bin");

    std::string curlCommand = "curl -s -o " + root + "/curl.bin " + server.url("/file");
    curl = std::min(curl, secondsOf([&] { return std::system(curlCommand.c_str()) == 0; }, ok));
    allOk = allOk && ok;
    std::filesystem::remove(root + "/curl.bin");

    setup::WebDownload service({files, *registry, messages, "C:\\Internet", {}});
    d.target = "C:\\Data\\service.bin";
    viaCache =
        std::min(viaCache, secondsOf([&] { return service.DownloadMediaFile(d, keepGoing); }, ok));
    allOk = allOk && ok;
    std::filesystem::remove(root + "/drive_c/Data/service.bin");
    std::filesystem::remove_all(root + "/drive_c/Internet");
  }
  std::printf("%zu MB, best of 3 (%s)\n", megabytes, allOk ? "all ok" : "SOME FAILED");
  std::printf("curl -o:          %.3f s\n", curl);
  std::printf("HTTP client:      %.3f s, ratio %.2f\n", ours, curl / ours);
  std::printf("download service: %.3f s, ratio %.2f (with the copy from the cache)\n", viaCache,
              curl / viaCache);
  std::filesystem::remove_all(root);
  return 0;
}
