/*
 * Asks the user how to go on after a failed download or extraction and hands the choice back to
 * the media code. Each retry method builds its own form, loads it, fills the controls and
 * captions, waits in a modal loop, then reads the controls before the form is unloaded. Buttons,
 * timers and the terminal all answer the same way, by setting the form's modal result. The
 * terminal route prints the captions held by the controls, so FormShow has to run before the wait
 * begins.
 */
#include "setup/engines/media/media_dialogs.h"

#include <optional>

#include "platform/forms/desktop.h"
#include "platform/forms/terminal_echo.h"
#include "platform/loop/event_loop.h"
#include "setup/interpreter/taskbar_services.h"
#include "setup/variables/runtime_messages.h"

namespace setup {

namespace {

// Runtime messages of the retry windows.
constexpr int kMsgRetryDownload = 25;      // "Retry Download?"
constexpr int kMsgDownloadFailed = 26;     // "... Would you like to try again?"
constexpr int kMsgProxyGroup = 27;         // " Proxy Information (optional) "
constexpr int kMsgProxyServer = 28;        // "Proxy &Server:"
constexpr int kMsgProxyPort = 29;          // "Proxy &Port:"
constexpr int kMsgProxyNoHint = 30;        // "If you choose No, setup will exit. ..."
constexpr int kMsgYes = 31;                // "&Yes"
constexpr int kMsgNo = 32;                 // "&No"
constexpr int kMsgRetryExtraction = 33;    // "Retry Extraction?"
constexpr int kMsgExtractionFailed = 34;   // "Extraction of installation data ... failed. ..."
constexpr int kMsgFreshDownload = 35;      // "&Download a fresh copy of the installation data."
constexpr int kMsgExtractAgain = 36;       // "Try to &extract the existing download data again."
constexpr int kMsgExtractCancelHint = 37;  // "If you choose Cancel, setup will exit. ..."
constexpr int kMsgOk = 38;                 // "&OK"
constexpr int kMsgCancel = 39;             // "&Cancel"
constexpr int kMsgProxyUser = 41;          // "Proxy &User:"
constexpr int kMsgProxyPassword = 42;      // "Proxy Pass&word:"
constexpr int kMsgConnectHint = 49;        // "... Please make sure you are connected ..."
constexpr int kMsgWouldYouLike = 50;       // "Would you like to:"
constexpr int kMsgResume = 51;             // "Try to &resume the broken download?"
constexpr int kMsgNewCopy = 52;            // "Download a &new copy of the data instead?"
constexpr int kMsgDownloadCancelHint = 53;

constexpr char kPasswordMask = '*';

/// A caption as the terminal shows it: without its "&" accelerator marks.
std::string withoutAccelerators(const std::string& text) {
  // Works one character at a time: "Proxy &Server:" becomes "Proxy Server:". In "A && B" the first
  // mark is kept because another follows it, and the second is dropped, which gives "A & B".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bounds test comes before the look at the next character, so a mark at the very end of
    // the text is kept.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&') continue;
    out += text[i];
  }
  return out;
}

// Trims spaces and a trailing carriage return and raises the case, so that " yes \r" compares
// equal to "YES". Blank input gives an empty string, which matches no answer and makes the callers
// ask again.
std::string upperAnswer(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---- TkivProxyEx ----------------------------------------------------------------

TkivProxyEx::TkivProxyEx(platform::forms::Desktop& desktop, const RuntimeMessages& messages)
    : Form(desktop, "kivProxyEx"),
      Label1(add<platform::forms::Label>("Label1")),
      Label2(add<platform::forms::Label>("Label2")),
      Resume(add<platform::forms::OptionButton>("Resume")),
      NewCopy(add<platform::forms::OptionButton>("NewCopy")),
      Label4(add<platform::forms::Label>("Label4")),
      BitBtn1(add<platform::forms::CommandButton>("BitBtn1")),
      BitBtn2(add<platform::forms::CommandButton>("BitBtn2")),
      Timer(add<platform::forms::TimerControl>("Timer")),
      messages_(messages) {
  BitBtn1.onClick = [this] { setModalResult(kRetryResultOk); };
  BitBtn2.onClick = [this] { setModalResult(kRetryResultCancel); };
  // Switches itself off first so that it fires once, then answers OK with whichever option is
  // selected at that moment. It does not change the choice, unlike the timer of TkivExtract.
  Timer.onTimer = [this] {
    Timer.setEnabled(false);
    setModalResult(kRetryResultOk);
  };
}

void TkivProxyEx::design() {
  setWidth(435);
  setHeight(207);
  BitBtn1.setDefault(true);
  BitBtn2.setCancel(true);
  // Starting choice only; retryDownload replaces it with the caller's value.
  Resume.setValue(true);
  // Stays off until FormShow, so the time spent building the form does not count against the
  // answer time.
  Timer.setEnabled(false);
  Timer.setInterval(kRetryAnswerTimeoutMs);
}

void TkivProxyEx::FormShow() {
  setCaption(messages_.text(kMsgRetryDownload));
  Label1.setCaption(messages_.text(kMsgConnectHint));
  Label2.setCaption(messages_.text(kMsgWouldYouLike));
  Resume.setCaption(messages_.text(kMsgResume));
  NewCopy.setCaption(messages_.text(kMsgNewCopy));
  Label4.setCaption(messages_.text(kMsgDownloadCancelHint));
  BitBtn1.setCaption(messages_.text(kMsgOk));
  BitBtn2.setCaption(messages_.text(kMsgCancel));
  // Started last, once the captions are in place; FormHide is the counterpart that stops it.
  Timer.setEnabled(true);
}

// Needed when a button or the terminal answered first: the timer is then still running and must
// not set a result on a form about to be unloaded.
void TkivProxyEx::FormHide() {
  Timer.setEnabled(false);
}

// ---- TkivProxy ------------------------------------------------------------------

TkivProxy::TkivProxy(platform::forms::Desktop& desktop, const RuntimeMessages& messages)
    : Form(desktop, "kivProxy"),
      Label1(add<platform::forms::Label>("Label1")),
      GroupBox1(add<platform::forms::Frame>("GroupBox1")),
      Label2(add<platform::forms::Label>("Label2")),
      Server(add<platform::forms::TextBox>("Server")),
      Label3(add<platform::forms::Label>("Label3")),
      Port(add<platform::forms::TextBox>("Port")),
      Label5(add<platform::forms::Label>("Label5")),
      User(add<platform::forms::TextBox>("User")),
      Label6(add<platform::forms::Label>("Label6")),
      Password(add<platform::forms::TextBox>("Password")),
      Label4(add<platform::forms::Label>("Label4")),
      BitBtn1(add<platform::forms::CommandButton>("BitBtn1")),
      BitBtn2(add<platform::forms::CommandButton>("BitBtn2")),
      messages_(messages) {
  // Puts the four labels and their text boxes inside the frame; Label1, Label4 and the buttons
  // stay outside it. The casts give the braced list one common element type, without which it
  // could not be deduced.
  for (platform::forms::Control* c : {static_cast<platform::forms::Control*>(&Label2),
                                      static_cast<platform::forms::Control*>(&Server),
                                      static_cast<platform::forms::Control*>(&Label3),
                                      static_cast<platform::forms::Control*>(&Port),
                                      static_cast<platform::forms::Control*>(&Label5),
                                      static_cast<platform::forms::Control*>(&User),
                                      static_cast<platform::forms::Control*>(&Label6),
                                      static_cast<platform::forms::Control*>(&Password)})
    c->setContainer(&GroupBox1);
  // This form ends with Yes or No rather than OK or Cancel, and retryDownloadWithProxy tests for
  // exactly kRetryResultYes.
  BitBtn1.onClick = [this] { setModalResult(kRetryResultYes); };
  BitBtn2.onClick = [this] { setModalResult(kRetryResultNo); };
}

void TkivProxy::design() {
  setWidth(310);
  setHeight(290);
  BitBtn1.setDefault(true);
  BitBtn2.setCancel(true);
  Password.setPasswordChar(kPasswordMask);
}

// The label numbers do not follow the message order: Label5 and Label6 name the user and password
// boxes, while Label4 holds the note on choosing No.
void TkivProxy::FormShow() {
  setCaption(messages_.text(kMsgRetryDownload));
  Label1.setCaption(messages_.text(kMsgDownloadFailed));
  GroupBox1.setCaption(messages_.text(kMsgProxyGroup));
  Label2.setCaption(messages_.text(kMsgProxyServer));
  Label3.setCaption(messages_.text(kMsgProxyPort));
  Label5.setCaption(messages_.text(kMsgProxyUser));
  Label6.setCaption(messages_.text(kMsgProxyPassword));
  Label4.setCaption(messages_.text(kMsgProxyNoHint));
  BitBtn1.setCaption(messages_.text(kMsgYes));
  BitBtn2.setCaption(messages_.text(kMsgNo));
}

// ---- TkivExtract ----------------------------------------------------------------

TkivExtract::TkivExtract(platform::forms::Desktop& desktop, const RuntimeMessages& messages)
    : Form(desktop, "kivExtract"),
      Label1(add<platform::forms::Label>("Label1")),
      Download(add<platform::forms::OptionButton>("Download")),
      Extract(add<platform::forms::OptionButton>("Extract")),
      Label4(add<platform::forms::Label>("Label4")),
      BitBtn1(add<platform::forms::CommandButton>("BitBtn1")),
      BitBtn2(add<platform::forms::CommandButton>("BitBtn2")),
      Timer(add<platform::forms::TimerControl>("Timer")),
      messages_(messages) {
  BitBtn1.onClick = [this] { setModalResult(kRetryResultOk); };
  BitBtn2.onClick = [this] { setModalResult(kRetryResultCancel); };
  Timer.onTimer = [this] {
    Timer.setEnabled(false);
    // Forces the fresh download even if the user had selected Extract without confirming, so an
    // unanswered window never leads to extracting the same data again.
    Download.setValue(true);
    setModalResult(kRetryResultOk);
  };
}

void TkivExtract::design() {
  setWidth(354);
  setHeight(200);
  BitBtn1.setDefault(true);
  BitBtn2.setCancel(true);
  Download.setValue(true);
  Timer.setEnabled(false);
  Timer.setInterval(kRetryAnswerTimeoutMs);
}

void TkivExtract::FormShow() {
  setCaption(messages_.text(kMsgRetryExtraction));
  Label1.setCaption(messages_.text(kMsgExtractionFailed));
  Download.setCaption(messages_.text(kMsgFreshDownload));
  Extract.setCaption(messages_.text(kMsgExtractAgain));
  Label4.setCaption(messages_.text(kMsgExtractCancelHint));
  BitBtn1.setCaption(messages_.text(kMsgOk));
  BitBtn2.setCaption(messages_.text(kMsgCancel));
  Timer.setEnabled(true);
}

void TkivExtract::FormHide() {
  Timer.setEnabled(false);
}

// ---- FormMediaRetryDialogs ------------------------------------------------------

void FormMediaRetryDialogs::setTerminal(std::istream* in, std::ostream* out, Convert toTerminal,
                                        Convert fromTerminal, int typingFd) {
  // Terminal answers are used only when both streams are set. An empty converter means that text
  // passes through unchanged.
  in_ = in;
  out_ = out;
  toTerminal_ = std::move(toTerminal);
  fromTerminal_ = std::move(fromTerminal);
  typingFd_ = typingFd;
}

std::string FormMediaRetryDialogs::readLine() {
  std::string line;
  // End of input or a failed read counts as CANCEL, which every prompt loop accepts; otherwise
  // those loops would spin forever on a closed stream.
  if (!in_ || !std::getline(*in_, line)) return "CANCEL";
  return upperAnswer(fromTerminal_ ? fromTerminal_(line) : line);
}

int FormMediaRetryDialogs::showModal(
    platform::forms::Form& form, const std::function<int(platform::forms::Form&)>& terminalAnswer) {
  // Runs after the form's FormShow, so the hook sees the final captions and starting values.
  if (onShown_) onShown_(form);
  // Posted before form.showModal() because that call blocks until the window is answered; the task
  // runs once the loop turns inside the wait.
  if (in_ && out_) {
    // Answered from inside the modal wait, as a user's click would be.
    desktop_.loop().post([this, &form, terminalAnswer] {
      // The address is compared first, so the form is touched only while it is the top modal
      // window. A result already set, by a button for example, is left alone and nothing is asked.
      if (desktop_.topModalForm() == &form && form.modalResult() == 0)
        form.setModalResult(terminalAnswer(form));
    });
  }
  if (taskbar_) taskbar_->UpdateTaskbarProgressState(true, false);
  // A destructor does the reset so that it happens after form.showModal() returns and also if it
  // throws.
  struct RestoreTaskbar {
    TaskbarServices* taskbar;
    ~RestoreTaskbar() {
      if (taskbar) taskbar->UpdateTaskbarProgressState(false, false);
    }
  } restore{taskbar_};
  return form.showModal();
}

int FormMediaRetryDialogs::showChoiceModal(platform::forms::Form& form,
                                           const platform::forms::Label& failure,
                                           platform::forms::OptionButton& first,
                                           platform::forms::OptionButton& second,
                                           const platform::forms::Label& note) {
  auto show = [this](const std::string& text) {
    *out_ << (toTerminal_ ? toTerminal_(text) : text) << '\n';
  };
  // Capturing by reference works because showModal does not return until the wait is over, so the
  // controls outlive the call. The answer function runs only when out_ is set, which `show` relies
  // on.
  return showModal(form, [&](platform::forms::Form&) {
    show(form.caption());
    show(failure.caption());
    show("1. " + withoutAccelerators(first.caption()));
    show("2. " + withoutAccelerators(second.caption()));
    show(note.caption());
    // A number both selects and confirms; OK keeps the option already selected. With Resume
    // preselected, "2" selects NewCopy and returns OK, whereas "OK" resumes. Anything else asks
    // again.
    for (;;) {
      *out_ << "[1/2/OK/CANCEL] " << std::flush;
      std::string answer = readLine();
      if (answer == "1") first.setValue(true);
      if (answer == "2") second.setValue(true);
      if (answer == "1" || answer == "2" || answer == "OK") return kRetryResultOk;
      if (answer == "CANCEL") return kRetryResultCancel;
    }
  });
}

bool FormMediaRetryDialogs::retryDownload(bool& resume) {
  TkivProxyEx form(desktop_, messages_);
  form.load();
  // Both options are set from the caller's value, so the window opens on the choice passed in.
  form.Resume.setValue(resume);
  form.NewCopy.setValue(!resume);
  form.FormShow();
  int result = showChoiceModal(form, form.Label1, form.Resume, form.NewCopy, form.Label4);
  form.FormHide();
  // Read before unload() and written back even on Cancel, so callers should check the return value
  // first. Only Resume is looked at: selecting NewCopy has to clear it.
  resume = form.Resume.value();
  form.unload();
  return result == kRetryResultOk;
}

bool FormMediaRetryDialogs::retryDownloadWithProxy(std::string& server, std::string& port,
                                                   std::string& user, std::string& password) {
  TkivProxy form(desktop_, messages_);
  form.load();
  // The caller's current settings are prefilled, so confirming without typing returns them
  // unchanged.
  form.Server.setText(server);
  form.Port.setText(port);
  form.User.setText(user);
  form.Password.setText(password);
  form.FormShow();
  auto show = [this](const std::string& text) {
    *out_ << (toTerminal_ ? toTerminal_(text) : text) << '\n';
  };
  int result = showModal(form, [&](platform::forms::Form&) {
    show(form.caption());
    show(form.Label1.caption());
    show(form.Label4.caption());
    auto ask = [&](platform::forms::Label& label, platform::forms::TextBox& box, bool masked) {
      // The current password appears as one mask character per byte: "abcd" is shown as [****].
      std::string shown = masked ? std::string(box.text().size(), kPasswordMask) : box.text();
      *out_ << (toTerminal_ ? toTerminal_(withoutAccelerators(label.caption()))
                            : withoutAccelerators(label.caption()))
            << " [" << (toTerminal_ ? toTerminal_(shown) : shown) << "] " << std::flush;
      std::string line;
      // Stays false at the end of the input, which leaves the box as it was; the YES/NO prompt
      // then reads CANCEL and the method returns false.
      bool read = false;
      {
        // A password typed is never shown on the screen.
        std::optional<platform::forms::TerminalEchoOff> hidden;
        // The optional is filled only for the password, and its block ends before the text is
        // handled, so the echo is off just for this one read.
        if (masked) hidden.emplace(typingFd_);
        read = in_ && std::getline(*in_, line);
        if (hidden && hidden->active()) *out_ << '\n' << std::flush;  // the Enter not echoed
      }
      if (read) {
        // The carriage return goes first so that a bare "\r" counts as an empty line, which keeps
        // the box's text. Spaces and case are left as typed, unlike in readLine, since they can
        // matter in a password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) box.setText(fromTerminal_ ? fromTerminal_(line) : line);
      }
    };
    ask(form.Label2, form.Server, false);
    ask(form.Label3, form.Port, false);
    ask(form.Label5, form.User, false);
    ask(form.Label6, form.Password, true);
    // There is no default here: an empty line repeats the question.
    for (;;) {
      *out_ << "[YES/NO] " << std::flush;
      std::string answer = readLine();
      if (answer == "YES" || answer == "Y") return kRetryResultYes;
      if (answer == "NO" || answer == "N" || answer == "CANCEL") return kRetryResultNo;
    }
  });
  form.FormHide();
  bool yes = result == kRetryResultYes;
  // The caller's strings change only on Yes; after No, whatever was typed into the boxes is
  // dropped with the form.
  if (yes) {
    server = form.Server.text();
    port = form.Port.text();
    user = form.User.text();
    password = form.Password.text();
  }
  form.unload();
  return yes;
}

bool FormMediaRetryDialogs::retryExtraction(bool& freshDownload) {
  TkivExtract form(desktop_, messages_);
  form.load();
  form.FormShow();
  int result = showChoiceModal(form, form.Label1, form.Download, form.Extract, form.Label4);
  form.FormHide();
  // Purely an output: the value passed in is not used, as the window opens on Download. It is
  // written on Cancel too, so it means something only when the method returns true.
  freshDownload = form.Download.value();
  form.unload();
  return result == kRetryResultOk;
}

}  // namespace setup
