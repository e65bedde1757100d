#pragma once
// A machine with shortcuts for the pinning tests: the temporary machine,
// the run's file helpers, a registry with the user's AppData, the language
// files of the shell library, and a shell whose verbs per item are
// scripted and whose invocations are logged.

#include <map>
#include <string>
#include <vector>

#include "setup/engines/shell/pin_verbs.h"
#include "setup/engines/shell/shell_items.h"
#include "setup/engines/shell/shortcut_store.h"
#include "setup/engines/shell/stored_shortcut_pinning.h"
#include "setup/engines/system/engines_test_util.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_calls.h"
#include "setup/system/path_layer.h"

namespace setup {

/// Verbs per item ("folder\name"), scripted; DoIt is logged as
/// "<item>: <verb>". An item without a script has no verbs.
class ScriptedShell : public ShellItems {
 public:
  std::vector<std::string> Verbs(std::string_view folder, std::string_view name) override {
    return verbs[std::string(folder) + "\\" + std::string(name)];
  }
  void DoIt(std::string_view folder, std::string_view name, std::size_t index) override {
    std::string item = std::string(folder) + "\\" + std::string(name);
    invoked.push_back(item + ": " + verbs[item].at(index));
  }
  std::map<std::string, std::vector<std::string>> verbs;
  std::vector<std::string> invoked;
};

inline constexpr const char* kTestAppData = "C:\\Users\\Me\\AppData\\Roaming";
inline constexpr const char* kTestQuickLaunch =
    "C:\\Users\\Me\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\";

struct PinningMachine : EngineMachine {
  PinningMachine() {
    registryHelpers.RegPutString(platform::registry::HKEY_CURRENT_USER,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell "
                                 "Folders",
                                 "AppData", kTestAppData);
    machine.put("drive_c/Windows/System32/en-US/shell32.dll.mui",
                "5381=Pin to Start Men&u\r\n5382=Unpin from Start Men&u\r\n"
                "5386=Pin to tas&kbar\r\n5387=Unpin from tas&kbar\r\n");
    machine.put("drive_c/Windows/System32/de-DE/shell32.dll.mui",
                "5381=An \"Start\" anheften\r\n5386=An Tas&kleiste anheften\r\n"
                "5387=Von Tas&kleiste l\xF6sen\r\n");
  }
  /// A link file at that Windows path, made with its folders.
  void link(const std::string& path, const std::string& target = "C:\\KR\\kr.exe") {
    ShellLink l;
    l.target = target;
    std::string host = "drive_c/" + path.substr(3);
    for (char& c : host)
      if (c == '\\') c = '/';
    machine.put(host, formatShellLink(l));
  }
  void setVersion(std::uint32_t major, std::uint32_t minor) {
    facts.majorVersion = major;
    facts.minorVersion = minor;
    rebuild();
  }
  void rebuild() {
    verbs = std::make_unique<PinVerbs>(fileHelpers, texts, facts);
    pinning = std::make_unique<StoredShortcutPinning>(
        StoredShortcutPinning::Parts{store, fileHelpers, registryHelpers, *verbs, shell, facts,
                                     [this](std::string_view line) { trace.emplace_back(line); }});
  }

  HostPathCalls calls{machine.fs(), facts, {}};
  PathLayer paths{calls, facts};
  FileHelpers fileHelpers{machine.fs(), paths};
  FileResourceTexts texts{machine.fs()};
  ShortcutStore store{machine.fs()};
  ScriptedShell shell;
  std::unique_ptr<PinVerbs> verbs;
  std::unique_ptr<StoredShortcutPinning> pinning;
  std::vector<std::string> trace;
};

}  // namespace setup
