#pragma once
// "Apply Changes" and "Apply Patch": the queued work is carried out (the
// package or patch run, or the native engine's jobs), the script learns the
// result, and after a done "Apply Changes" the installer cache and the
// uninstall registration are written or removed (installer_cache_registration.h).

namespace setup {

class StatementHandlers;

void addApplyChangesStatements(StatementHandlers& handlers);

}  // namespace setup
