/*
 * Asks each question on the output stream and reads the reply as one line from the input stream.
 * messageBox() repeats its question until matchAnswer() recognises the reply, the line is empty or
 * the input ends. The choosers share readPath(), which asks once and treats an empty line or the
 * end of input as cancel.
 */
#include "platform/forms/terminal_prompter.h"

#include <istream>
#include <ostream>

#include "platform/text/casefold.h"
#include "platform/text/lines.h"

namespace platform::forms {

namespace {

std::optional<Answer> matchAnswer(const std::string& typed, const std::vector<Answer>& choices) {
  for (Answer a : choices) {
    if (text::equalsNoCaseAscii(typed, answerName(a))) return a;
  }
  // Full names are tried first. No button set has two names with the same first letter, so a
  // single letter fits at most one choice.
  if (typed.size() == 1) {
    for (Answer a : choices) {
      if (text::equalsNoCaseAscii(typed, std::string(1, answerName(a)[0]))) return a;
    }
  }
  return std::nullopt;
}

}  // namespace

TerminalPrompter::TerminalPrompter(std::istream& in, std::ostream& out, Convert toTerminal,
                                   Convert fromTerminal)
    : in_(in),
      out_(out),
      toTerminal_(std::move(toTerminal)),
      fromTerminal_(std::move(fromTerminal)) {}

std::string TerminalPrompter::shown(const std::string& text) const {
  // Calling an empty std::function would throw, so a missing converter means the text is used as
  // it is.
  return toTerminal_ ? toTerminal_(text) : text;
}

Answer TerminalPrompter::messageBox(const MessageBoxRequest& box) {
  std::vector<Answer> choices = box.choices();
  out_ << "[" << shown(box.caption) << "] " << shown(box.text) << "\n";
  for (;;) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      out_ << (i ? "/" : "") << answerName(choices[i]);
    }
    // Flushed because no newline follows, and the question must be visible before the read blocks.
    out_ << " [" << answerName(box.defaultAnswer()) << "]? " << std::flush;
    std::string line;
    if (!std::getline(in_, line)) {
      out_ << "\n";
      // Returns instead of asking again, since a stream at its end would fail on every further
      // read. Yes/No has no dismiss answer and gets its default.
      return box.dismissAnswer().value_or(box.defaultAnswer());
    }
    std::string typed = text::trimmedLine(line);
    if (typed.empty()) return box.defaultAnswer();
    if (std::optional<Answer> a = matchAnswer(typed, choices)) return *a;
  }
}

std::optional<std::string> TerminalPrompter::readPath(const std::string& title,
                                                      const std::string& initialFolder) {
  out_ << "[" << shown(title) << "] (" << shown(initialFolder) << ") path? " << std::flush;
  std::string line;
  if (!std::getline(in_, line)) return std::nullopt;
  std::string typed = text::trimmedLine(line);
  if (typed.empty()) return std::nullopt;
  return fromTerminal_ ? fromTerminal_(typed) : typed;
}

std::optional<std::string> TerminalPrompter::chooseFileToOpen(const FileChooserRequest& request) {
  return readPath(request.title, request.initialFolder);
}

std::optional<std::string> TerminalPrompter::chooseFileToSave(const FileChooserRequest& request) {
  return readPath(request.title, request.initialFolder);
}

std::optional<std::string> TerminalPrompter::chooseFolder(const FolderChooserRequest& request) {
  return readPath(request.title, request.initialFolder);
}

}  // namespace platform::forms
