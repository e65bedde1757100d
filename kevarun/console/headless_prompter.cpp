/*
 * Answers dialogs without opening a window. messageBox takes the answer of the operator callback
 * or falls back to the box's default, and the three choosers return nullopt, as a cancelled dialog
 * would. Each of them reports through note, which puts the text on one line and writes it to the
 * log and, when one is set, to the trace sink.
 */
#include "kevarun/console/headless_prompter.h"

#include <ostream>

#include "platform/text/codepage.h"

namespace kevarun {

platform::forms::Answer HeadlessPrompter::messageBox(
    const platform::forms::MessageBoxRequest& box) {
  // Calling an empty std::function throws, so an unset callback has to be skipped here.
  if (operator_) {
    if (std::optional<platform::forms::Answer> given = operator_(box)) {
      note(box.describe() + " -> " + platform::forms::answerName(*given),
           "risposta dal canale di controllo");
      return *given;
    }
  }
  const platform::forms::Answer answer = box.defaultAnswer();
  note(box.describe() + " -> " + platform::forms::answerName(answer));
  return answer;
}

std::optional<std::string> HeadlessPrompter::chooseFileToOpen(
    const platform::forms::FileChooserRequest& request) {
  note("[" + request.title + "] file to open -> cancelled");
  return std::nullopt;
}

std::optional<std::string> HeadlessPrompter::chooseFileToSave(
    const platform::forms::FileChooserRequest& request) {
  note("[" + request.title + "] file to save -> cancelled");
  return std::nullopt;
}

std::optional<std::string> HeadlessPrompter::chooseFolder(
    const platform::forms::FolderChooserRequest& request) {
  note("[" + request.title + "] folder -> cancelled");
  return std::nullopt;
}

void HeadlessPrompter::note(const std::string& text, const char* how) {
  // One line on the terminal: each line end (CR LF, CR or LF) one blank.
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      shown += c;
      continue;
    }
    shown += ' ';
    // Skips the LF of a CR LF pair: "A\r\nB" gives "A B", while "A\n\rB" gives two blanks.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  // Only the log line goes through shownUtf8; the sink gets the text as it stands. std::endl
  // flushes each line at once.
  log_ << "kevarun: " << platform::text::shownUtf8(shown) << std::endl;
  if (trace_) trace_(" -----> Finestra di messaggio (" + std::string(how) + ") : " + shown);
}

}  // namespace kevarun
