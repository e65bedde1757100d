#pragma once
// A prompter for headless runs: shows each box on a text stream and reads the
// answer from another (normally the terminal).
//
// A box prints as "[caption] text" and the buttons, e.g. "Yes/No [No]? ";
// the user types a button's name or its first letter (ignoring case), or
// nothing for the default. At the end of the input the box is dismissed
// (Cancel, OK) or, when it cannot be, gets its default button. Choosers read
// one line: a path, or nothing to cancel.

#include <functional>
#include <iosfwd>
#include <string>

#include "platform/forms/prompter.h"

namespace platform::forms {

class TerminalPrompter : public Prompter {
 public:
  /// Converts code-page text to what the terminal shows (UTF-8) and back.
  using Convert = std::function<std::string(const std::string&)>;

  /// The streams must outlive the prompter. Without converters the bytes
  /// pass unchanged.
  TerminalPrompter(std::istream& in, std::ostream& out, Convert toTerminal = {},
                   Convert fromTerminal = {});

  Answer messageBox(const MessageBoxRequest& box) override;
  std::optional<std::string> chooseFileToOpen(const FileChooserRequest& request) override;
  std::optional<std::string> chooseFileToSave(const FileChooserRequest& request) override;
  std::optional<std::string> chooseFolder(const FolderChooserRequest& request) override;

 private:
  std::optional<std::string> readPath(const std::string& title, const std::string& initialFolder);
  std::string shown(const std::string& text) const;

  std::istream& in_;
  std::ostream& out_;
  Convert toTerminal_;
  Convert fromTerminal_;
};

}  // namespace platform::forms
