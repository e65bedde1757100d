#pragma once
// The operator of a run without a screen.

#include <iosfwd>
#include <optional>
#include <string>

#include "kevarun/basic/error_trap.h"
#include "platform/forms/prompter.h"

namespace kevarun {

/// The headless operator: every message box is answered with its default
/// button (what Enter would pick: OK for a notice, No for the exit
/// question), and the box with its answer is written to `log` (UTF-8) and to
/// the trace sink once one is set. Choosers are cancelled.
class HeadlessPrompter final : public platform::forms::Prompter {
 public:
  /// `log` must outlive the prompter.
  explicit HeadlessPrompter(std::ostream& log) : log_(log) {}
  /// Where the boxes also go (the instance's trace file); empty: nowhere.
  void setTrace(TraceSink trace) { trace_ = std::move(trace); }

  platform::forms::Answer messageBox(const platform::forms::MessageBoxRequest& box) override;
  std::optional<std::string> chooseFileToOpen(
      const platform::forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFileToSave(
      const platform::forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFolder(
      const platform::forms::FolderChooserRequest& request) override;

 private:
  void note(const std::string& text);

  std::ostream& log_;
  TraceSink trace_;
};

}  // namespace kevarun
