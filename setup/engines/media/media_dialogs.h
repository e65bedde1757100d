#pragma once
// The retry windows of the media acquisition, as forms of the model:
// `TkivProxyEx` (retry a download through the URL download service: resume
// or a new copy), `TkivProxy` (retry through the HTTP client with proxy
// settings, the password masked) and `TkivExtract` (download a fresh copy
// or extract again). Each is made for one use, shown modally and released.
// `TkivProxyEx` and `TkivExtract` answer themselves after 60 s (a one-shot
// timer that runs while they show); `TkivProxy` waits for the user.
//
// While one shows, the taskbar button shows the paused state.
//
// While no window is drawn they are answered on the terminal: the caption
// and texts are written out, the answer read a line at a time (a choice's
// number, OK / YES, CANCEL / NO; the end of the input is Cancel). A timer
// that fires first answers as it would on the screen.
//
// Main thread only.

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/timer_control.h"
#include "setup/engines/media/media_acquisition.h"

namespace platform::forms {
class Desktop;
}

namespace setup {

class RuntimeMessages;
class TaskbarServices;

/// The modal results of the retry windows.
inline constexpr int kRetryResultOk = 1;      // mrOk
inline constexpr int kRetryResultCancel = 2;  // mrCancel
inline constexpr int kRetryResultYes = 6;     // mrYes
inline constexpr int kRetryResultNo = 7;      // mrNo
/// How long `TkivProxyEx` and `TkivExtract` wait for an answer.
inline constexpr int kRetryAnswerTimeoutMs = 60000;

class TkivProxyEx : public platform::forms::Form {
 public:
  TkivProxyEx(platform::forms::Desktop& desktop, const RuntimeMessages& messages);
  platform::forms::Label& Label1;  // the failure
  platform::forms::Label& Label2;  // "Would you like to:"
  platform::forms::OptionButton& Resume;
  platform::forms::OptionButton& NewCopy;
  platform::forms::Label& Label4;           // what Cancel means
  platform::forms::CommandButton& BitBtn1;  // OK
  platform::forms::CommandButton& BitBtn2;  // Cancel
  platform::forms::TimerControl& Timer;
  void FormShow();
  void FormHide();

 protected:
  void design() override;

 private:
  const RuntimeMessages& messages_;
};

class TkivProxy : public platform::forms::Form {
 public:
  TkivProxy(platform::forms::Desktop& desktop, const RuntimeMessages& messages);
  platform::forms::Label& Label1;  // the failure
  platform::forms::Frame& GroupBox1;
  platform::forms::Label& Label2;
  platform::forms::TextBox& Server;
  platform::forms::Label& Label3;
  platform::forms::TextBox& Port;
  platform::forms::Label& Label5;
  platform::forms::TextBox& User;
  platform::forms::Label& Label6;
  platform::forms::TextBox& Password;
  platform::forms::Label& Label4;           // what No means
  platform::forms::CommandButton& BitBtn1;  // Yes
  platform::forms::CommandButton& BitBtn2;  // No
  void FormShow();
  void FormHide() {}

 protected:
  void design() override;

 private:
  const RuntimeMessages& messages_;
};

class TkivExtract : public platform::forms::Form {
 public:
  TkivExtract(platform::forms::Desktop& desktop, const RuntimeMessages& messages);
  platform::forms::Label& Label1;  // the failure
  platform::forms::OptionButton& Download;
  platform::forms::OptionButton& Extract;
  platform::forms::Label& Label4;           // what Cancel means
  platform::forms::CommandButton& BitBtn1;  // OK
  platform::forms::CommandButton& BitBtn2;  // Cancel
  platform::forms::TimerControl& Timer;
  void FormShow();
  void FormHide();

 protected:
  void design() override;

 private:
  const RuntimeMessages& messages_;
};

/// The three windows over the forms model; answered on the terminal when
/// streams are given.
class FormMediaRetryDialogs : public MediaRetryDialogs {
 public:
  using Convert = std::function<std::string(const std::string&)>;
  /// Both must outlive the dialogs.
  FormMediaRetryDialogs(platform::forms::Desktop& desktop, const RuntimeMessages& messages)
      : desktop_(desktop), messages_(messages) {}
  /// Answers the windows from `in` (streams must outlive the dialogs).
  /// `typingFd`: the terminal `in` reads from (-1: none), whose echo is off
  /// while the proxy password is typed.
  void setTerminal(std::istream* in, std::ostream* out, Convert toTerminal, Convert fromTerminal,
                   int typingFd = -1);
  /// The taskbar button shows the paused state while a window shows (null:
  /// none); must outlive the dialogs.
  void setTaskbar(TaskbarServices* taskbar) { taskbar_ = taskbar; }
  /// Called with each window just before it shows modally (tests script it).
  void setOnShown(std::function<void(platform::forms::Form&)> onShown) {
    onShown_ = std::move(onShown);
  }

  bool retryDownload(bool& resume) override;
  bool retryDownloadWithProxy(std::string& server, std::string& port, std::string& user,
                              std::string& password) override;
  bool retryExtraction(bool& freshDownload) override;

 private:
  /// Shows the form modally, with the terminal's answer posted into the wait.
  int showModal(platform::forms::Form& form,
                const std::function<int(platform::forms::Form&)>& terminalAnswer);
  /// Shows a window of two choices modally; on the terminal its texts and
  /// the two choices by number.
  int showChoiceModal(platform::forms::Form& form, const platform::forms::Label& failure,
                      platform::forms::OptionButton& first, platform::forms::OptionButton& second,
                      const platform::forms::Label& note);
  std::string readLine();

  platform::forms::Desktop& desktop_;
  const RuntimeMessages& messages_;
  std::istream* in_ = nullptr;
  std::ostream* out_ = nullptr;
  Convert toTerminal_;
  Convert fromTerminal_;
  int typingFd_ = -1;
  std::function<void(platform::forms::Form&)> onShown_;
  TaskbarServices* taskbar_ = nullptr;
};

}  // namespace setup
