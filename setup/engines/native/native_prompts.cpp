/*
 * Settles what happens after a failed native operation and whether an existing file is replaced,
 * asking the user only when the script variables leave it open. Each prompt reads its mode, tries
 * to settle the answer from a constant table, and otherwise builds a box text and shows it through
 * the caller's main-thread call. The button pressed becomes flags that fill the out parameter,
 * rewrite the mode variable after a to-all answer, or mark the run cancelled. The overwrite prompt
 * also compares the two files, by version where both have one and by write time where the target
 * has none.
 */
#include "setup/engines/native/native_prompts.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "platform/forms/prompter.h"
#include "platform/winpath/file_system.h"
#include "setup/system/locale_formats.h"
#include "setup/system/pe_version.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

// Runtime messages of the two prompts.
constexpr int kNativePromptErrorCaptionMessage = 44;       // "Error"
constexpr int kNativePromptTryAgainMessage = 117;          // "Would you like to try again?"
constexpr int kNativePromptOldDateMessage = 119;           // "Old file date: "
constexpr int kNativePromptOldVersionMessage = 120;        // "Old file version: "
constexpr int kNativePromptNewDateMessage = 121;           // "New file date: "
constexpr int kNativePromptNewVersionMessage = 122;        // "New file version: "
constexpr int kNativePromptOverwriteCaptionMessage = 123;  // "Overwrite"
constexpr int kNativePromptOverwriteQuestionMessage = 124;
constexpr int kNativePromptUnknownDateMessage = 125;  // "<unknown date>"
constexpr int kNativePromptNoVersionMessage = 126;    // "<no version information>"

constexpr std::string_view kNativePromptErrorContext = "Native Error Processor";
constexpr std::string_view kNativePromptOverwriteContext = "Native Overwrite Processor";

/// What each NATIVE_ERROR mode answers without a dialog.
struct ErrorModeRowPrompt {
  NativeErrorMode mode;
  // A row with this set carries no answer of its own; NativeErrorPrompt skips it and goes on to
  // the dialog.
  bool ask;
  bool retry;
  bool cancel;
};
constexpr ErrorModeRowPrompt kNativePromptErrorModes[] = {
    {NativeErrorMode::Abort, false, false, true},
    {NativeErrorMode::Retry, false, true, false},
    {NativeErrorMode::Ignore, false, false, false},
    {NativeErrorMode::Prompt, true, false, false},
};

/// The overwrite decision for an existing target; `older` and `newer` are
/// nullopt where the row takes any value.
struct OverwriteRowPrompt {
  NativeOverwriteKind kind;
  std::optional<bool> older;
  std::optional<bool> newer;
  OverwriteDecision decision;
};
// The rows do not overlap and cover each older/newer pair of the three kinds, so their order does
// not matter. Prompt with older false and a source that is not newer, for example, matches the
// last row alone and keeps the target.
const OverwriteRowPrompt kNativePromptOverwriteRows[] = {
    {NativeOverwriteKind::Never, {}, {}, OverwriteDecision::Keep},
    {NativeOverwriteKind::Always, true, {}, OverwriteDecision::Overwrite},
    {NativeOverwriteKind::Always, false, true, OverwriteDecision::Overwrite},
    {NativeOverwriteKind::Always, false, false, OverwriteDecision::Keep},
    {NativeOverwriteKind::Prompt, {}, true, OverwriteDecision::Ask},
    {NativeOverwriteKind::Prompt, true, false, OverwriteDecision::Ask},
    {NativeOverwriteKind::Prompt, false, false, OverwriteDecision::Keep},
};

// `!row` tests whether the cell is filled, not the flag inside it: a cell holding false still
// matches only false.
bool rowMatchesPrompt(const std::optional<bool>& row, bool value) {
  return !row || *row == value;
}

}  // namespace

NativeDialogAnswer PrompterNativeDialogs::ask(const std::string& text, const std::string& caption,
                                              bool error) {
  using platform::forms::Answer;
  platform::forms::MessageBoxRequest box;
  box.text = text;
  box.caption = caption;
  box.buttons = platform::forms::MsgButtons::YesNoCancel;
  box.icon = error ? platform::forms::MsgIcon::Critical : platform::forms::MsgIcon::Question;
  Answer first = prompter_.messageBox(box);
  // Any answer but Yes or No ends here as Cancel, without the second box.
  if (first != Answer::Yes && first != Answer::No) return NativeDialogAnswer::Cancel;
  platform::forms::MessageBoxRequest toAll;
  toAll.text = std::string(first == Answer::Yes ? "Yes" : "No") +
               " to all: give the same answer to every later question of this kind?";
  toAll.caption = caption;
  toAll.buttons = platform::forms::MsgButtons::YesNo;
  toAll.icon = platform::forms::MsgIcon::Question;
  // The second button is No, so accepting the default limits the answer to this one question.
  toAll.defaultButton = platform::forms::MsgDefault::Second;
  bool all = prompter_.messageBox(toAll) == Answer::Yes;
  if (first == Answer::Yes) return all ? NativeDialogAnswer::YesToAll : NativeDialogAnswer::Yes;
  return all ? NativeDialogAnswer::NoToAll : NativeDialogAnswer::No;
}

NativeDialogAnswer PrompterNativeDialogs::ShowNativeErrorDialog(const std::string& text,
                                                                const std::string& caption) {
  return ask(text, caption, true);
}

NativeDialogAnswer PrompterNativeDialogs::ShowOverwriteDialog(const std::string& text,
                                                              const std::string& caption) {
  return ask(text, caption, false);
}

NativeAnswerMeaning meaningOf(NativeDialogAnswer answer) {
  switch (answer) {
    case NativeDialogAnswer::Yes:
      // The fields are in the order toAll, yes, cancel.
      return {false, true, false};
    case NativeDialogAnswer::No:
      return {false, false, false};
    case NativeDialogAnswer::Cancel:
      return {false, false, true};
    case NativeDialogAnswer::NoToAll:
      return {true, false, false};
    case NativeDialogAnswer::YesToAll:
      return {true, true, false};
  }
  // Reached only by a value outside the enum; all flags false reads like a plain No.
  return {};
}

OverwriteDecision decideOverwrite(const NativeOverwriteMode& mode, bool sourceNewer) {
  for (const OverwriteRowPrompt& row : kNativePromptOverwriteRows) {
    if (row.kind == mode.kind && rowMatchesPrompt(row.older, mode.older) &&
        rowMatchesPrompt(row.newer, sourceNewer))
      return row.decision;
  }
  return OverwriteDecision::Keep;
}

// Calling an empty std::function throws std::bad_function_call, hence the test.
void NativePrompts::trace(std::string_view line) const {
  if (p_.trace) p_.trace(line);
}

// A false result covers both retry and ignore; `retry` tells them apart. The mode table is tried
// first, then silent mode, and only then the dialog.
bool NativePrompts::NativeErrorPrompt(const MainThreadCall& showOnMainThread,
                                      const std::string& text, bool& retry, std::uint32_t code) {
  retry = false;
  if (code == 0) return false;
  // Traced before the mode is looked up, so failures that are settled without a dialog are logged
  // too.
  trace("        <NATIVE ERROR>");
  trace("          < " + text + " >");
  trace("        </NATIVE ERROR>");
  NativeErrorMode mode = GetErrorMode(p_.variables);
  for (const ErrorModeRowPrompt& row : kNativePromptErrorModes) {
    if (row.mode != mode || row.ask) continue;
    retry = row.retry;
    if (row.cancel)
      p_.variables.DefineVariable(kVarIsCancelled, kTrueText, kNativePromptErrorContext);
    return row.cancel;
  }
  if (p_.variables.silentMode()) return false;  // nobody to ask: ignored
  // This stays the answer if the call returns without having run the dialog.
  NativeDialogAnswer answer = NativeDialogAnswer::Cancel;
  std::string box = text + "\r\r" + p_.messages.text(kNativePromptTryAgainMessage);
  std::string caption = p_.messages.text(kNativePromptErrorCaptionMessage);
  // The lambda refers to locals of this function, which is sound only because the call does not
  // return before the dialog is done.
  showOnMainThread([&] { answer = p_.dialogs.ShowNativeErrorDialog(box, caption); });
  NativeAnswerMeaning meaning = meaningOf(answer);
  retry = meaning.yes;
  // Yes to All stores RETRY and No to All stores IGNORE, so the next failure is settled by the
  // mode table. `retry` must already hold the new answer here.
  if (meaning.toAll)
    p_.variables.SetVariable("NATIVE_ERROR", retry ? "RETRY" : "IGNORE", kNativePromptErrorContext);
  if (meaning.cancel)
    p_.variables.SetVariable(kVarIsCancelled, kTrueText, kNativePromptErrorContext);
  return meaning.cancel;
}

bool NativePrompts::NativeOverwritePrompt(const MainThreadCall& showOnMainThread,
                                          const std::string& source, const std::string& target,
                                          bool& overwrite) {
  // Preset to true for the returns that do not touch it: a missing target, ALWAYS with the older
  // flag, and a silent run that would have asked.
  overwrite = true;
  if (!p_.files.exists(target)) return false;
  NativeOverwriteMode mode = GetOverwriteMode(p_.variables);
  // These two early returns give the same result as the table but spare reading versions and dates
  // from both files.
  if (mode.kind == NativeOverwriteKind::Never) {
    overwrite = false;
    return false;
  }
  if (mode.kind == NativeOverwriteKind::Always && mode.older) return false;
  FileAgeTexts ages;
  bool newer = IsSourceNewer(source, target, ages);
  OverwriteDecision decision = decideOverwrite(mode, newer);
  if (decision != OverwriteDecision::Ask) {
    overwrite = decision == OverwriteDecision::Overwrite;
    return false;
  }
  // An unattended run has nobody to ask: it takes the newer or forced copy
  // as the script's settings would, and changes no setting.
  if (p_.variables.silentMode()) return false;
  const RuntimeMessages& m = p_.messages;
  // Old and new name roles, not ages: the target is shown as old and the source as new, even when
  // the source has the lower version.
  std::string box = target + "\r\r" + m.text(kNativePromptOldVersionMessage) + ages.targetVersion +
                    "\r" + m.text(kNativePromptOldDateMessage) + ages.targetDate + "\r\r" +
                    m.text(kNativePromptNewVersionMessage) + ages.sourceVersion + "\r" +
                    m.text(kNativePromptNewDateMessage) + ages.sourceDate + "\r\r" +
                    m.text(kNativePromptOverwriteQuestionMessage);
  std::string caption = m.text(kNativePromptOverwriteCaptionMessage);
  NativeDialogAnswer answer = NativeDialogAnswer::Cancel;
  showOnMainThread([&] { answer = p_.dialogs.ShowOverwriteDialog(box, caption); });
  NativeAnswerMeaning meaning = meaningOf(answer);
  overwrite = meaning.yes;
  // Only the kind is rewritten, not the older flag. After ALWAYS with that flag off, a later
  // source that is not newer is kept out without a question.
  if (meaning.toAll)
    p_.variables.SetVariable("NATIVE_OVERWRITE", overwrite ? "ALWAYS" : "NEVER",
                             kNativePromptOverwriteContext);
  if (meaning.cancel)
    p_.variables.SetVariable(kVarIsCancelled, kTrueText, kNativePromptErrorContext);
  return meaning.cancel;
}

std::string NativePrompts::versionText(const std::string& file) {
  FileVersionNumbers v = GetFileVersionNumbers(p_.files, file);
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                     std::to_string(v.release) + "." + std::to_string(v.build);
  return text == "0.0.0.0" ? p_.messages.text(kNativePromptNoVersionMessage) : text;
}

// All four texts are filled before the first return, because the overwrite box shows them
// whichever rule decides.
bool NativePrompts::IsSourceNewer(const std::string& source, const std::string& target,
                                  FileAgeTexts& texts) {
  FileVersionNumbers sv = GetFileVersionNumbers(p_.files, source);
  FileVersionNumbers tv = GetFileVersionNumbers(p_.files, target);
  texts.sourceVersion = versionText(source);
  texts.targetVersion = versionText(target);
  texts.sourceDate = FileDateText(source);
  texts.targetDate = FileDateText(target);
  // The message text doubles as the marker for a missing version, so it must be the same text
  // versionText returns.
  const std::string none = p_.messages.text(kNativePromptNoVersionMessage);
  if (texts.sourceVersion != none && texts.targetVersion != none) {
    const std::uint32_t s[] = {sv.major, sv.minor, sv.release, sv.build};
    const std::uint32_t t[] = {tv.major, tv.minor, tv.release, tv.build};
    for (int i = 0; i < 4; ++i)
      if (s[i] != t[i]) return s[i] > t[i];
    return false;
  }
  if (texts.targetVersion != none) return false;  // only the source has none
  // A packed file date counts in 2-second steps.
  auto steps = [&](const std::string& file) -> std::optional<std::int64_t> {
    std::optional<platform::winpath::FileInfo> info = p_.files.fileInfo(file);
    if (!info) return std::nullopt;
    // Whole seconds are halved, so 1700000000 and 1700000001 both give 850000000 and count as
    // equally old, while 1700000002 gives 850000001 and is newer.
    auto seconds = std::chrono::floor<std::chrono::seconds>(info->lastWriteTime);
    return seconds.time_since_epoch().count() / 2;
  };
  std::optional<std::int64_t> sourceAge = steps(source);
  std::optional<std::int64_t> targetAge = steps(target);
  // A source without file information is not newer; a target without it loses to a source that has
  // it.
  return sourceAge && (!targetAge || *sourceAge > *targetAge);
}

std::string NativePrompts::FileDateText(const std::string& file) {
  std::optional<platform::winpath::FileInfo> info;
  // A failed lookup becomes the unknown-date text, so a date meant for display does not stop the
  // prompt.
  try {
    info = p_.files.fileInfo(file);
  } catch (const std::exception&) {
  }
  if (!info) return p_.messages.text(kNativePromptUnknownDateMessage);
  // to_time_t takes a time point in the system clock's own duration, so the file time is cast to
  // it first.
  std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(info->lastWriteTime));
  std::tm local{};
  // localtime_r fills the caller's struct rather than a shared static one, which matters off the
  // main thread. It returns null when the time cannot be converted.
  if (!localtime_r(&seconds, &local)) return p_.messages.text(kNativePromptUnknownDateMessage);
  LocaleFormats formats = localeFormats(p_.localeId);
  return formatLocalTime(formats.shortDate, local) + " " + formatLocalTime(formats.longTime, local);
}

}  // namespace setup
