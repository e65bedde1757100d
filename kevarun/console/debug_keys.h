#pragma once
// The main window's hidden keys for the service staff, and the lock on the
// diagnostic view. With Ctrl and Alt held (Shift does not matter):
//
//   T  the test mode (`FlagTest`: a register code the model table does not
//      know is kept as the model name); behind the access code as D is,
//      unless the view is on already
//   M  millisecond stamps on the trace's frame lines (`FlagTraceMs`)
//   D  the diagnostic view: off when it is on (the main window shrinks, the
//      lamps stop, the diagnostic window stays until its own "Uscita");
//      otherwise the access code is asked for in `Pwd`, and the right code
//      shows the diagnostic window and the strip `Frame4` with the manual
//      command line
//
// Each key is traced to the file first, whatever follows. The code expected
// is the one of the connected model's access group (access_codes.h); a
// model without a group is refused whatever is typed. A wrong code gets no
// message. The typed text is cleared before every prompt and after its check.
//
// Loop thread only.

#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/console/password_window.h"
#include "kevarun/settings/access_codes.h"
#include "kevarun/settings/trace_writer.h"
#include "kevarun/window/main_window.h"

namespace kevarun {

/// What the keys reach. Everything must outlive the DebugKeys.
struct DebugKeysParts {
  MainWindow& Main;
  /// `FlagTraceMs`.
  TraceFlags& traceFlags;
  /// `SCRIVITRACE(False, True, text, 0)`.
  TraceSink traceFileOnly;
  bool& FlagTest;
  bool& FlagDebugInfo;
  /// `ModelloECR`: the connected model's display name, empty when none.
  const std::string& ModelloECR;
  AccessCodes& codes;
  /// The diagnostic window, shown without waiting.
  platform::forms::Form& Debug_Info;
};

class DebugKeys {
 public:
  /// Heights of the main window with the diagnostic view off and on.
  static constexpr int kHeightViewOff = 5850;
  static constexpr int kHeightViewOn = 6240;

  /// Binds the main window's KeyDown for its life.
  explicit DebugKeys(DebugKeysParts parts);
  ~DebugKeys();
  DebugKeys(const DebugKeys&) = delete;
  DebugKeys& operator=(const DebugKeys&) = delete;

  /// `Main.Form_KeyDown`. An error is traced " -----> Errore in Form_KeyDown
  /// : " + number and ends the key's handling.
  void Form_KeyDown(int keyCode, int shift);

  /// The window the code is typed into.
  PasswordWindow Pwd;

 private:
  /// Asks for the code and checks it against the connected model's group.
  bool accessGranted();

  DebugKeysParts p_;
  /// `PasswordDiagnostica`: the text confirmed in `Pwd`.
  std::string PasswordDiagnostica;
};

}  // namespace kevarun
