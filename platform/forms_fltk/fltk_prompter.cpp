/*
 * Turns message boxes and file or folder choosers into calls that block until the user has
 * answered. A message box is laid out from its request, shown, and waited on through the event
 * loop until a button, a key or the close box fills in the window's answer. The open, save and
 * folder calls meet in choose(), which instead waits for FLTK's chooser to be hidden. Text is
 * converted to UTF-8 on its way to FLTK, and a chosen path is mapped or converted back on its way
 * out.
 */
#include "platform/forms_fltk/fltk_prompter.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "platform/forms_fltk/look.h"
#include "platform/text/codepage.h"

namespace platform::forms_fltk {

namespace {

using forms::Answer;
using forms::MsgIcon;

/// A box without an icon (X11's headers take the enumerator's own name).
constexpr MsgIcon kNoIcon = static_cast<MsgIcon>(0);

constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr int kTextWidthLimit = 420;
constexpr int kTextSize = 13;

/// The round sign beside a box's text.
class IconWidget : public Fl_Widget {
 public:
  explicit IconWidget(MsgIcon icon)
      : Fl_Widget(kMargin, kMargin, kIconSize, kIconSize), icon_(icon) {}
  void draw() override {
    struct Sign {
      MsgIcon icon;
      Fl_Color disc;
      Fl_Color mark;
      const char* text;
    };
    static const Sign signs[] = {
        {MsgIcon::Critical, fl_rgb_color(200, 30, 30), FL_WHITE, "X"},
        {MsgIcon::Question, fl_rgb_color(30, 90, 200), FL_WHITE, "?"},
        {MsgIcon::Exclamation, fl_rgb_color(240, 190, 20), FL_BLACK, "!"},
        {MsgIcon::Information, fl_rgb_color(30, 90, 200), FL_WHITE, "i"},
    };
    // An icon that matches no row draws nothing, leaving its square blank.
    for (const Sign& sign : signs) {
      if (sign.icon != icon_) continue;
      fl_color(sign.disc);
      fl_pie(x(), y(), w(), h(), 0, 360);
      fl_color(sign.mark);
      fl_font(FL_HELVETICA_BOLD, 22);
      fl_draw(sign.text, x(), y(), w(), h(), FL_ALIGN_CENTER);
    }
  }

 private:
  MsgIcon icon_;
};

/// One message box; `answer` is set when the user has answered.
class BoxWindow : public Fl_Double_Window {
 public:
  // Measures the text first, then derives the window size from it and places the children at their
  // final coordinates. The Fl_Double_Window constructor leaves this window as FLTK's current
  // group, so each widget created before end() becomes its child and is deleted with it.
  explicit BoxWindow(const forms::MessageBoxRequest& box)
      : Fl_Double_Window(1, 1),
        request_(box),
        text_(boxText(box.text)),
        caption_(utf8(box.caption)) {
    const std::vector<Answer> choices = box.choices();
    fl_font(FL_HELVETICA, kTextSize);
    // Goes into fl_measure as the wrapping width and comes back as the width the text really
    // takes; the font must be set before the call, since the measurement uses it.
    int textW = kTextWidthLimit;
    int textH = 0;
    fl_measure(text_.c_str(), textW, textH, 1);
    const int textX = box.icon == kNoIcon ? kMargin : kMargin + kIconSize + kMargin;
    const int buttonsW =
        static_cast<int>(choices.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
    // The widest need wins. With an icon, text 200 wide and three buttons, the text needs 56 + 200
    // + 12 = 268 and the buttons 3 * 88 - 8 + 24 = 280, so the window is 280 wide and the first
    // button starts at x = 12.
    const int width = std::max({textX + textW + kMargin, buttonsW + 2 * kMargin, 240});
    const int bodyH = std::max(textH, box.icon == kNoIcon ? 0 : kIconSize);
    const int height = kMargin + bodyH + kMargin + kButtonHeight + kMargin;
    size(width, height);
    if (box.icon != kNoIcon) new IconWidget(box.icon);
    auto* text = new Fl_Box(textX, kMargin, textW, std::max(textH, kIconSize / 2));
    // FLTK keeps the pointer and does not copy the label, so the string has to be a member that
    // lives as long as the window; the same goes for caption_.
    text->label(text_.c_str());
    text->labelsize(kTextSize);
    text->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
    int x = (width - buttonsW) / 2;
    for (Answer choice : choices) {
      auto* button = new Fl_Button(x, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight,
                                   forms::answerName(choice));
      button->labelsize(kTextSize);
      // The answer travels as an integer inside the callback's data pointer, so nothing is
      // allocated. The callback only records it; hiding the window is left to messageBox().
      button->callback(
          [](Fl_Widget* w, void* data) {
            static_cast<BoxWindow*>(w->window())->answer =
                static_cast<Answer>(reinterpret_cast<std::intptr_t>(data));
          },
          reinterpret_cast<void*>(static_cast<std::intptr_t>(choice)));
      if (choice == box.defaultAnswer()) defaultButton_ = button;
      x += kButtonWidth + kButtonGap;
    }
    end();
    label(caption_.c_str());
    set_modal();
    // Replaces FLTK's default window callback, which would hide the window while messageBox() is
    // still waiting for an answer.
    callback([](Fl_Widget* w, void*) { static_cast<BoxWindow*>(w)->dismiss(); });
  }

  int handle(int event) override {
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      // Taken from the request, not from the button that has the focus.
      answer = request_.defaultAnswer();
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }

  void focusDefault() {
    if (defaultButton_) Fl::focus(defaultButton_);
  }

  std::optional<Answer> answer;

 private:
  /// Esc and the close box: the box's dismiss answer; a Yes/No box cannot
  /// be dismissed.
  void dismiss() {
    if (std::optional<Answer> a = request_.dismissAnswer()) answer = a;
  }

  // Held by reference: the request must outlive the window, as it does within messageBox().
  const forms::MessageBoxRequest& request_;
  std::string text_;
  std::string caption_;
  Fl_Button* defaultButton_ = nullptr;
};

// Rewrites a semicolon-separated pattern list as one FLTK pattern: "*.txt; *.doc" becomes
// "{*.txt,*.doc}", a single pattern stays without braces, and a list with no usable part becomes
// "*".
std::string trimmedPattern(const std::string& pattern) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    std::string part = pattern.substr(start, end - start);
    // For a part of blanks only, the search gives npos and this erases everything; the next line
    // then adds 1 to npos, which wraps to 0, and the empty part is dropped below.
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    if (part == "*.*") part = "*";
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) return "*";
  if (parts.size() == 1) return parts[0];
  std::string joined = "{";
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "," : "") + parts[i];
  return joined + "}";
}

}  // namespace

std::string chooserFilter(const std::string& filter) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= filter.size() && !filter.empty()) {
    std::size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    fields.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  // Fields are taken in pairs of name and pattern; a last name without a pattern is ignored.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string name = fields[i];
    // FLTK reads the pattern from the last parentheses of the name.
    if (std::size_t open = name.rfind('('); open != std::string::npos && name.back() == ')') {
      // Drops the pattern shown in the name, since one is appended below: "Text (*.txt)" becomes
      // "Text " here, then "Text", and would otherwise carry its parentheses twice.
      name.erase(open);
    }
    name.erase(name.find_last_not_of(' ') + 1);
    if (!out.empty()) out += '\t';
    out += name + " (" + trimmedPattern(fields[i + 1]) + ")";
  }
  return out.empty() ? "*" : utf8(out);
}

FltkPrompter::FltkPrompter(loop::EventLoop& loop, const forms::DisplayOptions& options, Hooks hooks)
    : loop_(loop), options_(options), hooks_(std::move(hooks)) {}

Answer FltkPrompter::messageBox(const forms::MessageBoxRequest& box) {
  if (hooks_.refresh) hooks_.refresh();
  auto window = std::make_unique<BoxWindow>(box);
  // Centres on the anchor only while that window is shown: an anchor at x = 100, 800 wide, puts a
  // box 300 wide at 350.
  if (Fl_Window* over = hooks_.anchor ? hooks_.anchor() : nullptr; over && over->shown()) {
    window->position(over->x() + (over->w() - window->w()) / 2,
                     over->y() + (over->h() - window->h()) / 2);
  } else {
    window->position((Fl::w() - window->w()) / 2, (Fl::h() - window->h()) / 2);
  }
  window->show();
  window->focusDefault();
  // Published for openBox() during the wait; the guard below clears it on return or exception,
  // before the window is destroyed.
  openBox_ = window.get();
  struct Closed {
    Fl_Window*& open;
    ~Closed() { open = nullptr; }
  } closed{openBox_};
  // Inside: timers, posted calls, the other windows' events.
  loop_.waitUntil([&] { return window->answer.has_value(); });
  window->hide();
  // Dereferenced unchecked, so this relies on waitUntil() returning only once the answer is set.
  return *window->answer;
}

std::optional<std::string> FltkPrompter::choose(const std::string& title,
                                                const std::string& initialFolder,
                                                const std::string& filter,
                                                const std::string& proposed, int type) {
  if (hooks_.refresh) hooks_.refresh();
  std::string folder = initialFolder;
  if (!folder.empty() && options_.hostPathOf) {
    try {
      folder = options_.hostPathOf(initialFolder);
    } catch (const std::exception&) {
      // A folder that cannot be mapped does not stop the chooser: it opens in the current
      // directory, as it does when no folder is given.
      folder.clear();
    }
  } else {
    folder = text::toUtf8(folder);
  }
  // Declared before the chooser so that the title text outlives it.
  const std::string label = utf8(title);
  Fl_File_Chooser chooser(folder.empty() ? "." : folder.c_str(), filter.c_str(), type,
                          label.c_str());
  if (!proposed.empty()) chooser.value(text::toUtf8(proposed).c_str());
  chooser.show();
  // Inside: timers, posted calls, the other windows' events.
  loop_.waitUntil([&] { return !chooser.shown(); });
  const char* chosen = chooser.value();
  // No value or an empty one means that nothing was chosen.
  if (!chosen || !*chosen) return std::nullopt;
  if (options_.windowsPathOf) return options_.windowsPathOf(chosen);
  return text::fromUtf8(chosen);
}

std::optional<std::string> FltkPrompter::chooseFileToOpen(
    const forms::FileChooserRequest& request) {
  return choose(request.title, request.initialFolder, chooserFilter(request.filter),
                request.fileName, Fl_File_Chooser::SINGLE);
}

std::optional<std::string> FltkPrompter::chooseFileToSave(
    const forms::FileChooserRequest& request) {
  // CREATE lets the user name a file that does not exist yet, unlike SINGLE.
  return choose(request.title, request.initialFolder, chooserFilter(request.filter),
                request.fileName, Fl_File_Chooser::CREATE);
}

std::optional<std::string> FltkPrompter::chooseFolder(const forms::FolderChooserRequest& request) {
  return choose(request.title, request.initialFolder, "*", "", Fl_File_Chooser::DIRECTORY);
}

}  // namespace platform::forms_fltk
