#pragma once
// "Create Shortcut" and "Advertised Shortcut" (one statement under two
// names), "Create File Type" and "Advertised File Type": deferred statements
// (deferred_statements.h) that also record, at once, what is applied once
// the shortcut exists: its pin and start-screen options in the engine
// globals' shortcut lists (the no-pin-on-install queue under its lock, with
// the pin-option timer switched on), the shortcut list of the run (kept
// with the installer cache), and on the Windows Installer route the
// translated texts written into the package's Shortcut and ProgId tables.

namespace setup {

class StatementHandlers;

void addShortcutStatements(StatementHandlers& handlers);

}  // namespace setup
