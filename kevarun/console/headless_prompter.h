#pragma once
// The operator of a run without a screen.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "kevarun/basic/error_trap.h"
#include "platform/forms/prompter.h"

namespace kevarun {

/// The headless operator: every message box is answered with its default
/// button (what Enter would pick: OK for a notice, No for the exit
/// question), unless the operator answers it through the control channel;
/// the box with its answer is written to `log` (UTF-8) and to the trace sink
/// once one is set. Choosers are cancelled.
class HeadlessPrompter final : public platform::forms::Prompter {
 public:
  /// `log` must outlive the prompter.
  explicit HeadlessPrompter(std::ostream& log) : log_(log) {}
  /// Where the boxes also go (the instance's trace file); empty: nowhere.
  void setTrace(TraceSink trace) { trace_ = std::move(trace); }
  /// Asked first for every box: the operator's answer through the control
  /// channel, or none, and the default button answers. Unset: none.
  using OperatorAnswer = std::function<std::optional<platform::forms::Answer>(
      const platform::forms::MessageBoxRequest&)>;
  void setOperator(OperatorAnswer answer) { operator_ = std::move(answer); }

  platform::forms::Answer messageBox(const platform::forms::MessageBoxRequest& box) override;
  std::optional<std::string> chooseFileToOpen(
      const platform::forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFileToSave(
      const platform::forms::FileChooserRequest& request) override;
  std::optional<std::string> chooseFolder(
      const platform::forms::FolderChooserRequest& request) override;

 private:
  void note(const std::string& text, const char* how = kAnsweredByDefault);
  static constexpr const char* kAnsweredByDefault = "risposta automatica";

  std::ostream& log_;
  TraceSink trace_;
  OperatorAnswer operator_;
};

}  // namespace kevarun
