#pragma once
// `Debug_Info` ("Debug informazioni"), the service view: opened without
// blocking the main window once the access code was accepted (debug_keys.h).
//
//   lamps      one row per main-window timer: a lamp that the code starting
//              or stopping the timer paints green or red while the view is
//              on (`FlagDebugInfo`), and the timer's interval, read every
//              300 ms
//   Refresh    the link's main flags, listed on request
//   Trace ON   the register's own internal trace on ("(TRACE_ON") and off
//   Trace OFF  (")TRACE_OFF"), one send-and-wait exchange each
//   Uscita     the view off, the window closed, the main window on top again
//
// Loop thread only.

#include "kevarun/commands/commands_state.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/status_decoding.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/timer_control.h"

namespace kevarun {

/// What the diagnostic window reads and drives. Everything must outlive
/// the window.
struct DiagnosticWindowParts {
  /// The main window and its timers, the link's flags, the trace switches.
  LinkContext& link;
  Exchange& exchange;
  /// `FlagErrore`.
  const StatusState& status;
  /// `FlagErroreCmd`.
  const CommandsState& commands;
  /// `FlagDebugInfo`: the view is on; cleared when the window closes.
  bool& FlagDebugInfo;
};

/// `Debug_Info`.
class DiagnosticWindow : public platform::forms::Form {
 public:
  /// Rows, one per lamp number of MainWindow::TimerLamp.
  static constexpr int kRows = 12;
  static constexpr platform::forms::Color kGreen = platform::forms::rgb(0, 255, 0);
  static constexpr platform::forms::Color kRed = platform::forms::rgb(255, 0, 0);

  DiagnosticWindow(platform::forms::Desktop& desktop, DiagnosticWindowParts parts);
  ~DiagnosticWindow() override;

  /// A main-window timer was started (green) or stopped (red): its lamp is
  /// painted while the view is on and the window loaded; otherwise nothing.
  void paintLamp(int lamp, bool enabled);

  /// `TimerTimer`: every row's interval label shows its timer's interval.
  void TimerTimer_Timer();
  /// "Refresh": the state list.
  void Command1_Click();
  /// "Trace ON" and "Trace OFF": the register's trace switch; the reply is
  /// not examined.
  void Command2_Click();
  void Command3_Click();
  /// Menu "Uscita".
  void U1_Click();

  /// The lamps, the timers' names and their intervals.
  platform::forms::Shape& Shape1(int row) const {
    return get<platform::forms::Shape>("Shape1", row);
  }
  platform::forms::Label& Label3(int row) const {
    return get<platform::forms::Label>("Label3", row);
  }
  platform::forms::Label& Label4(int row) const {
    return get<platform::forms::Label>("Label4", row);
  }
  platform::forms::Label& Label1 = add<platform::forms::Label>("Label1");    // "Stati - Variabili"
  platform::forms::ListBox& List1 = add<platform::forms::ListBox>("List1");  // the flags
  platform::forms::CommandButton& Command1 =
      add<platform::forms::CommandButton>("Command1");  // "Refresh"
  platform::forms::CommandButton& Command2 =
      add<platform::forms::CommandButton>("Command2");  // "Trace ON"
  platform::forms::CommandButton& Command3 =
      add<platform::forms::CommandButton>("Command3");                   // "Trace OFF"
  platform::forms::MenuItem& U1 = add<platform::forms::MenuItem>("U1");  // "Uscita"
  platform::forms::TimerControl& TimerTimer = add<platform::forms::TimerControl>("TimerTimer");

 protected:
  void design() override;

 private:
  /// The main window's timer of each row.
  platform::forms::TimerControl& timerOf(int row) const;
  void traceSwitch(const char* code, const char* frame);

  DiagnosticWindowParts p_;
};

}  // namespace kevarun
