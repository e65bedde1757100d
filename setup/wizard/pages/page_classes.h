#pragma once
// The component classes that setup's page files use, as headless controls
// of the forms model: the class library's labels, edits, memos, buttons,
// lists and containers, the third-party check box, radio button, bitmap
// button, shell and HTML controls, and setup's own glass-look controls.
//
// Each class is registered by name (registerPageClasses) with its place in
// the class library's hierarchy, its published properties with their
// defaults and its events, so a page file can create it and a rule can read
// or write any of its published properties as text. The C++ types below hold
// the state that behaviour needs (text, checked state, items, scrolling);
// every other published property is kept as text in the control's Published
// part. What a class is, for the wizard, is its registered class
// (isPageClass), not its C++ type: several registered classes share one C++
// type.
//
// Sizes and positions are the page designer's pixels.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/class_registry.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/tree_view.h"
#include "setup/wizard/pictures/text_metrics.h"

namespace setup::wizard {

using platform::forms::ClassRegistry;
using platform::forms::Control;
using platform::forms::Form;
using platform::forms::Published;

/// A control of a registered page class: the forms model's control plus
/// its Published part; its type name is its registered class's.
/// Its place in the tab order is the page file's: `TabOrder` and `TabStop`
/// (a class without them, such as a graphic control, is no tab stop).
template <class Base>
class PageControl : public Base, public Published {
 public:
  PageControl(Form& form, std::string name, int index) : Base(form, std::move(name), index) {}
  const char* typeName() const override {
    return publishedClass() ? publishedClass()->name().c_str() : Base::typeName();
  }
  int tabIndex() const override {
    if (!publishedClass()) return Base::tabIndex();
    return publishedTabOrder(*this);
  }
  bool tabStop() const override {
    if (!publishedClass()) return Base::tabStop();
    return platform::forms::propertyText(*this, "TabStop") == "True";
  }
};

/// Labels and static texts (`TLabel`, `TStaticText`, `TGlowLabel`).
class PageLabel : public PageControl<platform::forms::Label> {
 public:
  using PageControl::PageControl;
  /// None while `ShowAccelChar` is off.
  int accelerator() const override;
};

/// Push buttons of every kind (`TButton`, `TBitBtn`, `TSpeedButton`, the
/// bitmap button and the glass-look buttons).
class PageButton : public PageControl<platform::forms::CommandButton> {
 public:
  using PageControl::PageControl;
  /// What the form's modal result becomes when the button is clicked
  /// (`ModalResult`); setup's pages keep 0.
  int modalResult = 0;
};

/// Single-line edits (`TEdit`, `TMaskEdit`).
class PageEdit : public PageControl<platform::forms::TextBox> {
 public:
  using PageControl::PageControl;
  /// Typing offers folder names (the shell's folder auto-completion).
  bool folderAutoComplete = false;
};

/// Memos and rich edits (`TMemo`, `TRichEdit`): lines of text that scroll
/// by the rows they are drawn in. While `WordWrap` is on, a line longer
/// than the text's width is drawn in several rows, broken after a space
/// where one fits, else inside the word; the page's text metrics measure
/// it in the memo's font, so that the window draws the rows the model
/// counts. The window-procedure hook stands for a control's own message
/// handling: the user's scrolling, paging, typing and wheel reach it as
/// messages, which a page may intercept (the read-to-end hook) and pass on.
class PageMemo : public PageControl<platform::forms::TextBox> {
 public:
  PageMemo(Form& form, std::string name, int index);

  /// Messages the user's actions send.
  enum Message : int { kKeyDown = 256, kVScroll = 277, kMouseWheel = 522 };
  /// The control's message handling: its own, or a hook in its place.
  using WindowProc = std::function<void(int message, int param)>;

  /// The frame, the margin inside it and the scroll bar, in pixels.
  static constexpr int kFrame = 2;
  static constexpr int kInset = 3;
  static constexpr int kBarWidth = 16;

  std::vector<std::string> lines() const;
  int lineCount() const;
  /// The rows drawn, top to bottom.
  const std::vector<std::string>& rows() const;
  int rowCount() const { return static_cast<int>(rows().size()); }
  /// The height of a row in the memo's font.
  int rowHeight() const;
  /// The width the text may take: inside the frame, the margins and the
  /// vertical scroll bar.
  int textWidth() const;
  /// Rows that fit the control's height (at least 1).
  int visibleRows() const;
  /// A vertical scroll bar: asked for by ScrollBars and needed by the text.
  bool hasVerticalScrollBar() const;
  /// `ScrollBars`: "ssNone", "ssVertical", "ssHorizontal", "ssBoth".
  std::string scrollBars = "ssNone";
  bool readOnly = false;

  struct ScrollInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
  };
  /// The vertical scroll information as the system keeps it, in rows.
  ScrollInfo verticalScroll() const;
  /// The first row shown.
  int topRow() const;
  /// The last row is in view.
  bool endInView() const;

  /// The user scrolls by `rows` (negative: up), pages down, presses a key
  /// (Ctrl+End goes to the end), turns the wheel (one notch: three rows).
  void userScroll(int rows);
  void userPageDown();
  void userKey(int keyCode, int shift = 0);
  void userWheel(int notches);

  WindowProc windowProc() const { return windowProc_; }
  /// Puts a hook in place of the handling; returns what was there.
  WindowProc setWindowProc(WindowProc proc);

 protected:
  /// The keys that move the text (arrows, Page Up and Down, Home and End)
  /// go to its message handling, as the user's key presses.
  bool keyAction(int keyCode, int shift) override;

 private:
  struct RowCache {
    std::string text;
    int width = 0;
    bool wrap = true;
    platform::forms::Font font;
    const TextMetrics* metrics = nullptr;
    std::vector<std::string> rows;
  };
  const TextMetrics& metrics() const;
  void deliver(int message, int param);
  void defaultProc(int message, int param);
  int topRow_ = 0;
  WindowProc windowProc_;
  mutable std::optional<RowCache> rowCache_;
};

/// The check box of the page designer's third-party pack (`TRzCheckBox`).
class PageCheckBox : public PageControl<platform::forms::CheckBox> {
 public:
  using PageControl::PageControl;
};

/// The radio button of the same pack (`TRzRadioButton`); radio buttons of
/// one container form a group.
class PageRadioButton : public PageControl<platform::forms::OptionButton> {
 public:
  using PageControl::PageControl;
};

/// List boxes (`TListBox`, `TCheckListBox`, the file and folder lists).
class PageListBox : public PageControl<platform::forms::ListBox> {
 public:
  using PageControl::PageControl;
  std::function<void()> onChange;
};

/// Combo boxes (`TComboBox`, the drive, filter and shell combos).
class PageComboBox : public PageControl<platform::forms::ComboBox> {
 public:
  using PageControl::PageControl;
};

/// Shapes (`TShape`): setup's pages act on the mouse release over them.
class PageShape : public PageControl<platform::forms::Shape> {
 public:
  using PageControl::PageControl;
};

/// Progress bars (`TProgressBar`, `TGauge`).
class PageProgressBar : public PageControl<platform::forms::ProgressBar> {
 public:
  using PageControl::PageControl;
  /// The marquee animation's milliseconds per step (PBM_SETMARQUEE); 0
  /// while the bar does not animate.
  int marqueeStepMs = 0;
};

/// Tree views (`TTreeView`): the feature tree of the component pages.
class PageTreeView : public PageControl<platform::forms::TreeView> {
 public:
  using PageControl::PageControl;
  std::function<void(int button, int shift, int x, int y)> onMouseUp;
  /// The first row shown (the rows above it are scrolled out of view).
  int topRow = 0;
  /// The height of a row, and of the border around the rows (tree_layout.h).
  static constexpr int kRowHeight = 17;
  static constexpr int kBorder = 2;

 protected:
  /// The keys move the selection (platform::forms::TreeView), and the rows
  /// scroll to keep the selected node in view.
  bool keyAction(int keyCode, int shift) override;
};

/// Every other class: containers (panels, group boxes, tab sheets, the glass
/// frame), pictures, bevels, track bars, the HTML viewer and the
/// shell controls. Their values are published properties; the events the
/// wizard binds are here.
class PageWidget : public PageControl<platform::forms::Frame> {
 public:
  using PageControl::PageControl;
  std::function<void()> onChange;
  std::function<void(int button, int shift, int x, int y)> onMouseUp;
};

/// The page itself (`TForm`): a form of the forms model with the class
/// library's form events, which a page file binds by name.
class PageForm : public Form, public Published {
 public:
  PageForm(platform::forms::Desktop& desktop, std::string name);
  const char* typeName() const override;
  /// How the page's text is measured (the fixed cell unless the page's
  /// owner says otherwise).
  virtual const TextMetrics& textMetrics() const { return defaultTextMetrics(); }

  std::function<void()> onCreate;
  std::function<void()> onShow;
  std::function<void()> onPaint;
  std::function<void()> onDestroy;
  /// Clearing canClose refuses a close.
  std::function<void(bool& canClose)> onCloseQuery;
  /// Clearing resize refuses a size change.
  std::function<void(int& newWidth, int& newHeight, bool& resize)> onCanResize;
  std::function<void(int button, int shift, int x, int y)> onMouseDown;
};

/// A control's `TabOrder` as a number (-1 when it has none).
int publishedTabOrder(const Control& control);

/// The class-library classes under the page classes, then the page classes
/// in the order the page host registers them, then `TForm`.
void registerPageClasses(ClassRegistry& registry);

/// The names of the page classes the host registers, in their order.
const std::vector<std::string>& pageClassNames();

/// The control's registered class is `className` or derives from it.
bool isPageClass(const Control& control, std::string_view className);

/// The `Tag` of a control as a number (0 when it is not a number).
int tagOf(const Control& control);

}  // namespace setup::wizard
