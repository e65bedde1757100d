#pragma once
// The Windows Installer run's external user-interface handler: errors,
// warnings and questions become message boxes owned by the wizard page (or
// silent answers), progress messages become the job's progress variables,
// and the user's cancel becomes the Cancel answer that stops the installer.
// Also the error text of a result code.
//
// Threads: the installer calls handle() on the run's job thread; the boxes
// are shown on the main thread through MsiBoxes. The handler alone touches
// its progress fields; the run sets silent and caption before the installer
// starts and reads lastMessageText() after it returned.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/forms/prompter.h"

namespace setup {

class ScriptVariables;
class RuntimeMessages;

/// The four fields of a progress message ("1: 0 2: 1500 3: 0 4: 1"),
/// missing ones 0.
std::array<std::int64_t, 4> ParseProgressFields(std::string_view text);

/// `FormatMsiError`: the text of a Windows Installer result code (our own
/// table of the installer's codes and the common system ones), without
/// trailing blanks, line breaks and full stops; "" for an unknown code.
std::string FormatMsiError(std::uint32_t code);

/// `MsiProgressToVariables`: the job's progress variables (KOLV_thProgress,
/// KOLV_thMax, KOLV_thMin, KOLV_thProgressText, in this order); true while
/// KOLV_thCancelled is "FALSE". The heartbeat is not stamped.
bool MsiProgressToVariables(ScriptVariables& variables, const std::string& text,
                            std::int64_t position, std::int64_t maximum, std::int64_t minimum);

/// Where the handler's boxes go: shown on the main thread with the taskbar
/// in the paused (`pause`) or error (`error`) state while the box is open.
class MsiBoxes {
 public:
  virtual ~MsiBoxes() = default;
  virtual platform::forms::Answer showBox(const platform::forms::MessageBoxRequest& box, bool pause,
                                          bool error) = 0;
};

/// The progress callback the handler calls after each message: (action
/// text, position, total, minimum) -> go on.
using MsiProgressContext = std::function<bool(const std::string& text, std::int64_t position,
                                              std::int64_t total, std::int64_t minimum)>;

class MsiUiHandler {
 public:
  /// Both must outlive the handler.
  MsiUiHandler(MsiBoxes& boxes, const RuntimeMessages& messages)
      : boxes_(boxes), messages_(messages) {}

  /// `MsiUiHandler`: the answer to one message (see the kind table in the
  /// .cpp). `context` may be empty.
  int handle(const MsiProgressContext& context, std::uint32_t type, const std::string& text);

  void setSilent(bool silent) { silent_ = silent; }
  void setCaption(std::string caption) { caption_ = std::move(caption); }
  /// The caption of the handler's boxes.
  const std::string& caption() const { return caption_; }
  const std::string& actionText() const { return actionText_; }
  std::int64_t position() const { return position_; }
  std::int64_t total() const { return total_; }
  std::int64_t minimum() const { return minimum_; }
  /// The text of the last fatal-exit or error message.
  const std::string& lastMessageText() const { return lastMessage_; }
  void clearLastMessageText() { lastMessage_.clear(); }

 private:
  void progress(const std::string& text);

  MsiBoxes& boxes_;
  const RuntimeMessages& messages_;
  bool silent_ = false;
  std::string caption_;
  std::string actionText_;
  std::int64_t position_ = 0;
  std::int64_t total_ = 0;
  std::int64_t minimum_ = 0;
  std::int32_t step_ = 0;
  std::int32_t direction_ = 0;
  std::string lastMessage_;
};

}  // namespace setup
