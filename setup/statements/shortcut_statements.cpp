/*
 * Turns the shortcut and file type statements into values that a DeferredStatement either hands to
 * the native engine or sets as run-time values for the package. createShortcut first files the
 * options written after "|" under the full .lnk path, on both routes, and then prepares the
 * values. On the package route it also writes the name and description to shortcutTexts. The
 * advertised file type skips the choice of route and works with the package alone.
 */
#include "setup/statements/shortcut_statements.h"

#include <mutex>
#include <string>

#include "setup/interpreter/pin_option_timer.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/system_queries.h"
#include "setup/script/engine_globals.h"
#include "setup/statements/deferred_statements.h"
#include "setup/statements/statement_support.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// Windows 6.1 (7) or later.
bool windows7OrLater(const Statement& s) {
  OsVersionInfo version = s.parts().systemQueries.GetOsVersionInfo();
  return version.major > 6 || (version.major == 6 && version.minor >= 1);
}

/// The package's short and long name of a shortcut: its first six
/// characters trimmed, "~1|", then the whole name ("Readme~1|Readme File").
std::string shortAndLongName(const std::string& name) {
  // A name shorter than six characters is taken whole, so "App" gives "App~1|App". A head of
  // spaces alone has no first character to trim from and must become empty, because substr at npos
  // would throw.
  std::string head = name.substr(0, 6);
  std::size_t first = head.find_first_not_of(' ');
  std::size_t last = head.find_last_not_of(' ');
  head = first == std::string::npos ? "" : head.substr(first, last - first + 1);
  return head + "~1|" + name;
}

/// The shortcut's options read after the "|" of its parameters, recorded
/// against the shortcut file.
void recordShortcutOptions(Statement& s, const std::string& link) {
  ScriptEngineGlobals& globals = s.parts().globals;
  auto option = [&](int n) { return splitAtFirstBar(s.param(n)).second; };
  if (TextToBool(option(3))) {
    {
      // The inner block ends the lock right after the add, so the timer is switched on without
      // holding it.
      std::lock_guard lock(globals.pinQueueLock);
      globals.pinQueue.add(link);
    }
    s.parts().pinTimer.EnablePinOptionTimer();
  }
  if (TextToBool(option(1))) globals.preventPinningShortcuts.add(link);
  if (TextToBool(option(6))) globals.runAsAdministratorShortcuts.add(link);
  std::string identity = option(8);
  if (!identity.empty() && windows7OrLater(s)) {
    // Path and identity are two consecutive entries, path first, and go in together or not at all.
    globals.shortcutIdentities.add(link);
    globals.shortcutIdentities.add(identity);
  }
  if (TextToBool(option(7)) && windows7OrLater(s)) globals.excludeFromNewInstallShortcuts.add(link);
  std::string pinSet = option(9);
  if (!pinSet.empty()) {
    // The split is at the first bar, so "0|a|b" gives the pin set "a|b". The target loses its own
    // option before it is joined on.
    std::string target = s.pathText(1, splitAtFirstBar(s.param(1)).first);
    s.run().shortcutList.add(link + "|" + pinSet + "|" + target);
  }
}

void createShortcut(Statement& s) {
  DeferredStatement deferred(s);
  std::string name = localizedExpanded(s, 2, 1);
  std::string description = localizedExpanded(s, 4, 2);
  std::string folder = splitAtFirstBar(s.param(3)).first;
  // The folder must already be free of its option here, or "|TRUE" would end up inside the link
  // path.
  recordShortcutOptions(s, s.pathText(3, folder + "\\" + name + ".lnk"));
  deferred.nativeValues().push_back(name);
  deferred.nativeValues().push_back(description);
  if (!deferred.native()) {
    TextList& texts = s.parts().globals.shortcutTexts;
    // Three lines per shortcut in fixed order: key, short and long name, description.
    texts.add("P" + deferred.header() + "_1");
    texts.add(shortAndLongName(name));
    texts.add(description);
    deferred.switchActionOn();
  }
  // Parameters 3, 1, 5 and 6 become values 1 to 4, in this order on both routes.
  const std::string values[] = {s.pathText(3, folder),
                                s.pathText(1, splitAtFirstBar(s.param(1)).first), s.path(5),
                                s.pathText(6, splitAtFirstBar(s.param(6)).first)};
  for (int k = 1; k <= 4; ++k) {
    if (deferred.native()) {
      deferred.nativeValues().push_back(values[k - 1]);
    } else {
      deferred.setRunTimeValue(k, values[k - 1]);
    }
  }
  // Comes last, when name, description and the four values are in place.
  if (deferred.native()) deferred.handToNativeEngine();
}

void createFileType(Statement& s) {
  DeferredStatement deferred(s);
  if (!deferred.native()) deferred.switchActionOn();
  const std::string values[] = {localizedExpanded(s, 1, 1), s.expanded(2),
                                localizedExpanded(s, 3, 2), s.expanded(4), s.expanded(5)};
  for (int k = 1; k <= 5; ++k) {
    // Here k is both the parameter number and the number of the value.
    std::string value = s.pathText(k, values[k - 1]);
    if (!deferred.native()) deferred.setRunTimeValue(k, value);
    deferred.nativeValues().push_back(value);
  }
  if (deferred.native()) deferred.handToNativeEngine();
}

/// Only the package's advertised file type, whatever NATIVE_ENGINE says.
void advertisedFileType(Statement& s) {
  DeferredStatement deferred(s);
  TextList& texts = s.parts().globals.fileTypeTexts;
  // The first parameter goes in twice, as written and then translated and expanded.
  texts.add(s.param(1));
  texts.add(localizedExpanded(s, 1, 1));
  texts.add(localizedExpanded(s, 3, 2));
  deferred.switchActionOn();
}

}  // namespace

void addShortcutStatements(StatementHandlers& handlers) {
  handlers.set("Create Shortcut", createShortcut);
  handlers.set("Advertised Shortcut", createShortcut);
  handlers.set("Create File Type", createFileType);
  handlers.set("Advertised File Type", advertisedFileType);
}

}  // namespace setup
