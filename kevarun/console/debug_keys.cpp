/*
 * Handles the main window's Ctrl+Alt keys, which flip flags owned elsewhere through the references
 * in `p_`. T and D pass through accessGranted unless the view is on; M asks nothing.
 */
#include "kevarun/console/debug_keys.h"

#include "kevarun/link/model_table.h"

namespace kevarun {

namespace {

constexpr int kKeyD = 68;
constexpr int kKeyM = 77;
constexpr int kKeyT = 84;

}  // namespace

// Pwd is built before `p_`, so it takes its desktop from `parts`.
DebugKeys::DebugKeys(DebugKeysParts parts)
    : Pwd(parts.Main.desktop(), PasswordDiagnostica), p_(parts) {
  p_.Main.onKeyDown = [this](int& keyCode, int shift) { Form_KeyDown(keyCode, shift); };
}

DebugKeys::~DebugKeys() {
  p_.Main.onKeyDown = nullptr;
}

void DebugKeys::Form_KeyDown(int keyCode, int shift) {
  using platform::forms::kAltKey;
  using platform::forms::kCtrlKey;
  if ((shift & kCtrlKey) == 0 || (shift & kAltKey) == 0) return;
  trapErrors(p_.traceFileOnly, ErrorTail::handler("Form_KeyDown"), [&] {
    MainWindow& m = p_.Main;
    if (keyCode == kKeyT) {
      p_.traceFileOnly(" ------------------> Test. ");
      // The left side decides first, so no prompt opens while the view is on.
      if (p_.FlagDebugInfo || accessGranted()) p_.FlagTest = !p_.FlagTest;
    } else if (keyCode == kKeyM) {
      p_.traceFileOnly(" ------------------> ms. ");
      p_.traceFlags.FlagTraceMs = !p_.traceFlags.FlagTraceMs;
    } else if (keyCode == kKeyD) {
      p_.traceFileOnly(" ------------------> Debug. ");
      if (p_.FlagDebugInfo) {
        p_.FlagDebugInfo = false;
        m.setHeight(kHeightViewOff);
        m.Frame4.setVisible(false);
      } else if (accessGranted()) {
        p_.FlagDebugInfo = true;
        p_.Debug_Info.show();
        m.setHeight(kHeightViewOn);
        m.Text2.setVisible(true);
        m.Command11.setVisible(true);
        m.Frame4.setVisible(true);
      }
    }
  });
}

bool DebugKeys::accessGranted() {
  // The main window gives up its topmost place while the modal prompt is open and takes it back
  // afterwards.
  IMPOSTAPRIMOPIANO(p_.Main, false);
  // Pwd writes into this string only on confirmation, so a prompt closed otherwise leaves it
  // empty.
  PasswordDiagnostica.clear();
  Pwd.showModal();
  IMPOSTAPRIMOPIANO(p_.Main, true);
  const std::optional<int> group = AttributiModello::GruppoAccesso(p_.ModelloECR);
  const bool granted = group && p_.codes.accepts(*group, PasswordDiagnostica);
  PasswordDiagnostica.clear();
  return granted;
}

}  // namespace kevarun
