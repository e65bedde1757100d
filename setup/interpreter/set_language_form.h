#pragma once
// `TSetLanguage`: the dialog in which the user picks the language of the
// installation. The interpreter creates it, fills LangCombo with the
// languages of the script's translation files, selects one and shows it
// modally; result 1 takes the selected language, result 2 ends the script.

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

/// Main thread only. The desktop and the messages must outlive the dialog.
class TSetLanguage : public platform::forms::Form {
 public:
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  TSetLanguage(platform::forms::Desktop& desktop, const RuntimeMessages& messages);

  /// `FormCreate`: the icon of the system's generation: Image1 on Windows XP
  /// (5.1) and later, Image2 before; never both.
  void FormCreate();
  /// `FormShow`: caption and texts from the runtime messages 89, 90, 38, 39.
  void FormShow();

  /// The question above the list.
  platform::forms::Label& Label1 = add<platform::forms::Label>("Label1");
  /// The icon shown on Windows XP and later.
  platform::forms::PictureBox& Image1 = add<platform::forms::PictureBox>("Image1");
  /// The icon shown on older systems.
  platform::forms::PictureBox& Image2 = add<platform::forms::PictureBox>("Image2");
  platform::forms::ComboBox& LangCombo = add<platform::forms::ComboBox>("LangCombo");
  /// OK: the default button, result 1.
  platform::forms::CommandButton& BitBtn1 = add<platform::forms::CommandButton>("BitBtn1");
  /// Cancel: the cancel button, result 2.
  platform::forms::CommandButton& BitBtn2 = add<platform::forms::CommandButton>("BitBtn2");

 protected:
  void design() override;

 private:
  const RuntimeMessages& messages_;
};

}  // namespace setup
