#pragma once
// `SetupMain`: the start-up of setup, from its command line to its exit
// code, in this order:
//
//   compatibility values in the registry (errors ignored)
//   program folder and base name, the temporary folder; whether the program
//     runs from a removable medium (`MediaEjected` asks at the end of the run
//     whether that medium is gone)
//   the runtime messages from the language file after kiv.lib's image
//   the command line (switches, trace log, NAME=VALUE overrides); before
//     anything else, an argument setup does not know ends the run with a
//     usage line and kExitUsage
//   "<Vorelant>"; the support folder (support_folder.h)
//   the start-up windows, unless silent or "/update"
//   the error block: the script payload after the program's image (exit
//     13 without one), the setup archive <base>.res unpacked into the
//     support folder (exit 14 when missing, 15 when it cannot be unpacked),
//     the logo reloaded, <base>.msi and .msp copied beside the pages, every
//     page of an enabled "Display Dialog" preloaded, the windows closed, the
//     script run; an error escaping it ends the run with exit 11
//   the clean-up: the support folder removed (not after 13, 14 and 15)
//   the exit code: the script's, or 0 when a second copy gave way
//
// The payload and the language file are read in place in the program and
// library files, never copied to fixed names. Trace lines go to the trace
// log that "/l=" names, from the moment it is known. A checker rejection
// and a script's own program end unwind past SetupMain as
// platform::forms::ProgramEnd (their exit code), leaving the support folder.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::forms {
class Desktop;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

struct ScriptEngineGlobals;
struct StartupState;
class PathLayer;
class FileHelpers;
class RegistryHelpers;
class RuntimeMessages;
class ScriptView;
class WizardPort;
class ArchiveExtraction;
class TraceLog;
class Interpreter;
class TSetupSplash;
class TSetupInit;
struct SetupCommandLine;

/// Everything the start-up reaches, handed in by the program; each must
/// outlive the start-up.
struct StartupParts {
  ScriptEngineGlobals& globals;
  StartupState& startup;
  platform::winpath::FileSystem& files;
  PathLayer& paths;
  FileHelpers& fileHelpers;
  RegistryHelpers& registry;
  RuntimeMessages& messages;
  ScriptView& view;
  platform::forms::Desktop& desktop;
  WizardPort& wizard;
  ArchiveExtraction& archive;
  TraceLog& traceLog;
  Interpreter& interpreter;
};

class SetupStartup {
 public:
  explicit SetupStartup(const StartupParts& parts);
  ~SetupStartup();
  SetupStartup(const SetupStartup&) = delete;
  SetupStartup& operator=(const SetupStartup&) = delete;

  /// `SetupMain`: `arguments` are the command line's arguments after the
  /// program name (code-page text). Returns the process exit code (32
  /// bits). Errors outside the error block (the trace log, the support
  /// folder, the start-up windows) pass on to the caller.
  std::uint32_t SetupMain(const std::vector<std::string>& arguments);

  /// The start-up windows while they are open (tests).
  TSetupSplash* splash() const { return splash_.get(); }
  TSetupInit* startupWindow() const { return init_.get(); }
  /// Runs at each step of the page preload, after the progress bar moved
  /// (tests).
  std::function<void()> onPagePreloaded;
  /// Paints the windows now (a display's refresh): the start-up shows its
  /// windows and moves their progress bar without serving the loop. None
  /// while nothing is drawn.
  std::function<void()> repaint;

 private:
  void writeCompatibilityValues();
  void findFolders();
  void loadLanguageFile();
  /// Whether the start-up windows are shown.
  bool readCommandLine(const SetupCommandLine& line);
  void openStartupWindows(bool shown);
  /// The error block; an exit code when the run ends before the script.
  std::optional<std::uint32_t> prepareAndRunScript();
  std::optional<std::uint32_t> unpackSetupArchive();
  void copyPackageBesidePages(std::string_view extension);
  void preloadPages();
  void closeStartupWindows();
  void repaintWindows();
  void cleanUp();
  /// The error box of an early end (none in silent runs) and its line on
  /// the error output.
  std::uint32_t endEarly(std::uint32_t code, const std::string& box, const std::string& detail);
  void showErrorBox(const std::string& text);
  void trace(std::string_view line);
  void report(std::string_view line);

  StartupParts parts_;
  std::unique_ptr<TSetupSplash> splash_;
  std::unique_ptr<TSetupInit> init_;
};

}  // namespace setup
