/*
 * Plays back a queue of expected prompts and records what was shown. The expect methods append
 * entries; messageBox() and choose() first record the prompt, then call take(), which checks the
 * front entry and removes it when it fits. Anything that does not fit goes to fail(), which notes
 * the message and throws. The three choosers differ only in the kind they pass to choose().
 */
#include "platform/forms/scripted_prompter.h"

#include <algorithm>

namespace platform::forms {

namespace {

const char* kindName(PromptKind kind) {
  switch (kind) {
    case PromptKind::MessageBox:
      return "message box";
    case PromptKind::OpenFile:
      return "open-file chooser";
    case PromptKind::SaveFile:
      return "save-file chooser";
    case PromptKind::Folder:
      return "folder chooser";
  }
  return "prompt";
}

std::string describeEntryPart(const std::string& part) {
  return part.empty() ? std::string() : " containing \"" + part + "\"";
}

}  // namespace

ScriptedPrompter& ScriptedPrompter::expectBox(Answer answer, std::string textPart) {
  // Wraps the fixed answer in a responder, so messageBox() has a single way to get an answer. The
  // capture is by value because the entry outlives this call.
  return expectBox([answer](const MessageBoxRequest&) { return answer; }, std::move(textPart));
}

ScriptedPrompter& ScriptedPrompter::expectBox(Responder respond, std::string textPart) {
  script_.push_back({PromptKind::MessageBox, std::move(textPart), std::move(respond), {}});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::expectOpenFile(std::optional<std::string> path,
                                                   std::string titlePart) {
  script_.push_back({PromptKind::OpenFile, std::move(titlePart), {}, std::move(path)});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::expectSaveFile(std::optional<std::string> path,
                                                   std::string titlePart) {
  script_.push_back({PromptKind::SaveFile, std::move(titlePart), {}, std::move(path)});
  return *this;
}

ScriptedPrompter& ScriptedPrompter::expectFolder(std::optional<std::string> path,
                                                 std::string titlePart) {
  script_.push_back({PromptKind::Folder, std::move(titlePart), {}, std::move(path)});
  return *this;
}

void ScriptedPrompter::fail(const std::string& message) {
  // Stored before the throw, so the message survives even if the calling code catches the
  // exception.
  failures_.push_back(message);
  throw UnansweredPrompt(message);
}

// Removes and returns the front entry if its kind and text fit. On a mismatch the entry stays in
// the queue, so a later prompt is checked against the same one.
ScriptedPrompter::Entry ScriptedPrompter::take(PromptKind kind, const std::string& text,
                                               const std::string& what) {
  // fail() does not return, so front() below is never reached with an empty script.
  if (script_.empty()) fail(std::string("unanswered ") + kindName(kind) + ": " + what);
  Entry& next = script_.front();
  if (next.kind != kind) {
    fail(std::string("unanswered ") + kindName(kind) + ": " + what + "; the script expected a " +
         kindName(next.kind) + describeEntryPart(next.part));
  }
  // An empty part accepts any text; otherwise the match is a plain, case-sensitive substring
  // search.
  if (!next.part.empty() && text.find(next.part) == std::string::npos) {
    fail(std::string("unanswered ") + kindName(kind) + ": " + what + "; the script expected one" +
         describeEntryPart(next.part));
  }
  // Moved out before pop_front(), which destroys the element that next refers to.
  Entry entry = std::move(next);
  script_.pop_front();
  return entry;
}

Answer ScriptedPrompter::messageBox(const MessageBoxRequest& box) {
  ShownPrompt record;
  record.kind = PromptKind::MessageBox;
  record.box = box;
  // Recorded before the script is consulted, so a box that fails still appears in shown() and
  // boxTexts(), with no answer set.
  shown_.push_back(record);
  // An index, not a reference: the responder may show further prompts, and growing shown_ can move
  // its elements.
  std::size_t at = shown_.size() - 1;
  Entry entry = take(PromptKind::MessageBox, box.text, box.describe());
  // The entry has already left the script, so a box shown from inside the responder is matched
  // against the following entry.
  Answer answer = entry.respond(box);
  std::vector<Answer> choices = box.choices();
  // Catches, for example, Yes given to an OK box. The entry is spent by then and the record's
  // answer stays empty.
  if (std::find(choices.begin(), choices.end(), answer) == choices.end()) {
    fail(std::string("message box answered with ") + answerName(answer) +
         ", which it does not offer: " + box.describe());
  }
  shown_[at].answer = answer;
  return answer;
}

std::optional<std::string> ScriptedPrompter::choose(PromptKind kind, const std::string& title,
                                                    const std::string& initialFolder) {
  ShownPrompt record;
  record.kind = kind;
  record.title = title;
  record.initialFolder = initialFolder;
  shown_.push_back(record);
  std::size_t at = shown_.size() - 1;
  Entry entry = take(kind, title, "\"" + title + "\"");
  // An entry without a path leaves this empty, which is how a cancelled chooser looks. An
  // unanswered one also has no path, but take() throws before this line and adds to failures_.
  shown_[at].path = entry.path;
  return entry.path;
}

std::optional<std::string> ScriptedPrompter::chooseFileToOpen(const FileChooserRequest& request) {
  return choose(PromptKind::OpenFile, request.title, request.initialFolder);
}

std::optional<std::string> ScriptedPrompter::chooseFileToSave(const FileChooserRequest& request) {
  return choose(PromptKind::SaveFile, request.title, request.initialFolder);
}

std::optional<std::string> ScriptedPrompter::chooseFolder(const FolderChooserRequest& request) {
  return choose(PromptKind::Folder, request.title, request.initialFolder);
}

std::vector<std::string> ScriptedPrompter::boxTexts() const {
  std::vector<std::string> texts;
  for (const ShownPrompt& p : shown_) {
    if (p.kind == PromptKind::MessageBox) texts.push_back(p.box.text);
  }
  return texts;
}

std::vector<std::string> ScriptedPrompter::pending() const {
  std::vector<std::string> out;
  // The first item describes the entry that the next prompt must fit.
  for (const Entry& e : script_) out.push_back(kindName(e.kind) + describeEntryPart(e.part));
  return out;
}

}  // namespace platform::forms
