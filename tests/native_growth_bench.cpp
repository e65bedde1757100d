// Whether a file's cost on the native engine grows with its folder's size:
// the built `setup` installs FILES small files (default 10,000) all in one
// folder, and the same number in folders of 100, and removes them again by
// the cached setup, the two layouts taking turns each round in fresh machine
// roots. Run by hand, never by CTest:
//
//   native_growth_bench [FILES [ROUNDS]]      (default 10000 files, 3 rounds)
//
// It prints each time and the medians (less a run of a setup whose script
// does nothing), and the ratios of one folder's time over the many
// folders': 1.0 means a folder's size costs nothing.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/native_bench_util.h"

namespace {

using namespace native_bench;

/// One layout's setups and times.
struct Layout {
  const char* name;
  BenchSetups setups;
  std::vector<double> install, removal;
};

}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  char tmpl[] = "/tmp/native_growth_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  Layout layouts[] = {{"one folder", writeSetups(dir / "one", files, files), {}, {}},
                      {"folders of 100", writeSetups(dir / "many", files, 100), {}, {}}};
  std::vector<double> empty;
  int failed = 0;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (Layout& layout : layouts) {
      fs::path root = dir / "root";
      makeRoot(root);
      layout.install.push_back(timeSetup(layout.setups.install, {}, root, dir / "install", 40));
      std::size_t installed = filesBelow(root / "drive_c" / "Bench");
      layout.removal.push_back(timeSetup(
          root / layout.setups.cached, {"REMOVE=TRUE", "MODIFY=FALSE"}, root, dir / "removal", 40));
      bool removed = !fs::exists(root / "drive_c" / "Bench");
      empty.push_back(timeSetup(layout.setups.empty, {}, root, dir / "empty", 0));
      fs::remove_all(root);
      if (layout.install.back() < 0 || layout.removal.back() < 0 || empty.back() < 0 ||
          installed != static_cast<std::size_t>(files) || !removed)
        failed = 1;
      std::printf("round %d, %s: install %.3f s (%zu files), removal %.3f s%s\n", round + 1,
                  layout.name, layout.install.back(), installed, layout.removal.back(),
                  removed ? "" : " (files left)");
    }
  }
  if (!failed) {
    const double base = median(empty);
    double in[2], out[2];
    for (int i = 0; i < 2; ++i) {
      in[i] = median(layouts[i].install) - base;
      out[i] = median(layouts[i].removal) - base;
      std::printf("median, %s: install %.3f s, removal %.3f s (less an empty run %.3f s)\n",
                  layouts[i].name, in[i], out[i], base);
    }
    std::printf("one folder over folders of 100: install %.2f, removal %.2f\n", in[0] / in[1],
                out[0] / out[1]);
  }
  fs::remove_all(dir);
  return failed ? 2 : 0;
}
