// How fast setup unpacks a 7z archive through kiv.lib, beside `bsdtar -xf`
// on the same archive in the same run. Built with the rest, run by hand,
// never by CTest:
//
//   extract_bench [MEGABYTES [ROUNDS]]      (default 200 MB, 3 rounds)
//   extract_bench --empty FILES [ROUNDS]    (FILES empty files, folders of 1,000)
//   extract_bench --archive PATH [ROUNDS]   (an archive of one's own, such as
//                                            the kevarun setup's setup.res)
//
// It makes a folder of mixed files (text, random data that does not
// compress, long runs that compress well, in a few folders) in its own
// temporary folder, packs it into a 7z archive (LZMA, level 1, so that
// packing takes seconds, not minutes), or packs the empty files, or takes
// the archive given, and then, round after round and in turn, extracts it
// with SevenZipWrap::ExtractArchiveFiles (the listing and the extraction,
// as start-up does) and with bsdtar into empty folders. It
// prints each time, the median of each, and bsdtar's time over ours: 1.0
// means as fast as bsdtar, above 1 faster. A third row extracts through the
// job of "Extract 7Zip Archive" (TDirectExtractMedia on its thread, the
// progress reported to the script variables and the waiting loop woken at
// every step), as a script does.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"
#include "platform/machine/os_facts.h"
#include "platform/winpath/host_file_system.h"
#include "setup/engines/jobs/job_protocol.h"
#include "setup/engines/media/sevenzip_wrap.h"
#include "setup/engines/programs/program_jobs.h"
#include "setup/kivlib/test_archives.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMegabyte = 1024 * 1024;

/// Files of three kinds, a third of the bytes each, in a few folders.
std::vector<kiv::testing::ArchiveItem> mixedFiles(std::size_t totalBytes) {
  std::mt19937_64 random(20240601);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    for (std::size_t n = 2 + random() % 8; n > 0; --n)
      word += static_cast<char>('a' + random() % 26);
    words.push_back(word);
  }
  std::vector<kiv::testing::ArchiveItem> items;
  const std::size_t third = totalBytes / 3;
  for (std::size_t done = 0, i = 0; done < third; ++i) {  // text, 10 to 60 KB a file
    std::string text;
    std::size_t size = 10000 + random() % 50000;
    while (text.size() < size)
      text += words[random() % words.size()] + (random() % 12 ? " " : "\r\n");
    done += text.size();
    items.push_back(kiv::testing::file(
        "docs/part" + std::to_string(i % 7) + "/text" + std::to_string(i) + ".txt",
        std::move(text)));
  }
  for (std::size_t done = 0, i = 0; done < third; ++i) {  // random data, 3 MB a file
    std::string bytes(std::min<std::size_t>(3 * kMegabyte, third - done), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    done += bytes.size();
    items.push_back(kiv::testing::file("bin/blob" + std::to_string(i) + ".bin", std::move(bytes)));
  }
  for (std::size_t done = 0, i = 0; done < third; ++i) {  // runs and patterns, 5 MB a file
    std::string bytes;
    std::size_t size = std::min<std::size_t>(5 * kMegabyte, third - done);
    while (bytes.size() < size)
      bytes += std::string(4096, '\0') + "record " + std::to_string(bytes.size());
    bytes.resize(size);
    done += bytes.size();
    items.push_back(
        kiv::testing::file("data/table" + std::to_string(i) + ".dat", std::move(bytes)));
  }
  return items;
}

/// `count` empty files, 1,000 to a folder.
std::vector<kiv::testing::ArchiveItem> emptyFiles(std::size_t count) {
  std::vector<kiv::testing::ArchiveItem> items;
  for (std::size_t i = 0; i < count; ++i)
    items.push_back(kiv::testing::file(
        "empty/f" + std::to_string(i / 1000) + "/e" + std::to_string(i) + ".txt", ""));
  return items;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// bsdtar -xf ARCHIVE -C FOLDER; its wall time, or -1 when it failed.
double timeBsdtar(const fs::path& archive, const fs::path& folder) {
  fs::create_directories(folder);
  std::string archiveText = archive.string(), folderText = folder.string();
  const char* argv[] = {"bsdtar", "-xf", archiveText.c_str(), "-C", folderText.c_str(), nullptr};
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto took = Clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(took) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool empty = mode == "--empty", given = mode == "--archive";
  const int first = empty || given ? 2 : 1;  // the first number's argument
  if ((empty || given) && argc <= first) {
    std::printf(
        "usage: extract_bench [MEGABYTES [ROUNDS]] | --empty FILES [ROUNDS] | "
        "--archive PATH [ROUNDS]\n");
    return 1;
  }
  std::size_t megabytes = !given && argc > first ? std::stoul(argv[first]) : 200;
  int rounds = argc > first + 1 ? std::stoi(argv[first + 1]) : 3;
  char folderTemplate[] = "/tmp/extract_bench_XXXXXX";
  if (!::mkdtemp(folderTemplate)) return 1;
  const fs::path dir = folderTemplate;
  fs::path archive = dir / "setup.res";

  auto packStart = Clock::now();
  if (given) {
    archive = fs::absolute(argv[first]);
  } else if (empty) {
    std::printf("packing %zu empty files into %s ...\n", megabytes, archive.c_str());
    kiv::testing::write7z(archive.string(), emptyFiles(megabytes));
  } else {
    std::printf("packing %zu MB of mixed files into %s ...\n", megabytes, archive.c_str());
    kiv::testing::write7z(archive.string(), mixedFiles(megabytes * kMegabyte),
                          "7zip:compression=lzma1,7zip:compression-level=1");
  }
  const double archiveMegabytes = static_cast<double>(fs::file_size(archive)) / kMegabyte;
  std::printf("%s in %.1f s: %.1f MB\n", given ? "took" : "packed",
              seconds(Clock::now() - packStart), archiveMegabytes);
  if (given || empty) megabytes = 0;  // no rate: the files' bytes are not known here

  platform::machine::OsFacts facts;
  platform::winpath::HostFileSystem files(dir.string());
  setup::HostPathCalls calls(files, facts, {});
  setup::PathLayer paths(calls, facts);
  setup::SevenZipWrap wrap(files, paths);

  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  setup::ScriptVariables variables;
  setup::LoopJobPump pump(loop, variables);
  setup::JobProtocol protocol(loop, variables, pump);
  setup::RegistryViewMask viewMask;
  setup::Wow64 wow64(facts, viewMask);
  setup::RuntimeMessages messages;

  std::vector<double> ours, jobs, theirs;
  for (int round = 0; round < rounds; ++round) {
    fs::path viaJob = dir / ("job" + std::to_string(round));
    setup::DirectExtraction extraction;
    extraction.archive = archive.string();
    extraction.destination = viaJob.string() + "/";
    auto jobStart = Clock::now();
    setup::JobOutputs out = protocol.run(std::make_shared<setup::TDirectExtractMedia>(
        protocol, wrap, files, wow64, messages, extraction));
    double jobTook = seconds(Clock::now() - jobStart);
    fs::remove_all(viaJob);
    if (!out.success) {
      std::printf("the extraction job failed: %s\n", out.errorText.c_str());
      fs::remove_all(dir);
      return 1;
    }
    jobs.push_back(jobTook);

    fs::path mine = dir / ("kiv" + std::to_string(round));
    setup::ExtractRequest request;
    request.archive = archive.string();
    request.destination = mine.string() + "/";
    auto start = Clock::now();
    setup::ArchiveResult result = wrap.ExtractArchiveFiles(request);
    double took = seconds(Clock::now() - start);
    if (!result.ok) {
      std::printf("kiv.lib failed: %s\n", result.errorText.c_str());
      fs::remove_all(dir);
      return 1;
    }
    fs::remove_all(mine);
    double bsdtar = timeBsdtar(archive, dir / ("bsdtar" + std::to_string(round)));
    fs::remove_all(dir / ("bsdtar" + std::to_string(round)));
    if (bsdtar < 0) {
      std::printf("bsdtar failed\n");
      fs::remove_all(dir);
      return 1;
    }
    std::printf("round %d: kiv.lib %.3f s, job %.3f s, bsdtar %.3f s\n", round + 1, took, jobTook,
                bsdtar);
    ours.push_back(took);
    theirs.push_back(bsdtar);
  }
  double ourMedian = median(ours), theirMedian = median(theirs);
  std::printf("median: kiv.lib %.3f s (%.1f MB/s), bsdtar %.3f s (%.1f MB/s)\n", ourMedian,
              static_cast<double>(megabytes) / ourMedian, theirMedian,
              static_cast<double>(megabytes) / theirMedian);
  std::printf("ratio bsdtar / kiv.lib: %.3f (goal: 0.95 or better)\n", theirMedian / ourMedian);
  double jobMedian = median(jobs);
  std::printf("median: Extract 7Zip Archive job %.3f s (%.1f MB/s)\n", jobMedian,
              static_cast<double>(megabytes) / jobMedian);
  std::printf("ratio bsdtar / job: %.3f (goal: 0.9 or better)\n", theirMedian / jobMedian);
  fs::remove_all(dir);
  return 0;
}
