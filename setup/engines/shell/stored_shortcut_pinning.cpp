/*
 * Writes shell properties and flags into shortcut files, and pins or unpins shortcuts by invoking
 * the shell's own verbs. The setters go through changeLink, which reads the link, changes it in
 * memory and writes it back. PinShortcut guards pinWork, which tries the verbs of the shortcut
 * and, where these do not reach the goal, calls PinShortcut once more for the fallback file. The
 * set of pinned names outlives a call, so a later request to pin the same shortcut to the start
 * menu is skipped.
 */
#include "setup/engines/shell/stored_shortcut_pinning.h"

#include <exception>

#include "platform/text/casefold.h"
#include "setup/engines/shell/pin_verbs.h"
#include "setup/engines/shell/shell_items.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"

namespace setup {
namespace {

ShellProperty appUserModelProperty(std::uint32_t id, std::uint16_t type, std::string value) {
  return {std::string(kAppUserModelFormatId), id, type, std::move(value)};
}

// Windows' VARIANT_TRUE is -1, so true is stored as "-1" and not as "1".
constexpr std::string_view kVtTrue = "-1";

}  // namespace

// The minor number counts only when the majors are equal: 10.0 passes for (6, 2), 6.1 does not.
bool StoredShortcutPinning::versionAtLeast(std::uint32_t major, std::uint32_t minor) const {
  const auto& f = parts_.facts;
  return f.majorVersion > major || (f.majorVersion == major && f.minorVersion >= minor);
}

// The file is written only after reading and changing have succeeded, so a failure in either
// leaves it untouched. A missing file is skipped without a trace line.
void StoredShortcutPinning::changeLink(std::string_view call, const std::string& shortcut,
                                       const std::function<void(ShellLink&)>& change) {
  if (!parts_.fileHelpers.FileExistsAnsi(shortcut)) return;
  try {
    std::optional<ShellLink> link = parts_.store.read(shortcut);
    // Thrown so that a file of another format is traced by the same handler as a read or write
    // error.
    if (!link) throw std::runtime_error("not a shortcut file");
    change(*link);
    parts_.store.write(shortcut, *link);
  } catch (const std::exception& e) {
    if (parts_.trace)
      parts_.trace("<Shortcut>" + std::string(call) + " " + shortcut + ": " + e.what() +
                   "; left as it is</Shortcut>");
  }
}

void StoredShortcutPinning::SetShortcutAppUserModelId(const std::string& shortcut,
                                                      const std::string& identity) {
  changeLink("SetShortcutAppUserModelId", shortcut, [&](ShellLink& link) {
    link.setProperty(appUserModelProperty(kAppUserModelId, kVtLpwstr, identity));
  });
}

void StoredShortcutPinning::SetShortcutExcludeFromNewInstall(const std::string& shortcut) {
  changeLink("SetShortcutExcludeFromNewInstall", shortcut, [](ShellLink& link) {
    link.setProperty(appUserModelProperty(kAppUserModelExcludeFromShowInNewInstall, kVtBool,
                                          std::string(kVtTrue)));
  });
}

void StoredShortcutPinning::SetShortcutPreventPinning(const std::string& shortcut) {
  changeLink("SetShortcutPreventPinning", shortcut, [](ShellLink& link) {
    link.setProperty(
        appUserModelProperty(kAppUserModelPreventPinning, kVtBool, std::string(kVtTrue)));
  });
}

void StoredShortcutPinning::SetShortcutStartPinOption(const std::string& shortcut, bool userPinned,
                                                      bool byDefault) {
  // `byDefault` wins over `userPinned`. pinWork passes (pin, !pin), which gives 2 for pinning and
  // 0 for unpinning; SetShortcutNoPinOnInstall passes false twice and gets 1.
  int value = byDefault ? 0 : userPinned ? 2 : 1;
  changeLink("SetShortcutStartPinOption", shortcut, [&](ShellLink& link) {
    link.setProperty(
        appUserModelProperty(kAppUserModelStartPinOption, kVtUi4, std::to_string(value)));
  });
}

void StoredShortcutPinning::SetShortcutNoPinOnInstall(const std::string& shortcut) {
  SetShortcutStartPinOption(shortcut, false, false);
}

void StoredShortcutPinning::SetShortcutRunAsAdmin(const std::string& shortcut) {
  // Or-ed in so that other flags stay: 1 becomes 0x2001.
  changeLink("SetShortcutRunAsAdmin", shortcut,
             [](ShellLink& link) { link.dataFlags |= kLinkRunAsUser; });
}

void StoredShortcutPinning::PinShortcut(const std::string& shortcut, const std::string& fallback,
                                        bool taskbar, bool startMenu, bool startPinOption, bool pin,
                                        const PinProgressCallback& progress, std::string& result) {
  // "FILE" stands only when neither file exists; one of the two is enough to go on. An empty
  // result means no failure was reported, which includes the case where no verb matched and there
  // is no fallback to turn to.
  result = "FILE";
  FileHelpers& fh = parts_.fileHelpers;
  if (!fh.FileExistsAnsi(shortcut) && !fh.FileExistsAnsi(fallback)) return;
  result.clear();
  try {
    pinWork(shortcut, fallback, taskbar, startMenu, startPinOption, pin, progress, result);
  } catch (const std::exception& e) {
    // What pinWork did before the exception, such as a verb invoked or an option written, is not
    // undone.
    result = "EXCEPT";
    if (parts_.trace)
      parts_.trace("<Shortcut>PinShortcut " + shortcut + ": " + e.what() + "</Shortcut>");
  }
}

void StoredShortcutPinning::pinWork(const std::string& shortcut, const std::string& fallback,
                                    bool taskbar, bool startMenu, bool startPinOption, bool pin,
                                    const PinProgressCallback& progress, std::string& result) {
  // "Done" also covers what was not asked for and what this Windows is too old for, so later steps
  // need to test just these flags.
  bool taskbarDone = !taskbar || !versionAtLeast(6, 1);
  bool startDone = !startMenu || !versionAtLeast(5, 1);
  bool optionDone = !startPinOption || !versionAtLeast(6, 2);
  // Comes before the early return below, so the option is written even when no pinning is left to
  // do.
  if (!optionDone) {
    SetShortcutStartPinOption(shortcut, pin, !pin);
    optionDone = true;
  }
  std::string lowered = platform::text::lower(shortcut);
  // Skipped for pinning only; an unpin request always goes on to the verbs. The set holds
  // lower-cased paths, so the letter case of the shortcut does not matter.
  if (!startDone && pin && pinned_.count(lowered)) startDone = true;
  if (taskbarDone && startDone) return;

  std::vector<std::string> verbs;
  std::string folder = RemoveBackslash(folderPart(shortcut));
  std::string name = namePart(shortcut);
  // A shell that cannot list the verbs is treated like one that has none, which lets the fallback
  // have its turn.
  try {
    verbs = parts_.shell.Verbs(folder, name);
  } catch (const std::exception&) {
    verbs.clear();
  }
  std::size_t count = verbs.size();
  bool fallbackThere = !fallback.empty() && parts_.fileHelpers.FileExistsAnsi(fallback);
  // With no verbs the loop below never runs, so this case has to be decided here.
  bool fail = count == 0 && fallbackThere;
  for (std::size_t i = 1; i <= count && (!startDone || !taskbarDone); ++i) {
    const std::string& verb = verbs[i - 1];
    if (progress) progress(verb, static_cast<std::int64_t>(i), 0, static_cast<std::int64_t>(count));
    bool opposite = false;
    if (!startDone && !verb.empty() && startMenu &&
        parts_.verbs.MatchPinVerb(verb, pin, false, opposite)) {
      // `opposite` means the shell offers the reverse verb, for example "Unpin" while pinning: the
      // wanted state is there already, so nothing is invoked but the goal counts as reached. DoIt
      // takes a position from 0, while `i` counts from 1 for the progress callback.
      if (!opposite) parts_.shell.DoIt(folder, name, i - 1);
      startDone = true;
      // The fallback is recorded along with the shortcut, so a later pin of either name is skipped
      // for the start menu.
      std::string loweredFallback = platform::text::lower(fallback);
      if (pin) {
        pinned_.insert(lowered);
        if (!fallback.empty()) pinned_.insert(loweredFallback);
      } else {
        pinned_.erase(lowered);
        pinned_.erase(loweredFallback);
      }
    }
    if (!taskbarDone && !verb.empty() && taskbar &&
        parts_.verbs.MatchPinVerb(verb, pin, true, opposite)) {
      if (!opposite) parts_.shell.DoIt(folder, name, i - 1);
      taskbarDone = true;
    }
    // Only after the last verb is it certain that a goal was missed.
    if (i == count && (!startDone || !taskbarDone) && fallbackThere) fail = true;
  }
  if (!fail) return;
  result = "FAIL";
  // Goals already reached are taken out, so the fallback is tried only for the rest.
  if (taskbarDone) taskbar = false;
  if (startDone) startMenu = false;
  if (optionDone) startPinOption = false;
  // Order matters. Before unpinning, the pinned copy gets the fallback's name, under which the
  // fallback's verbs work; after pinning, it is renamed the other way, to the shortcut's name.
  if (!pin) renamePinnedCopies(shortcut, fallback, taskbar, startMenu);
  // The empty fallback ends the chain, since the inner call has nothing further to turn to. That
  // call sets `result` anew, so the caller gets the fallback's outcome in place of "FAIL".
  PinShortcut(fallback, "", taskbar, startMenu, startPinOption, pin, progress, result);
  if (pin) renamePinnedCopies(fallback, shortcut, taskbar, startMenu);
}

void StoredShortcutPinning::renamePinnedCopies(const std::string& from, const std::string& to,
                                               bool taskbar, bool startMenu) {
  std::string quickLaunch = GetQuickLaunchFolder(parts_.registry);
  std::string fromName = ExtractFileNameNoExt(from) + ".lnk";
  std::string toName = ExtractFileNameNoExt(to) + ".lnk";
  // Each folder is tried on its own, so a failed rename in one does not keep the other from being
  // done.
  auto rename = [&](std::string_view pinnedFolder) {
    std::string base = quickLaunch + std::string(pinnedFolder);
    try {
      parts_.store.move(base + fromName, base + toName);
    } catch (const std::exception&) {
      // A copy that is not there, or a name that is taken, stays as it is.
    }
  };
  if (taskbar) rename(kPinnedTaskbarFolder);
  if (startMenu) rename(kPinnedStartMenuFolder);
}

}  // namespace setup
