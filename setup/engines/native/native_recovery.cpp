#include "setup/engines/native/native_recovery.h"

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/native/native_replay.h"
#include "setup/engines/native/native_spooler.h"
#include "setup/engines/system/installer_cache.h"
#include "setup/engines/undo/native_run_journal.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace fsw = platform::winpath;

void NativeRecovery::trace(const std::string& line) const {
  if (p_.trace) p_.trace(line);
}

void NativeRecovery::finishKilledRuns() {
  if (done_) return;
  done_ = true;
  const std::string product = p_.variables.GetVariable("PRODUCTCODE");
  if (!isGuidText(product)) return;
  const std::string root = p_.cache.GetInstallerCacheRoot(p_.cache.CachedSetupDataIsAllUsers());
  std::vector<fsw::FindEntry> folders;
  try {
    folders = p_.files.findFiles(root + "*");
  } catch (const std::exception&) {
    return;
  }
  for (const fsw::FindEntry& folder : folders) {
    // Only the cache folders of a revision, never reached through a link.
    if (!folder.isDirectory() || folder.isReparsePoint() || !isGuidText(folder.name)) continue;
    const std::string journal = NativeRunJournal::pathFor(root + folder.name + "\\" + product);
    if (p_.files.isFile(journal)) finish(journal);
  }
}

void NativeRecovery::finish(const std::string& journalPath) {
  NativeRunJournal& journal = p_.undo.journal();
  std::optional<NativeJournalContents> contents;
  try {
    contents = journal.takeOver(journalPath);
  } catch (const fsw::FileError&) {
    trace("      <NATIVE RECOVERY>" + journalPath +
          ": in use by a running setup</NATIVE RECOVERY>");
    return;
  }
  if (!contents) return;
  trace("      <NATIVE RECOVERY " + journalPath + ">");
  // Newest first: a run that uninstalled and then installed is rolled back
  // before its uninstall is finished.
  NativeEngineState& state = p_.spooler.state();
  bool whole = true;
  if (contents->entries.size() > 0) {
    p_.replay.recoverNext({false, {}, contents->entries, contents->rolledBack});
    p_.spooler.Spool("ROLLBACK", "", false, 0);
    whole = state.replayResult == 1;
  }
  if (whole && contents->uninstallBegun && !contents->uninstallDone) {
    // Killed after the log lost what it had taken back: the marks of this
    // journal no longer count, the log holds exactly what is left.
    std::set<std::size_t> skip = contents->uninstalled;
    try {
      if (settleNativeLogSet(p_.files, contents->uninstallBase) == journalPath) skip.clear();
    } catch (const std::exception&) {
      // The replay meets the same log and says what is wrong with it.
    }
    p_.replay.recoverNext({true, contents->uninstallBase, {}, skip});
    p_.spooler.Spool("ROLLBACK", "", false, 0);
    whole = state.replayResult == 1;
  }
  // What is still to do stays in the journal for the run after.
  if (whole)
    p_.undo.endRun();
  else
    journal.close();
  trace("      </NATIVE RECOVERY>");
}

}  // namespace setup
