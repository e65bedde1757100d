/*
 * The recording shell judges each call by the set of window and id pairs it holds, stores the call
 * with that verdict, and passes the formatted line to the trace sink if there is one.
 */
#include "setup/wizard/tray/shell_notify.h"

namespace setup::wizard {

std::string shellNotifyLine(std::uint32_t message, const NotifyIconData& data, bool accepted) {
  static constexpr const char* kMessages[] = {"ADD", "MODIFY", "DELETE"};
  std::string line = "<ShellNotify>";
  // Messages 0 to 2 index the table; a larger value, such as 7, is written as its number.
  line += message <= kNimDelete ? kMessages[message] : std::to_string(message);
  line += " flags=" + std::to_string(data.flags);
  if (data.flags & kNifTip) line += " tip=\"" + data.tip + "\"";
  if (data.flags & kNifInfo) {
    line += " balloon=\"" + data.infoTitle + "\" \"" + data.info +
            "\" icon=" + std::to_string(data.infoFlags) +
            " timeout=" + std::to_string(data.timeout);
  }
  if (!accepted) line += " refused";
  return line + "</ShellNotify>";
}

bool RecordingShellNotify::Shell_NotifyIconA(std::uint32_t message, const NotifyIconData& data) {
  std::pair key{data.window, data.id};
  bool held = icons_.count(key) > 0;
  // Stays false for a message other than the three, which is thus recorded as refused.
  bool accepted = false;
  if (message == kNimAdd) {
    accepted = !held;
    if (accepted) icons_.insert(key);
  } else if (message == kNimModify) {
    accepted = held;
  } else if (message == kNimDelete) {
    accepted = held;
    icons_.erase(key);
  }
  calls_.push_back({message, data, accepted});
  if (trace_) trace_(shellNotifyLine(message, data, accepted));
  return accepted;
}

}  // namespace setup::wizard
