#pragma once
// Test bench for the wizard: a desktop over a virtual clock with a scripted
// prompter, a temporary machine whose support folder holds page files made
// from the text forms in testdata/, the script's variables, and a dialog
// runtime over them.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/forms_test_util.h"
#include "platform/text/casefold.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/variables/script_variables.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "tools/pagebuild/page_text.h"

namespace setup::wizard {

/// The script side of a test: real variables, and the run-wide flags and
/// translations as plain fields.
class TestScript : public WizardScript {
 public:
  ScriptVariables variables;
  bool titleOnlyFlag = false;
  bool automatic = false;
  std::string language;
  struct Translation {
    std::string pageFile, control, text;
  };
  std::vector<Translation> translations;

  std::string GetVariable(std::string_view name) const override { return variables.GetVariable(name); }
  bool VariableDefined(std::string_view name) const override { return variables.VariableDefined(name); }
  void SetVariable(std::string_view name, std::string_view value, std::string_view context) override {
    variables.SetVariable(name, value, context);
  }
  void DefineVariable(std::string_view name, std::string_view value, std::string_view context) override {
    variables.DefineVariable(name, value, context);
  }
  std::string ExpandVariables(std::string_view text) const override { return variables.ExpandVariables(text); }
  std::string NormalizePath(std::string_view path) const override { return variables.NormalizePath(path); }
  bool silentMode() const override { return variables.silentMode(); }
  bool titleOnly() const override { return titleOnlyFlag; }
  bool automaticProgress() const override { return automatic; }
  std::string runtimeMessage(std::string_view englishText) const override { return std::string(englishText); }
  std::string wizardCaption() const override { return "Acme - Vorelant Wizard"; }
  std::string currentLanguage() const override { return language; }
  std::optional<std::string> findTranslation(std::string_view pageFile,
                                             std::string_view controlName) const override {
    for (const Translation& t : translations) {
      if (platform::text::equalsNoCaseAscii(t.pageFile, pageFile) &&
          platform::text::equalsNoCaseAscii(t.control, controlName)) {
        return t.text;
      }
    }
    return std::nullopt;
  }
};

/// The text form of a sample page in testdata/.
inline std::string sampleText(const std::string& name) {
  std::ifstream in(std::string(WIZARD_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct WizardBench {
  /// Windows path of the support folder.
  static constexpr const char* kSupport = "C:\\Temp\\kiv1\\";

  platform::winpath::TempMachine machine;
  platform::forms::FormsBench forms;
  TestScript script;
  PageTextTable texts{script};
  std::vector<std::string> traces;
  DialogRuntime runtime{forms.desktop, machine.fs(), script, texts,
                        [this](const std::string& line) { traces.push_back(line); }};

  WizardBench() {
    machine.mkdir("drive_c/Temp/kiv1");
    forms.desktop.setModalCeilingMs(60'000);
    runtime.InitDialogRuntime(kSupport);
  }

  /// Writes a page file and its rules into the support folder.
  void putPage(const std::string& name, const std::string& pageText, const std::string& rules) {
    machine.put("drive_c/Temp/kiv1/" + name + ".dfm", tools::pagebuild::buildPageFile(pageText));
    machine.put("drive_c/Temp/kiv1/" + name + ".dfm.kivf", rules);
  }
  /// A sample page of testdata/ (NAME.txt and NAME.dfm.kivf).
  void putSample(const std::string& name) {
    putPage(name, sampleText(name + ".txt"), sampleText(name + ".dfm.kivf"));
  }
  TPoolTemplate& preload(const std::string& key, const std::string& name) {
    runtime.PreloadWizardDialog(key, std::string(kSupport) + name + ".dfm");
    return *runtime.FindWizardDialog(key);
  }
  /// Runs `action` on the loop once a show is over and waits: 10 ms of
  /// virtual time later (the user's reaction).
  void whenShown(std::function<void()> action) {
    auto timer = std::make_unique<platform::loop::Timer>(forms.loop, nullptr, 10, true);
    platform::loop::Timer* self = timer.get();
    timer->setHandler([self, action] {
      self->setEnabled(false);
      action();
    });
    users.push_back(std::move(timer));
  }
  std::vector<std::unique_ptr<platform::loop::Timer>> users;
};

}  // namespace setup::wizard
