#pragma once
// The two questions the native actions ask: what to do after a failed
// operation (retry, ignore, cancel) and whether to overwrite a file that
// exists. Script variables answer both in advance (NATIVE_ERROR,
// NATIVE_OVERWRITE, NATIVE_OVERWRITE_OLDER); a "to all" answer rewrites
// them for the rest of the run.
//
// Threads: the prompts run on the native job's thread; the dialogs are shown
// on the main thread through the job's synchronised call (`showOnMainThread`)
// while the job waits. Variables go through the store's own lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "setup/variables/native_settings.h"

namespace platform::forms {
class Prompter;
}
namespace platform::winpath {
class FileSystem;
}

namespace setup {

class RuntimeMessages;
class ScriptVariables;

/// The five buttons of both dialogs.
enum class NativeDialogAnswer { Yes, No, Cancel, NoToAll, YesToAll };

/// The two five-button dialogs, owned by the current wizard page. Main
/// thread only.
class NativePromptDialogs {
 public:
  virtual ~NativePromptDialogs() = default;
  /// `text` is the whole box text; `caption` "Error" or "Overwrite".
  virtual NativeDialogAnswer ShowNativeErrorDialog(const std::string& text,
                                                   const std::string& caption) = 0;
  virtual NativeDialogAnswer ShowOverwriteDialog(const std::string& text,
                                                 const std::string& caption) = 0;
};

/// The dialogs over a prompter whose boxes offer at most three buttons:
/// Yes, No, Cancel first; a Yes or No is then offered for every later
/// question of its kind (Yes to All, No to All) in a Yes/No box.
class PrompterNativeDialogs : public NativePromptDialogs {
 public:
  /// `prompter` must outlive the dialogs.
  explicit PrompterNativeDialogs(platform::forms::Prompter& prompter) : prompter_(prompter) {}
  NativeDialogAnswer ShowNativeErrorDialog(const std::string& text,
                                           const std::string& caption) override;
  NativeDialogAnswer ShowOverwriteDialog(const std::string& text,
                                         const std::string& caption) override;

 private:
  NativeDialogAnswer ask(const std::string& text, const std::string& caption, bool error);
  platform::forms::Prompter& prompter_;
};

/// What an answer means: to-all, yes (retry or overwrite), cancel.
struct NativeAnswerMeaning {
  bool toAll = false;
  bool yes = false;
  bool cancel = false;
  bool operator==(const NativeAnswerMeaning&) const = default;
};
NativeAnswerMeaning meaningOf(NativeDialogAnswer answer);

/// What the overwrite question comes to for an existing target.
enum class OverwriteDecision { Keep, Overwrite, Ask };
/// The decision table: mode, the older flag and whether the source is newer.
OverwriteDecision decideOverwrite(const NativeOverwriteMode& mode, bool sourceNewer);

/// The texts `IsSourceNewer` gives besides its answer.
struct FileAgeTexts {
  std::string sourceVersion;
  std::string targetVersion;
  std::string sourceDate;
  std::string targetDate;
};

struct NativePromptParts {
  ScriptVariables& variables;
  const RuntimeMessages& messages;
  platform::winpath::FileSystem& files;
  NativePromptDialogs& dialogs;
  /// The locale whose short date and long time `FileDateText` uses.
  std::uint32_t localeId = 0x0409;
  /// The trace log's append (may be empty).
  std::function<void(std::string_view)> trace;
};

class NativePrompts {
 public:
  /// Runs a call on the main thread and waits for it (the job's
  /// synchronize); throws what the job's synchronize throws.
  using MainThreadCall = std::function<void(const std::function<void()>&)>;

  /// Everything in `parts` must outlive the prompts.
  explicit NativePrompts(NativePromptParts parts) : p_(std::move(parts)) {}

  /// `NativeErrorPrompt`: the answer to a failure with system error `code`;
  /// true when the run is to be cancelled (KOLV_IsCancelled is then
  /// "TRUE"). Code 0 asks and traces nothing.
  bool NativeErrorPrompt(const MainThreadCall& showOnMainThread, const std::string& text,
                         bool& retry, std::uint32_t code);
  /// `NativeOverwritePrompt`: whether `target` is overwritten by `source`;
  /// true when the run is to be cancelled. A silent run never asks: what
  /// would be asked overwrites, without changing NATIVE_OVERWRITE.
  bool NativeOverwritePrompt(const MainThreadCall& showOnMainThread, const std::string& source,
                             const std::string& target, bool& overwrite);

  /// `IsSourceNewer`: versions compared part by part as numbers; a target
  /// without a version by last-write times in 2-second steps; a source
  /// without a version is not newer.
  bool IsSourceNewer(const std::string& source, const std::string& target, FileAgeTexts& texts);
  /// `FileDateText`: the last-write time in the locale's short date and long
  /// time; "<unknown date>" when the file has none.
  std::string FileDateText(const std::string& file);

 private:
  std::string versionText(const std::string& file);
  void trace(std::string_view line) const;

  NativePromptParts p_;
};

}  // namespace setup
