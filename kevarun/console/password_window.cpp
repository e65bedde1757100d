/*
 * Takes a typed code of limited length, masked on screen, and copies it into the caller's string
 * when OK is pressed, then unloads the window.
 */
#include "kevarun/console/password_window.h"

namespace kevarun {

PasswordWindow::PasswordWindow(platform::forms::Desktop& desktop, std::string& PasswordDiagnostica)
    : Form(desktop, "Pwd"), PasswordDiagnostica_(PasswordDiagnostica) {
  Command1.onClick = [this] { Command1_Click(); };
}

void PasswordWindow::design() {
  setCaption("  Password");
  move(0, 0, 2760, 1560);
  Text1.move(240, 240, 2175, 375);
  Text1.setPasswordChar('*');
  Text1.setMaxLength(kMaxCodeLength);
  Text1.font().name = "Courier New";
  Text1.font().bold = true;
  Command1.setCaption("OK");
  Command1.move(720, 780, 1215, 375);
  Command1.setDefault(true);
}

void PasswordWindow::Command1_Click() {
  // Read before unload(), while the window still holds the text.
  PasswordDiagnostica_ = Text1.text();
  unload();
}

}  // namespace kevarun
