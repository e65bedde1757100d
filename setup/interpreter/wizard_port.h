#pragma once
// Where the interpreter and the wizard meet, in both directions, so that
// each is built and tested without the other:
// - WizardPort: what the interpreter and the start-up ask of the wizard's
//   dialog runtime (setup/wizard implements it);
// - WizardScript: what the wizard reads and writes of the running script
//   (variables, the silent flag, the language and its translations); the
//   interpreter's run state implements it over its variable store.
// Both run on the main thread only.
//
// Contract: names and signatures below stay; more may be added.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace setup {

/// A window handle as the script sees it (`WINDOWHANDLE`); 0 for none.
using PageWindow = std::uint32_t;

/// What ended a modal page.
enum PageResult : int {
  kPageCancel = 2,
  kPageNext = 6,
  kPageBack = 7,
  kPageCustom = 8,  // a control's custom action; its Name comes with it
};

/// A page that cannot be preloaded: its page file is missing, unreadable or
/// not a page file ("Invalid stream format"), or its rules file is missing or
/// unreadable. what() is the text for the error box.
class WizardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WizardPort {
 public:
  virtual ~WizardPort() = default;

  /// `InitDialogRuntime`: starts the runtime with the support folder
  /// (Windows path). Sets KOLV_IsCancelled to "FALSE".
  virtual void InitDialogRuntime(const std::string& supportFolder) = 0;
  /// `PreloadWizardDialog`: creates (or replaces) the page of `key` from
  /// the page file and the rules file beside it (page file + ".kivf").
  /// Returns the page's window. Throws WizardError.
  virtual PageWindow PreloadWizardDialog(const std::string& key, const std::string& pageFile) = 0;
  /// `ShowWizardDialog`: shows a preloaded page. Modal: waits for the
  /// user's decision and returns a PageResult (clickedName is the control's
  /// Name for kPageCustom, else empty); a silent run returns kPageNext at
  /// once. Not modal: returns the page's window at once, 0 in a silent run
  /// (no page is shown).
  virtual int ShowWizardDialog(const std::string& key, std::string& clickedName, bool modal) = 0;
  /// `PrepareWizardDialog`: readies the preloaded page of `key` for its
  /// show (bound controls read from the variables, rules applied).
  virtual void PrepareWizardDialog(const std::string& key) = 0;
  /// `ReleaseWizardDialog`: detaches the page of `key` once it is done
  /// with, before the next page is prepared.
  virtual void ReleaseWizardDialog(const std::string& key) = 0;
  /// `HideWizardDialog`: hides the page being shown and the page of `key`.
  virtual void HideWizardDialog(const std::string& key) = 0;
  /// `FreeDialogRuntime`: frees every page and empties the page texts.
  virtual void FreeDialogRuntime() = 0;
  /// `GetCurrentDialogKey`: the key of the page being shown, "" for none.
  virtual std::string GetCurrentDialogKey() const = 0;
  /// The current page window: the page shown last; the interpreter sets it
  /// too (0 after a modal page or "Hide Dialog") and publishes it as
  /// WINDOWHANDLE.
  virtual PageWindow currentPageWindow() const = 0;
  virtual void setCurrentPageWindow(PageWindow window) = 0;
};

class WizardScript {
 public:
  virtual ~WizardScript() = default;

  /// `GetVariable`: the stored value, "" when undefined.
  virtual std::string GetVariable(std::string_view name) const = 0;
  /// Whether the variable is defined.
  virtual bool VariableDefined(std::string_view name) const = 0;
  /// `SetVariable` and `DefineVariable` with their rules (command-line
  /// values win in silent runs, a value of "$NAME$" stores "").
  virtual void SetVariable(std::string_view name, std::string_view value,
                           std::string_view context) = 0;
  virtual void DefineVariable(std::string_view name, std::string_view value,
                              std::string_view context) = 0;
  /// `ExpandVariables`: references to defined variables replaced, bounded.
  virtual std::string ExpandVariables(std::string_view text) const = 0;
  /// `NormalizePath`: expanded, doubled backslashes collapsed (UNC kept).
  virtual std::string NormalizePath(std::string_view path) const = 0;

  /// The silent-run flag.
  virtual bool silentMode() const = 0;
  /// The title-only flag (KOLVLOGO is "TRUE"): captions carry no maker
  /// suffix.
  virtual bool titleOnly() const = 0;
  /// The automatic progress flag: set while a job runs and the page timer
  /// should pump its progress.
  virtual bool automaticProgress() const = 0;
  /// `RuntimeMessages`: the current text of the runtime message whose
  /// English default is `englishText` (the text itself when unknown).
  virtual std::string runtimeMessage(std::string_view englishText) const = 0;
  /// `WizardCaption`: the caption of the wizard's message boxes.
  virtual std::string wizardCaption() const = 0;
  /// The current language name; "" when none is current.
  virtual std::string currentLanguage() const = 0;
  /// The translation of a control's text: the first entry of the
  /// translation lists whose page file and control name both equal the
  /// arguments (ASCII letters compared ignoring case); none when no entry
  /// matches.
  virtual std::optional<std::string> findTranslation(std::string_view pageFile,
                                                     std::string_view controlName) const = 0;
};

}  // namespace setup
