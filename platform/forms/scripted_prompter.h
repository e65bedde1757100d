#pragma once
// A prompter for tests: every box and chooser must be expected by the script.
//
//   ScriptedPrompter prompter;
//   prompter.expectBox(Answer::No, "Uscire");   // the next box must say "Uscire"
//   ... run the code ...
//   EXPECT_EQ(prompter.boxTexts(), (std::vector<std::string>{"Uscire ?"}));
//   EXPECT_TRUE(prompter.pending().empty());
//
// Entries are used in order. A box that the script does not answer (no entry
// left, an entry for another kind, a text that does not match, an answer that
// is not one of the box's buttons) throws UnansweredPrompt naming the box, so
// the test fails instead of hanging. Each such failure is also kept in
// failures(), for a fixture's tear-down to check in case code under test
// swallowed the exception.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/prompter.h"

namespace platform::forms {

enum class PromptKind { MessageBox, OpenFile, SaveFile, Folder };

/// One box or chooser as it was shown, with what the script answered.
struct ShownPrompt {
  PromptKind kind = PromptKind::MessageBox;
  MessageBoxRequest box;            // message boxes
  std::string title;                // choosers
  std::string initialFolder;        // choosers
  std::optional<Answer> answer;     // message boxes that were answered
  std::optional<std::string> path;  // choosers: the path given, none for cancel
};

class ScriptedPrompter : public Prompter {
 public:
  using Responder = std::function<Answer(const MessageBoxRequest&)>;

  /// The next message box is answered with `answer`; when `textPart` is not
  /// empty the box's text must contain it (exact bytes).
  ScriptedPrompter& expectBox(Answer answer, std::string textPart = {});
  /// The next message box is answered by `respond`, which may act while the
  /// box is open (post calls, run the loop) and returns the button.
  ScriptedPrompter& expectBox(Responder respond, std::string textPart = {});
  /// The next chooser of that kind gives `path` (none: the user cancels);
  /// `titlePart` as `textPart` above, on the chooser's title.
  ScriptedPrompter& expectOpenFile(std::optional<std::string> path, std::string titlePart = {});
  ScriptedPrompter& expectSaveFile(std::optional<std::string> path, std::string titlePart = {});
  ScriptedPrompter& expectFolder(std::optional<std::string> path, std::string titlePart = {});

  Answer messageBox(const MessageBoxRequest& box) override;
  std::optional<std::string> chooseFileToOpen(const FileChooserRequest& request) override;
  std::optional<std::string> chooseFileToSave(const FileChooserRequest& request) override;
  std::optional<std::string> chooseFolder(const FolderChooserRequest& request) override;

  /// Every box and chooser shown, in order, answered or not.
  const std::vector<ShownPrompt>& shown() const { return shown_; }
  /// The texts of the message boxes shown, in order.
  std::vector<std::string> boxTexts() const;
  /// The script entries not used yet, described (empty when all were used).
  std::vector<std::string> pending() const;
  /// Every prompt that went unanswered, as the UnansweredPrompt messages.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  struct Entry {
    PromptKind kind;
    std::string part;
    Responder respond;                // message boxes
    std::optional<std::string> path;  // choosers
  };

  std::optional<std::string> choose(PromptKind kind, const std::string& title,
                                    const std::string& initialFolder);
  Entry take(PromptKind kind, const std::string& text, const std::string& what);
  [[noreturn]] void fail(const std::string& message);

  std::deque<Entry> script_;
  std::vector<ShownPrompt> shown_;
  std::vector<std::string> failures_;
};

}  // namespace platform::forms
