/*
 * Turns the tray requests of the dialog services into calls on the pool's tray icons, and keeps
 * the runtime's tray flag and the taskbar button in step with them. A balloon is first set up on
 * the ordinary tray icon; the OS facts then decide whether that icon shows it or the pool's second
 * icon does. The visibility of the ordinary icon is the shared state: hiding it is skipped when it
 * is already off, and the terminal's waiting line is written only while it is on. Exceptions from
 * changing that visibility are caught here and do not reach the caller.
 */
#include "setup/wizard/pages/tray_dialog_services.h"

#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "setup/engines/system/taskbar.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "setup/wizard/pages/image_list_pool.h"

namespace setup::wizard {
namespace {

/// Windows Me, 2000 and later show balloons of their own.
bool windowsMeOr2000OrLater(const platform::machine::OsFacts& f) {
  // Version 4.90 and 5.0 pass, 4.0 and 4.10 do not.
  return f.majorVersion > 4 || (f.majorVersion == 4 && f.minorVersion >= 90);
}

}  // namespace

// A kind outside 0 to 2 is written as "note". For example, "Setup", "Done", 0 and 5 give "[Setup]
// Done (information, 5 s)".
std::string balloonLine(std::string_view title, std::string_view text, int iconKind, int seconds) {
  static constexpr const char* kKinds[] = {"information", "warning", "error"};
  const char* kind = iconKind >= 0 && iconKind <= 2 ? kKinds[iconKind] : "note";
  return "[" + std::string(title) + "] " + std::string(text) + " (" + kind + ", " +
         std::to_string(seconds) + " s)";
}

// Maps the balloon's kind back to the index balloonLine expects, with -1 for the rest, which comes
// out as "note". Lines are joined with " / ", and empty ones at the start add no separator because
// the text is still empty then.
std::string customBalloonLine(const TSxBalloonForm& balloon, int seconds) {
  const BalloonLayout& l = balloon.layout();
  std::string text;
  for (const std::string& line : l.lines) text += (text.empty() ? "" : " / ") + line;
  int kind = balloon.kind() == BalloonKind::Warning ? 1
             : balloon.kind() == BalloonKind::Error ? 2
             : balloon.kind() == BalloonKind::Info  ? 0
                                                    : -1;
  return balloonLine(l.title, text, kind, seconds);
}

TrayDialogServices::TrayDialogServices(DialogServices& inner, TImageListPool& pool,
                                       DialogRuntime& runtime, TaskbarButton& taskbar,
                                       platform::machine::OsFacts facts, LineSink terminal)
    : inner_(inner),
      pool_(pool),
      runtime_(runtime),
      taskbar_(taskbar),
      facts_(std::move(facts)),
      terminal_(std::move(terminal)) {}

void TrayDialogServices::HideTrayIcon() {
  if (!pool_.Tray().Visible()) return;
  try {
    pool_.Tray().setVisible(false);
  } catch (const std::exception&) {
    // The icon may already be gone with the shell.
  }
  // Read back instead of assumed false, since the call above may have thrown and left the icon as
  // it was.
  runtime_.setTrayIconVisible(pool_.Tray().Visible());
}

// Returns false only when making the icon visible throws; the runtime flag, hint and overlay are
// then left untouched.
bool TrayDialogServices::ShowTrayIcon(std::string_view hint) {
  try {
    pool_.Tray().setVisible(true);
  } catch (const std::exception&) {
    return false;
  }
  runtime_.setTrayIconVisible(true);
  pool_.Tray().setHint(hint);
  pool_.InitTaskbarList();
  taskbar_.UpdateTaskbarOverlay(true, false);
  return true;
}

void TrayDialogServices::ShowTrayBalloon(std::string_view title, std::string_view text,
                                         int iconKind, int seconds, std::string_view hint) {
  TTrayIcon& tray = pool_.Tray();
  tray.setBalloonHint(text);
  tray.setBalloonTitle(title);
  static constexpr TBalloonFlags kFlags[] = {TBalloonFlags::bfInfo, TBalloonFlags::bfWarning,
                                             TBalloonFlags::bfError};
  tray.setBalloonFlags(iconKind >= 0 && iconKind <= 2 ? kFlags[iconKind] : TBalloonFlags::bfNone);
  tray.setBalloonTimeout(seconds * 1000);
  try {
    tray.setVisible(true);
    // Skipped when setVisible throws, so the runtime's flag then keeps its former value.
    runtime_.setTrayIconVisible(true);
  } catch (const std::exception&) {
    // The balloon is still asked for; the shell shows what it can.
  }
  tray.setHint(hint);
  pool_.InitTaskbarList();
  taskbar_.UpdateTaskbarProgressState(true, false, false);
  // The tray's own timeout, in milliseconds, sets the interval, so 5 seconds give 5000. The timer
  // is started before the branch and thus runs for both kinds of balloon.
  pool_.Win7Timer().setInterval(tray.BalloonTimeout());
  pool_.Win7Timer().setEnabled(true);
  if (windowsMeOr2000OrLater(facts_)) {
    tray.ShowBalloonHint();
    if (terminal_) terminal_(balloonLine(title, text, iconKind, seconds));
    return;
  }
  static constexpr BalloonKind kOwnKinds[] = {BalloonKind::Info, BalloonKind::Warning,
                                              BalloonKind::Error};
  // Older systems get the same text, title, timeout and kind through the second icon; no terminal
  // line is written on this path.
  TSxTrayIcon& old = pool_.TrayEx();
  old.InfoText = std::string(text);
  old.InfoTitle = std::string(title);
  old.InfoTimeout = seconds * 1000;
  old.InfoFlags = iconKind >= 0 && iconKind <= 2 ? kOwnKinds[iconKind] : BalloonKind::None;
  old.ShowBalloon();
}

void TrayDialogServices::HidePageInTray(std::uint32_t pageWindow) {
  // An unknown handle gives no form; the setup is still minimised to the tray.
  if (platform::forms::Form* form = runtime_.desktop().formByHandle(pageWindow)) form->hide();
  runtime_.minimiseToTray();
  if (terminal_ && pool_.Tray().Visible())
    terminal_("[tray] " + pool_.Tray().Hint() + ": the setup waits in the tray");
}

void TrayDialogServices::RestorePageFromTray(std::uint32_t) {
  // Must be read before the restore, so that the line is written only if the setup was in the tray
  // when the call came.
  bool wasInTray = runtime_.minimisedToTray();
  pool_.RestoreFromTray();
  if (wasInTray && terminal_) terminal_("[tray] the setup is back from the tray");
}

void TrayDialogServices::HideTrayOverlay() {
  taskbar_.UpdateTaskbarOverlay(false, false);
}

}  // namespace setup::wizard
