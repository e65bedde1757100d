/*
 * Splits a message-box style number into fields and works out from them which buttons the box
 * offers, which one Enter picks, what closing it yields, and a log line. choices() is the base:
 * defaultAnswer() indexes its list and describe() joins its names. Results are computed on each
 * call, so a field changed after fromStyle() counts from the next call.
 */
#include "platform/forms/prompter.h"

namespace platform::forms {

const char* answerName(Answer answer) {
  switch (answer) {
    case Answer::OK:
      return "OK";
    case Answer::Cancel:
      return "Cancel";
    case Answer::Abort:
      return "Abort";
    case Answer::Retry:
      return "Retry";
    case Answer::Ignore:
      return "Ignore";
    case Answer::Yes:
      return "Yes";
    case Answer::No:
      return "No";
  }
  return "?";
}

MessageBoxRequest MessageBoxRequest::fromStyle(std::string text, int style, std::string caption) {
  MessageBoxRequest box;
  box.text = std::move(text);
  box.caption = std::move(caption);
  int buttons = style & 0x0F;
  // The low four bits can hold 0 to 15, but only 0 to 5 are button sets. Style 9 becomes OK, and
  // style() then gives 0, not 9.
  box.buttons = buttons <= 5 ? static_cast<MsgButtons>(buttons) : MsgButtons::OK;
  int icon = style & 0xF0;
  box.icon = icon <= 64 ? static_cast<MsgIcon>(icon) : MsgIcon::None;
  // The mask leaves 0, 256, 512 or 768, all of them enumerators, so no range check is needed here.
  box.defaultButton = static_cast<MsgDefault>(style & 0x300);
  return box;
}

int MessageBoxRequest::style() const {
  return static_cast<int>(buttons) | static_cast<int>(icon) | static_cast<int>(defaultButton);
}

std::vector<Answer> MessageBoxRequest::choices() const {
  switch (buttons) {
    case MsgButtons::OK:
      return {Answer::OK};
    case MsgButtons::OKCancel:
      return {Answer::OK, Answer::Cancel};
    case MsgButtons::AbortRetryIgnore:
      return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case MsgButtons::YesNoCancel:
      return {Answer::Yes, Answer::No, Answer::Cancel};
    case MsgButtons::YesNo:
      return {Answer::Yes, Answer::No};
    case MsgButtons::RetryCancel:
      return {Answer::Retry, Answer::Cancel};
  }
  return {Answer::OK};
}

Answer MessageBoxRequest::defaultAnswer() const {
  std::vector<Answer> all = choices();
  // The defaults lie 256 apart, so 512 gives index 2, the third button. 768 gives 3, beyond the
  // longest set, and falls back to the first.
  std::size_t position = static_cast<std::size_t>(defaultButton) / 256;
  return position < all.size() ? all[position] : all.front();
}

std::optional<Answer> MessageBoxRequest::dismissAnswer() const {
  switch (buttons) {
    case MsgButtons::OK:
      return Answer::OK;
    case MsgButtons::OKCancel:
    case MsgButtons::YesNoCancel:
    case MsgButtons::RetryCancel:
      return Answer::Cancel;
    case MsgButtons::AbortRetryIgnore:
    case MsgButtons::YesNo:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string MessageBoxRequest::describe() const {
  std::string out = "[" + caption + "] " + text + " (";
  bool first = true;
  for (Answer a : choices()) {
    if (!first) out += "/";
    out += answerName(a);
    first = false;
  }
  return out + ")";
}

}  // namespace platform::forms
