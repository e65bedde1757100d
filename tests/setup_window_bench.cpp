// The built `setup` with its windows, run by hand (never by CTest) on an X
// server with XTEST (xvfb-run -a build/tests/setup_window_bench [RUNS]):
//   - the time from its start to its first page on the screen (the page's
//     window viewable), and
//   - the peak memory (resident set) of a run through six pages, each
//     answered Next with the mouse.
// Prints each run and the median.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/setup_program_util.h"
#include "tests/x_input.h"
#include "tools/pagebuild/page_text.h"

namespace {

namespace fs = std::filesystem;

/// Page `n` of six: a caption of its own, a text and Next.
std::string page(int n) {
  return "object Page" + std::to_string(n) +
         ": TForm\n"
         "  BorderStyle = bsDialog\n"
         "  Caption = 'Step " +
         std::to_string(n) +
         "'\n"
         "  ClientHeight = 360\n  ClientWidth = 497\n  Position = poScreenCenter\n"
         "  object Label1: TLabel\n    Left = 16\n    Top = 12\n    Width = 460\n"
         "    Height = 40\n    Caption = 'This is step " +
         std::to_string(n) +
         " of the sample wizard.'\n  end\n"
         "  object Memo1: TMemo\n    Left = 16\n    Top = 60\n    Width = 465\n"
         "    Height = 200\n    Lines.Strings = (\n      'one'\n      'two')\n  end\n"
         "  object Button1: TButton\n    Left = 322\n    Top = 325\n    Width = 75\n"
         "    Height = 25\n    Caption = '&Next >'\n    Default = True\n    Tag = 1\n  end\n"
         "end\n";
}

struct Run {
  double firstPageMs = 0;
  long peakKb = 0;
  int status = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  x_input::Session x;
  if (std::string why = x.whyNot(); !why.empty()) {
    std::fprintf(stderr, "setup_window_bench: %s\n", why.c_str());
    return 1;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("setup_window_bench_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path program = dir / "setup" / "setup";
  fs::create_directories(program.parent_path());
  std::string script = "title Bench\n";
  std::vector<kiv::testing::ArchiveItem> archive;
  for (int n = 1; n <= 6; ++n) {
    const std::string name = "Step" + std::to_string(n);
    script += "statement Display Dialog\nparam " + name + "\nparam R" + std::to_string(n) +
              "\nparam TRUE\nparam\nparam\nparam\n";
    archive.push_back(kiv::testing::file(name + ".dfm", tools::pagebuild::buildPageFile(page(n))));
    archive.push_back(kiv::testing::file(name + ".dfm.kivf", ""));
  }
  script += "statement Terminate with Exit Code\nparam 7\n";
  setup_e2e::writeDescribedSetup(program, script);
  setup_e2e::putArchiveBeside(program, archive);

  std::vector<Run> results;
  for (int r = 0; r < runs; ++r) {
    const fs::path root = dir / ("root" + std::to_string(r));
    fs::create_directories(root);
    std::ofstream(root / "osfacts.ini") << "UserName=Tester\r\nScreenWidth=" << x.screenWidth()
                                        << "\r\nScreenHeight=" << x.screenHeight() << "\r\n";
    Run run;
    const auto start = std::chrono::steady_clock::now();
    setup_e2e::StartedSetup started = setup_e2e::startSetupProgram(
        program.string(), {}, root, dir, /*environment=*/{}, /*onTerminal=*/false);
    if (started.pid < 0) return 1;
    for (int n = 1; n <= 6; ++n) {
      const std::string title = "Step " + std::to_string(n) + " - Vorelant Wizard";
      // The first page is timed as soon as it is viewable; each page is
      // clicked once it stays in its place.
      if (n == 1) {
        while (!x.find([&](const std::string& t) { return t == title; }) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        }
        run.firstPageMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
      }
      auto window = x.waitFor([&](const std::string& t) { return t == title; });
      if (!window) break;
      x.click(*window, 322 + 37, 325 + 12);
    }
    ::close(started.input);
    int status = 0;
    rusage usage{};
    ::wait4(started.pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    std::printf("run %d: first page after %.1f ms, peak memory %ld KiB, exit code %d\n", r + 1,
                run.firstPageMs, run.peakKb, run.status);
    results.push_back(run);
  }
  auto median = [&](auto field) {
    std::vector<double> values;
    for (const Run& run : results) values.push_back(static_cast<double>(field(run)));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf("median of %d runs: first page after %.1f ms, peak memory of six pages %.0f KiB\n",
              runs, median([](const Run& run) { return run.firstPageMs; }),
              median([](const Run& run) { return run.peakKb; }));
  fs::remove_all(dir);
  return 0;
}
