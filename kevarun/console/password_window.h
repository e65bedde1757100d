#pragma once
// `Pwd`: the small window in which the service staff type the access code
// of the diagnostic view. It takes at most six characters, shows "*" for
// each, and hands the text over when "OK" is pressed.

#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace kevarun {

/// Loop thread only. The desktop and the code's text must outlive the window.
class PasswordWindow : public platform::forms::Form {
 public:
  /// The longest code.
  static constexpr int kMaxCodeLength = 6;

  /// `PasswordDiagnostica` receives the typed text at "OK".
  PasswordWindow(platform::forms::Desktop& desktop, std::string& PasswordDiagnostica);

  /// "OK": the text becomes `PasswordDiagnostica`; the window is unloaded.
  void Command1_Click();

  platform::forms::TextBox& Text1 = add<platform::forms::TextBox>("Text1");  // the code
  platform::forms::CommandButton& Command1 =
      add<platform::forms::CommandButton>("Command1");  // "OK"

 protected:
  void design() override;

 private:
  std::string& PasswordDiagnostica_;
};

}  // namespace kevarun
