#pragma once
// Message boxes and the file and folder choosers, behind one interface.
//
// The programs ask the user through a Prompter: a scripted one in tests
// (scripted_prompter.h), a terminal one in headless runs
// (terminal_prompter.h), a window toolkit's one when a renderer exists.
// Texts are code-page bytes; a prompter that shows them converts at its edge.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::forms {

/// Button sets, with the runtime's style values (MsgBox and MessageBox agree).
enum class MsgButtons : int {
  OK = 0,
  OKCancel = 1,
  AbortRetryIgnore = 2,
  YesNoCancel = 3,
  YesNo = 4,
  RetryCancel = 5,
};

enum class MsgIcon : int {
  None = 0,
  Critical = 16,
  Question = 32,
  Exclamation = 48,
  Information = 64
};

enum class MsgDefault : int { First = 0, Second = 256, Third = 512, Fourth = 768 };

/// The button the user chose, with the runtime's values (vbOK = IDOK = 1 ...).
enum class Answer : int { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

/// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
const char* answerName(Answer answer);

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  MsgButtons buttons = MsgButtons::OK;
  MsgIcon icon = MsgIcon::None;
  MsgDefault defaultButton = MsgDefault::First;

  /// From a style number (buttons + icon + default button, as MsgBox and
  /// MessageBox take it). Unknown button sets become OK; other bits
  /// (modality, help button) are ignored.
  static MessageBoxRequest fromStyle(std::string text, int style, std::string caption = {});
  /// The style number back.
  int style() const;
  /// The buttons in the order shown.
  std::vector<Answer> choices() const;
  /// The button that Enter picks: the default button, or the first when the
  /// default names a button the set does not have.
  Answer defaultAnswer() const;
  /// What closing the box without a choice (Esc, close box) answers: Cancel
  /// when offered, OK for a lone OK; none for Yes/No and Abort/Retry/Ignore,
  /// which cannot be dismissed.
  std::optional<Answer> dismissAnswer() const;
  /// One line for messages and logs: [caption] text (buttons).
  std::string describe() const;
};

/// A file chooser (the common dialog's open or save box).
struct FileChooserRequest {
  std::string title;
  std::string initialFolder;  // Windows path
  std::string fileName;       // proposed name
  std::string filter;         // "Text (*.txt)|*.txt|All files|*.*"
  std::string defaultExtension;
};

struct FolderChooserRequest {
  std::string title;
  std::string initialFolder;  // Windows path
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  /// Shows the box and returns the chosen button, always one of
  /// box.choices(). Loop thread only.
  virtual Answer messageBox(const MessageBoxRequest& box) = 0;
  /// The chosen file (Windows path), or none when the user cancelled.
  virtual std::optional<std::string> chooseFileToOpen(const FileChooserRequest& request) = 0;
  virtual std::optional<std::string> chooseFileToSave(const FileChooserRequest& request) = 0;
  /// The chosen folder (Windows path), or none when the user cancelled.
  virtual std::optional<std::string> chooseFolder(const FolderChooserRequest& request) = 0;
};

/// A message box, chooser or modal form that nobody answers: in tests, the
/// failure that replaces a hang. The message names what was shown (the box's
/// text, the form's caption). It derives from std::logic_error so that a test
/// that lets it escape reports that message; code under test must not catch
/// it (the scripted prompter also records it, for a check at tear-down).
class UnansweredPrompt : public std::logic_error {
 public:
  explicit UnansweredPrompt(const std::string& message) : std::logic_error(message) {}
};

}  // namespace platform::forms
