#pragma once
// The statements that talk to the user outside the wizard's pages:
// "MessageBox" asks through the desktop's prompter, "MessageBalloon" and
// "System Tray" go to the tray icon (DialogServices). In a silent run no box
// and no balloon is shown.

namespace setup {

class StatementHandlers;

/// "MessageBox": caption and text (parameters 1 and 2, translated and
/// expanded), icon kind (parameter 3: 0 information, 1 question, 2 warning,
/// 3 error) and button set (parameter 4: 0 Abort/Retry/Ignore, 1 OK,
/// 2 OK/Cancel, 3 Retry/Cancel, 4 Yes/No, 5 Yes/No/Cancel); the taskbar is
/// paused (error for an error box with OK alone) while the box is up; the
/// button's name ("OK", "CANCEL" ...) into the variable of parameter 5.
///
/// "MessageBalloon": title and text as above, icon kind (parameter 3:
/// 0 information, 1 warning, 2 error), seconds (parameter 4, 10 .. 30,
/// 10 when no number).
///
/// "System Tray": parameter 1 hides the page into the tray, 2 shows the
/// tray icon, 3 restores the page, 4 removes the icon and restores the
/// page; each acts only when exactly "TRUE".
void addMessageStatements(StatementHandlers& handlers);

}  // namespace setup
