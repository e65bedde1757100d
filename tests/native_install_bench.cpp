// How fast the built `setup` installs and removes many small files on the
// native engine, beside `cp -a` and `rm -r` of the same tree. Built with the
// rest, run by hand, never by CTest:
//
//   native_install_bench [FILES [ROUNDS [PER_FOLDER]]]
//                      (default 10000 files, 3 rounds, 1000 files a folder)
//
// It makes the files (folders of PER_FOLDER files of about 16 bytes) in the data
// folder of a setup whose script installs them all with one "Install Files"
// on the native engine and registers the product ("Apply Changes"). Each
// round, in a fresh machine root: a silent install, the removal by the
// cached setup (REMOVE=TRUE, the uninstall entry's command: the undo log
// replayed), a run of a setup whose script does nothing (the start and end
// that both runs hold), then `cp -a` of the data folder into the root and
// `rm -r` of the copy. The install, a first run in its root, is measured
// against a first run of the empty setup in a fresh root of its own (a
// first run also lays out the machine and its registry), the removal
// against the later empty run. It prints each time, the medians, and the
// ratios (setup's time, less the empty run's, over the tool's): 1.0 means
// as fast.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/native_bench_util.h"

int main(int argc, char** argv) {
  using namespace native_bench;
  int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  int perFolder = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
  char tmpl[] = "/tmp/native_install_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path dir = tmpl;
  const BenchSetups setups = writeSetups(dir, files, perFolder);

  std::vector<double> install, removal, firstEmpty, empty, copy, remove;
  int failed = 0;
  for (int round = 0; round < rounds && !failed; ++round) {
    fs::path root = dir / ("root" + std::to_string(round));
    fs::path first = dir / ("first" + std::to_string(round));
    makeRoot(first);
    firstEmpty.push_back(timeSetup(setups.empty, {}, first, dir / "first", 0));
    fs::remove_all(first);
    makeRoot(root);
    install.push_back(timeSetup(setups.install, {}, root, dir / "install", 40));
    std::size_t installed = filesBelow(root / "drive_c" / "Bench");
    removal.push_back(timeSetup(root / setups.cached, {"REMOVE=TRUE", "MODIFY=FALSE"}, root,
                                dir / "removal", 40));
    bool removed = !fs::exists(root / "drive_c" / "Bench");
    empty.push_back(timeSetup(setups.empty, {}, root, dir / "empty", 0));
    copy.push_back(
        timeTool({"cp", "-a", setups.data.string(), (root / "drive_c" / "Copy").string()}));
    remove.push_back(timeTool({"rm", "-r", (root / "drive_c" / "Copy").string()}));
    fs::remove_all(root);
    for (double t : {install.back(), removal.back(), firstEmpty.back(), empty.back(), copy.back(),
                     remove.back()})
      if (t < 0) failed = 1;
    if (installed != static_cast<std::size_t>(files) || !removed) failed = 1;
    std::printf(
        "round %d: install %.3f s (%zu files), removal %.3f s%s, an empty run %.3f s (the first "
        "in a root %.3f s); cp -a %.3f s, rm -r %.3f s\n",
        round + 1, install.back(), installed, removal.back(), removed ? "" : " (files left)",
        empty.back(), firstEmpty.back(), copy.back(), remove.back());
  }
  if (!failed) {
    double firstBase = median(firstEmpty), base = median(empty);
    double in = median(install), out = median(removal);
    double cp = median(copy), rm = median(remove);
    std::printf(
        "median: install %.3f s (less an empty first run %.3f s), cp -a %.3f s: ratio %.1f (%.1f "
        "whole)\n"
        "        removal %.3f s (less an empty run %.3f s), rm -r %.3f s: ratio %.1f (%.1f "
        "whole)\n",
        in, in - firstBase, cp, (in - firstBase) / cp, in / cp, out, out - base, rm,
        (out - base) / rm,
        out / rm);
  }
  fs::remove_all(dir);
  return failed ? 2 : 0;
}
