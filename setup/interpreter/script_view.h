#pragma once
// What the wizard sees of the running script (WizardScript): the variables,
// the silent flag, the caption, the runtime messages and the current
// language's translations. The interpreter keeps the run-wide settings here
// up to date before every statement.
//
// Main thread only, except the variable calls (any thread).

#include <string>

#include "setup/interpreter/wizard_port.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

class ScriptView : public WizardScript {
 public:
  /// Both must outlive the view.
  ScriptView(ScriptEngineGlobals& globals, const RuntimeMessages& messages)
      : globals_(globals), messages_(messages) {}

  std::string GetVariable(std::string_view name) const override;
  bool VariableDefined(std::string_view name) const override;
  void SetVariable(std::string_view name, std::string_view value,
                   std::string_view context) override;
  void DefineVariable(std::string_view name, std::string_view value,
                      std::string_view context) override;
  std::string ExpandVariables(std::string_view text) const override;
  std::string NormalizePath(std::string_view path) const override;
  bool silentMode() const override;
  bool titleOnly() const override { return titleOnly_; }
  bool automaticProgress() const override { return automaticProgress_; }
  std::string runtimeMessage(std::string_view englishText) const override;
  std::string wizardCaption() const override;
  std::string currentLanguage() const override { return language_; }
  std::optional<std::string> findTranslation(std::string_view pageFile,
                                             std::string_view controlName) const override;

  // ---- Kept by the interpreter ----
  /// The title of captions (`TITLE`) and the hide-maker-name flag.
  void setCaption(std::string title, bool titleOnly);
  void setLanguage(std::string language) { language_ = std::move(language); }
  /// Set by the job runners while a worker runs.
  void setAutomaticProgress(bool on) { automaticProgress_ = on; }

 private:
  ScriptEngineGlobals& globals_;
  const RuntimeMessages& messages_;
  std::string title_;
  bool titleOnly_ = false;
  bool automaticProgress_ = false;
  std::string language_;
};

/// The job-running flag of the dialog runtime (the automatic progress
/// flag), set for the guard's life, also when an error leaves it.
class JobRunningFlag {
 public:
  explicit JobRunningFlag(ScriptView& view) : view_(view) { view_.setAutomaticProgress(true); }
  ~JobRunningFlag() { view_.setAutomaticProgress(false); }
  JobRunningFlag(const JobRunningFlag&) = delete;
  JobRunningFlag& operator=(const JobRunningFlag&) = delete;

 private:
  ScriptView& view_;
};

}  // namespace setup
