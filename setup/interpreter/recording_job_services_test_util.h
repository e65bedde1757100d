#pragma once
// A recording fake of the statements' worker jobs and of the services,
// processes and windows of the machine (one fake, so the calls keep their
// order). Each call is noted as
// a line ("RunApp [C:\App\a.exe] [/x] shown wait in C:\App\"...); answers
// are plain fields. A password is noted only as set or not.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/casefold.h"
#include "setup/interpreter/process_services.h"
#include "setup/interpreter/statement_jobs.h"

namespace setup {

class RecordingJobServices : public StatementJobs, public ProcessServices {
 public:
  std::vector<std::string> calls;

  // ---- Answers of the jobs ----
  std::int32_t exitCode = 0;
  /// Nothing: the light setup cannot be built.
  std::optional<std::int32_t> lightSetupCode = 0;
  ExtractionOutcome extraction{true, ""};
  std::vector<std::string> found;
  /// Runs inside each wait, after the first turn (a user who cancels).
  std::function<void()> whileWaiting;
  /// The folder that is current while a job runs (the test's reader).
  std::function<std::string()> currentFolder;
  /// What the last "Run Program As" was handed as password.
  SecretText lastPassword;

  // ---- Answers of the machine ----
  std::map<std::string, int> serviceStates;  // "machine|service"
  std::vector<std::string> processes;        // executable names, in snapshot order
  /// Names that a TerminateProcessById does not end.
  std::set<std::string> stubborn;
  bool terminateStarts = true;
  /// Titles of the top-level windows; a window closes at the n-th close
  /// request when `closesAfter` says n (never when absent).
  std::vector<std::string> windowTitles;
  std::map<std::string, int> closesAfter;

  void note(std::string line) { calls.push_back(std::move(line)); }

  std::int32_t RunApp(const ProgramRun& run, const BeforeTurn& beforeTurn) override {
    note("RunApp [" + run.program + "] [" + run.parameters + "]" +
         (run.hidden ? " hidden" : " shown") + (run.wait ? " wait" : "") + folderNote());
    waitTurns(beforeTurn);
    return exitCode;
  }
  std::int32_t RunAs(const ProgramRunAs& run, const BeforeTurn& beforeTurn) override {
    lastPassword = run.password;
    note("RunAs [" + run.program + "] [" + run.parameters + "] folder [" + run.folder + "] mode " +
         std::to_string(run.showMode) + " user [" + run.domain + "\\" + run.user + "] password " +
         (run.password.empty() ? "none" : "set") + " environment [" + run.environment + "]" +
         (run.wait ? " wait" : "") + folderNote());
    waitTurns(beforeTurn);
    return exitCode;
  }
  std::optional<std::int32_t> RunLightSetup(const LightSetupRun& run,
                                            const BeforeTurn& beforeTurn) override {
    note("RunLightSetup [" + run.dataFile + "] from [" + run.programPath + "] [" +
         run.programFolder + "] [" + run.parameters + "]" + (run.wait ? " wait" : "") +
         folderNote());
    if (lightSetupCode) waitTurns(beforeTurn);
    return lightSetupCode;
  }
  ExtractionOutcome DirectExtract(const DirectExtraction& e) override {
    note("DirectExtract [" + e.archive + "] to [" + e.destination + "] password " +
         (e.password.empty() ? "none" : "[" + e.password.reveal() + "]") +
         (e.overwrite ? " overwrite" : " keep") + (e.keepFolders ? " folders" : " flat") +
         " page " + std::to_string(e.page));
    waitTurns({});
    return extraction;
  }
  std::vector<std::string> FindAllFiles(std::string_view maskPath, bool recursive,
                                        bool folders) override {
    note("FindAllFiles [" + std::string(maskPath) + "]" + (recursive ? " recursive" : "") +
         (folders ? " folders" : ""));
    waitTurns({});
    return found;
  }

  int GetServiceStateCode(std::string_view machine, std::string_view service) override {
    auto it = serviceStates.find(std::string(machine) + "|" + std::string(service));
    return it == serviceStates.end() ? -1 : it->second;
  }
  std::uint32_t FindProcessIdByName(std::string_view exeName) override {
    for (std::size_t i = 0; i < processes.size(); ++i)
      if (platform::text::equalsNoCaseAscii(processes[i], exeName))
        return static_cast<std::uint32_t>(100 + i);
    return 0;
  }
  bool IsProcessRunning(std::string_view exeName) override {
    return FindProcessIdByName(exeName) != 0;
  }
  bool EnablePrivilege(std::string_view privilege, bool enable) override {
    note("EnablePrivilege " + std::string(privilege) + (enable ? " on" : " off"));
    return true;
  }
  bool TerminateProcessById(std::uint32_t id, std::uint32_t code) override {
    note("TerminateProcessById " + std::to_string(id) + " " + std::to_string(code));
    if (!terminateStarts || id < 100 || id - 100 >= processes.size()) return false;
    if (!stubborn.contains(processes[id - 100])) processes.erase(processes.begin() + (id - 100));
    return true;
  }
  bool FindTopWindow(std::string_view classPart, std::string_view titlePart, bool close) override {
    note("FindTopWindow [" + std::string(classPart) + "] [" + std::string(titlePart) + "]" +
         (close ? " close" : ""));
    if (classPart.empty() && titlePart.empty()) return false;
    for (std::size_t i = 0; i < windowTitles.size(); ++i) {
      if (windowTitles[i].find(titlePart) == std::string::npos) continue;
      if (close) {
        note("close " + windowTitles[i]);
        auto it = closesAfter.find(windowTitles[i]);
        if (it != closesAfter.end() && --it->second == 0)
          windowTitles.erase(windowTitles.begin() + static_cast<std::ptrdiff_t>(i));
      }
      return true;
    }
    return false;
  }

 private:
  std::string folderNote() const {
    return currentFolder ? " in " + currentFolder() : std::string();
  }
  /// Two turns of a wait: the progress report before each, the user in
  /// between.
  void waitTurns(const BeforeTurn& beforeTurn) {
    if (beforeTurn) beforeTurn();
    if (whileWaiting) whileWaiting();
    if (beforeTurn) beforeTurn();
  }
};

}  // namespace setup
