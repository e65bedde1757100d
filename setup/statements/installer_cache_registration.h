#pragma once
// What a done "Apply Changes" leaves for later maintenance: for an install
// or advertise run the installer cache folder (the setup program, its
// package, archive, library and picture, the component state, the queued
// parameters, the shortcut list, the language and instance.dat) and the
// product's uninstall and identity entries; for a remove run their removal.
//
// The cache folder is only ever named by a revision code that is a GUID, so
// a removal never empties a drive root or the cache root; nothing is
// entered through a link (a link met as the folder or in it goes as a link).

#include <string>

namespace setup {

class Statement;

/// The kind of run "Apply Changes" carried out.
enum class RunKind { Install, Remove, Advertise };

/// Fills or removes the cache and writes or deletes the registrations. A
/// file a later run needs, or a registry value, that cannot be written
/// raises the write error after the native install is rolled back and the
/// half-made cache and registrations are removed again.
void registerInstallation(Statement& statement, RunKind kind);

/// The installer cache folder of an older revision of this product, whose
/// undo log a done run took over or removed, goes whole. It is checked as
/// a removal checks its own: a folder named by another revision code right
/// below a cache root, never entered through a link (a link goes as a
/// link); any other folder only goes when it is empty. The older version's
/// uninstall entry under another title goes too when it names that folder.
void removeOlderCacheFolder(Statement& statement, const std::string& folder);

}  // namespace setup
