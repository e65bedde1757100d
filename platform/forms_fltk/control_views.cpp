/*
 * Shows the form model's controls as FLTK widgets and turns mouse input into calls on the model.
 * Each view pairs one control with one widget. In one direction sync() compares the model with
 * what was shown last, sets what differs on the widget and asks for a repaint. In the other,
 * widgets report clicks and picks to their view, which posts a call to the model; the result comes
 * back with a later sync(). The factory at the end chooses the view for a control, asking those
 * registered by programs first.
 */
#include "platform/forms_fltk/control_views.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/timer_control.h"

namespace platform::forms_fltk {

namespace {

using forms::Control;

// ---- Widgets that leave every decision to the model ----

/// A widget whose clicks only report: the widget itself neither toggles nor
/// fires its callback; `onClick` (and `onRelease`, with the point inside the
/// widget) tell the view.
template <class Base>
class Reporting : public Base {
 public:
  // The size is a placeholder: the first sync() gives the widget its real place.
  Reporting() : Base(0, 0, 1, 1) {}

  std::function<void(bool twice)> onClick;
  std::function<void(int x, int y)> onRelease;

  // Returning 1 for the push makes FLTK send the drag and release that follow to this widget, even
  // when the mouse has left it by then.
  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PUSH:
        pressed_ = true;
        pressedLook(true);
        return 1;
      case FL_DRAG:
        return 1;
      case FL_RELEASE: {
        pressedLook(false);
        // Cleared before the callbacks run. A release without a push seen here, or one outside the
        // widget, reports nothing, so the user can cancel a click by dragging away.
        const bool wasPressed = std::exchange(pressed_, false);
        if (!wasPressed || !Fl::event_inside(this)) return 1;
        // FLTK gives the mouse position relative to the window; subtracting the widget's corner
        // makes it relative to the widget.
        if (onRelease) onRelease(Fl::event_x() - this->x(), Fl::event_y() - this->y());
        // event_clicks() is 0 for a single click and above 0 for quick repeats.
        if (onClick) onClick(Fl::event_clicks() != 0);
        return 1;
      }
      case FL_ENTER:
      case FL_LEAVE:
      case FL_MOVE:
        return 1;  // the widget under the mouse shows its tool tip
      default:
        return Base::handle(event);
    }
  }

 private:
  // The test is for exactly Fl_Button: the check and round buttons derive from it, and setting
  // their value here would show a tick the model has not made.
  void pressedLook(bool down) {
    // A push button looks pressed while the mouse holds it; check and option
    // buttons show their value, which only the model changes.
    if constexpr (std::is_same_v<Base, Fl_Button>) {
      this->value(down ? 1 : 0);
    }
  }
  bool pressed_ = false;
};

/// A frame: the runtime's etched border with its caption on the top line.
class FrameWidget : public Reporting<Fl_Box> {
 public:
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    fl_font(labelfont(), labelsize());
    // The border starts half a text line down, so that its top edge runs through the middle of the
    // caption. With a line height of 14 it begins 7 pixels below the widget's top.
    const int half = fl_height() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
    if (label() && *label()) {
      // A width of 0 tells fl_measure not to wrap; any other value would be taken as the width to
      // wrap at.
      int tw = 0;
      int th = 0;
      fl_measure(label(), tw, th, 0);
      fl_color(color());
      // Wipes the border behind the caption. The gap begins at 6 and is 4 wider than the text,
      // which is drawn at 8, so 2 pixels stay free on each side.
      fl_rectf(x() + 6, y(), tw + 4, fl_height());
      // active_r() also takes the parents into account, so the caption is greyed when an enclosing
      // group is inactive.
      fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
      fl_draw(label(), x() + 8, y(), tw, fl_height(), FL_ALIGN_LEFT);
    }
    fl_pop_clip();
  }
};

/// A shape: rectangle, square, oval, circle or their rounded forms, filled
/// or not, with its border.
class ShapeWidget : public Reporting<Fl_Box> {
 public:
  int kind = forms::Shape::kRectangle;
  bool solid = false;
  Fl_Color fill = FL_BLACK;
  Fl_Color border = FL_BLACK;

  void draw() override {
    int X = x();
    int Y = y();
    int W = w();
    int H = h();
    const bool square = kind == forms::Shape::kSquare || kind == forms::Shape::kCircle ||
                        kind == forms::Shape::kRoundedSquare;
    if (square) {
      // The largest square that fits, centred: in 100 by 60 the side is 60 and X moves right by
      // 20.
      const int side = std::min(W, H);
      X += (W - side) / 2;
      Y += (H - side) / 2;
      W = H = side;
    }
    const bool round = kind == forms::Shape::kOval || kind == forms::Shape::kCircle;
    const bool rounded =
        kind == forms::Shape::kRoundedRectangle || kind == forms::Shape::kRoundedSquare;
    // In each branch the filling comes first and the border over it; the other way round the
    // filling would cover the border's inner edge.
    if (round) {
      if (solid) {
        fl_color(fill);
        fl_pie(X, Y, W, H, 0, 360);
      }
      fl_color(border);
      fl_arc(X, Y, W, H, 0, 360);
    } else if (rounded) {
      if (solid) fl_draw_box(FL_ROUNDED_BOX, X, Y, W, H, fill);
      fl_draw_box(FL_ROUNDED_FRAME, X, Y, W, H, border);
    } else {
      if (solid) {
        fl_color(fill);
        fl_rectf(X, Y, W, H);
      }
      fl_color(border);
      fl_rect(X, Y, W, H);
    }
  }
};

/// A list: the items come from the model; a click on an item is reported
/// with its index, the scroll bar works as usual.
class ListWidget : public Fl_Browser {
 public:
  ListWidget() : Fl_Browser(0, 0, 1, 1) {
    format_char(0);  // items are text, not formatting codes
    // No character splits an item into columns either.
    column_char(0);
  }
  std::function<void(int index, bool twice)> onItem;

  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    // The scroll bar is a child of the browser, so its clicks arrive here first and have to be
    // told apart from those on items.
    const bool onScrollBar = scrollbar.visible() && Fl::event_inside(&scrollbar);
    switch (event) {
      case FL_PUSH: {
        if (onScrollBar) return Fl_Browser::handle(event);
        // Null when the click is below the last item; nothing is reported then. Browser lines
        // count from 1 and the model's items from 0, hence the subtraction. The base class does
        // not see this push, so it does not move the selection by itself.
        void* item = find_item(Fl::event_y());
        if (item && onItem) onItem(lineno(item) - 1, Fl::event_clicks() != 0);
        return 1;
      }
      case FL_DRAG:
      case FL_RELEASE:
        return onScrollBar ? Fl_Browser::handle(event) : 1;
      default:
        return Fl_Browser::handle(event);
    }
  }
};

/// A text box that shows the model's text: typing goes to the window and
/// from there to the model, so the widget never edits itself.
class TextWidget : public Fl_Input {
 public:
  TextWidget() : Fl_Input(0, 0, 1, 1) { readonly(1); }
  std::function<void()> onClick;

  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PASTE:
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_RELEASE:
        // Refusing paste and drop keeps the mouse from bringing in text that the model does not
        // know of.
        return 0;
      case FL_PUSH:
        if (onClick) onClick();
        return Fl_Input::handle(event);
      default:
        return Fl_Input::handle(event);
    }
  }
};

// The base class keeps the mouse: it opens the menu, takes the new value and fires the callback
// that ComboView listens to. Only keys and focus are passed on to the window.
class ChoiceWidget : public Fl_Choice {
 public:
  ChoiceWidget() : Fl_Choice(0, 0, 1, 1) {}
  int handle(int event) override { return leftToTheWindow(event) ? 0 : Fl_Choice::handle(event); }
};

/// The font and colour of a widget's own text (lists, combo boxes, text
/// boxes), set again when the control's change.
class TextLook {
 public:
  // Returns whether anything was set, which the views add to their own reasons for a repaint.
  template <class Widget>
  bool sync(Widget& widget, const Control& control) {
    Face face = faceOf(control.font());
    // Rounded to whole pixels and kept at 1 or more, so a small scale cannot produce a font of
    // size 0. A size of 11 at a scale of 1.5 gives 16.5 and so 17.
    face.size =
        std::max(1, static_cast<int>(std::lround(face.size * scaleOf(control.form()).fontScale)));
    // The single | is deliberate: both comparisons must run to bring both remembered values up to
    // date. With || a new font would hide a new colour until the next sync().
    if (!(changed(face_, face) | changed(fore_, control.foreColor()))) return false;
    widget.textfont(face.font);
    widget.textsize(face.size);
    widget.textcolor(flColor(control.foreColor()));
    return true;
  }

 private:
  // Empty until the first sync(), which therefore sets font and colour whatever they are.
  std::optional<Face> face_;
  std::optional<forms::Color> fore_;
};

// ---- Views ----

/// Labels, buttons, check and option buttons, frames and any kind this
/// library does not know: a caption on a background, clicks to the model.
template <class Widget>
class CaptionView : public ControlView {
 public:
  CaptionView(Control& control, ViewHost& host, Widget* widget)
      : ControlView(control, host, widget), widget_(*widget) {
    widget_.onClick = [this](bool twice) {
      Control& c = this->control();
      // A double click reaches the model as click() for its first release and doubleClick() for
      // its second. The flag is captured by value because the handler's parameter ends with the
      // handler.
      post([&c, twice] { twice ? c.doubleClick() : c.click(); });
    };
  }

 protected:
  Widget& widget_;
};

/// A label: opaque in its back colour, or transparent over what lies
/// under it.
class LabelView : public CaptionView<Reporting<Fl_Box>> {
 public:
  using CaptionView::CaptionView;

 private:
  bool syncOwn() override {
    const auto& label = static_cast<forms::Label&>(control());
    if (!changed(backStyle_, label.backStyle())) return false;
    // Without a box FLTK paints no background, so the controls under the label stay visible.
    widget_.box(label.backStyle() == forms::Label::kTransparent ? FL_NO_BOX : FL_FLAT_BOX);
    return true;
  }
  std::optional<int> backStyle_;
};

class CheckView : public CaptionView<Reporting<Fl_Check_Button>> {
 public:
  using CaptionView::CaptionView;

 private:
  bool syncOwn() override {
    const auto& box = static_cast<forms::CheckBox&>(control());
    if (!changed(value_, box.value())) return false;
    // The widget knows two states, so every value other than kUnchecked shows as ticked.
    widget_.value(box.value() != forms::CheckBox::kUnchecked ? 1 : 0);
    return true;
  }
  std::optional<int> value_;
};

// The widget does not switch its neighbours off when clicked. Each option button shows its own
// model value, so the rule that one excludes the others is left to the model.
class OptionView : public CaptionView<Reporting<Fl_Round_Button>> {
 public:
  using CaptionView::CaptionView;

 private:
  bool syncOwn() override {
    const auto& option = static_cast<forms::OptionButton&>(control());
    if (!changed(value_, option.value())) return false;
    widget_.value(option.value() ? 1 : 0);
    return true;
  }
  std::optional<bool> value_;
};

// Shows a picture in a sunken box. FLTK widgets do not own their image, so the view holds the
// reference to the shared image and gives it back when the picture changes or the view ends.
class PictureView : public CaptionView<Reporting<Fl_Box>> {
 public:
  PictureView(Control& control, ViewHost& host, Reporting<Fl_Box>* widget)
      : CaptionView(control, host, widget) {
    widget->box(FL_DOWN_BOX);
    widget->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_CLIP);
  }
  ~PictureView() override { release(); }

 private:
  bool captionIsLabel() const override { return false; }
  bool syncOwn() override {
    const auto& box = static_cast<forms::PictureBox&>(control());
    if (!changed(picture_, box.picture())) return false;
    release();
    const std::string file = box.picture().empty() ? "" : host().pictureFile(box.picture());
    // get() adds a reference to the shared image, which release() returns. It gives null for a
    // file it cannot load, and the box then stays empty, as it does without a picture.
    if (!file.empty()) image_ = Fl_Shared_Image::get(file.c_str());
    widget_.image(image_);
    return true;
  }
  void release() {
    // The widget lets go of the image before the reference is returned; otherwise it could draw an
    // image that has been deleted.
    widget_.image(nullptr);
    if (image_) image_->release();
    image_ = nullptr;
  }
  std::optional<std::string> picture_;
  Fl_Shared_Image* image_ = nullptr;
};

class ShapeView : public ControlView {
 public:
  ShapeView(Control& control, ViewHost& host, ShapeWidget* widget)
      : ControlView(control, host, widget), widget_(*widget) {
    // A shape reports where the mouse was released, converted from pixels to twips. onClick stays
    // unset, so no click() is posted.
    widget_.onRelease = [this](int x, int y) {
      auto& shape = static_cast<forms::Shape&>(this->control());
      post([&shape, x, y] { shape.mouseUp(x * kTwipsPerPixel, y * kTwipsPerPixel); });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  struct Look {
    int kind;
    int fillStyle;
    forms::Color fill;
    forms::Color border;
    bool operator==(const Look&) const = default;
  };
  bool syncOwn() override {
    const auto& shape = static_cast<forms::Shape&>(control());
    // The four properties are compared as one value, so a change in any of them sets them all.
    const Look now{shape.shape(), shape.fillStyle(), shape.fillColor(), shape.borderColor()};
    if (!changed(look_, now)) return false;
    widget_.kind = now.kind;
    widget_.solid = now.fillStyle == forms::Shape::kSolid;
    widget_.fill = flColor(now.fill);
    widget_.border = flColor(now.border);
    return true;
  }
  ShapeWidget& widget_;
  std::optional<Look> look_;
};

class ListView : public ControlView {
 public:
  ListView(Control& control, ViewHost& host, ListWidget* widget)
      : ControlView(control, host, widget), widget_(*widget) {
    widget_.box(FL_DOWN_BOX);
    widget_.onItem = [this](int index, bool twice) {
      auto& list = static_cast<forms::ListControl&>(this->control());
      // Whatever the model does with the click, the next sync shows it.
      selection_.reset();
      marked_.reset();
      post([&list, index, twice] { twice ? list.doubleClickItem(index) : list.clickItem(index); });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  bool foreColorIsLabel() const override { return false; }

  bool syncOwn() override {
    const auto& list = static_cast<forms::ListControl&>(control());
    bool any = look_.sync(widget_, list);
    const bool marks = marksItems(list);
    // A multi browser can show several selected lines, a hold browser one. The type is set before
    // the selection below, which relies on it.
    if (changed(marks_, marks)) widget_.type(marks ? FL_MULTI_BROWSER : FL_HOLD_BROWSER);
    // The revision spares comparing the items at every sync(). This step must come before the
    // selection: added lines start unselected, so both remembered selections are dropped to have
    // the code below apply them again.
    if (changed(revision_, list.itemsRevision())) {
      syncItems(list);
      selection_.reset();
      marked_.reset();
      any = true;
    }
    if (marks) {
      std::vector<bool> selection;
      for (int i = 0; i < list.listCount(); ++i) selection.push_back(list.selected(i));
      if (changed(marked_, selection)) {
        for (int i = 0; i < list.listCount(); ++i) {
          widget_.select(i + 1, selection[static_cast<std::size_t>(i)] ? 1 : 0);
        }
        any = true;
      }
    } else if (changed(selection_, list.listIndex())) {
      // Clears the old line first, because an index below 0 means no selection and would otherwise
      // leave it highlighted.
      widget_.deselect();
      if (list.listIndex() >= 0) widget_.select(list.listIndex() + 1);
      any = true;
    }
    if (changed(top_, list.topIndex()) && list.listCount() > 0) {
      widget_.topline(list.topIndex() + 1);
      any = true;
    }
    return any;
  }

  static bool marksItems(const forms::ListControl& list) {
    // A list control that is no ListBox gives null here and is treated as having a single
    // selection.
    const auto* box = dynamic_cast<const forms::ListBox*>(&list);
    return box && (box->style() == forms::ListBox::kCheckBoxes ||
                   box->multiSelect() != forms::ListBox::kSingle);
  }

  /// Keeps the lines the widget has in common with the model (a trace list
  /// only grows at its end) and adds the rest.
  void syncItems(const forms::ListControl& list) {
    const int count = list.listCount();
    // Counts the equal lines at the start. If the widget shows A, B, C and the model holds A, X,
    // C, one line is kept, C and B are removed, and X and C are added.
    std::size_t same = 0;
    while (same < items_.size() && static_cast<int>(same) < count &&
           items_[same] == list.list(static_cast<int>(same))) {
      ++same;
    }
    while (items_.size() > same) {
      // The size of items_ is also the number of the last line, so removing from the end keeps the
      // two in step.
      widget_.remove(static_cast<int>(items_.size()));
      items_.pop_back();
    }
    for (int i = static_cast<int>(same); i < count; ++i) {
      items_.push_back(list.list(i));
      // The browser copies the text, so the converted temporary may go. items_ keeps the
      // unconverted text because that is what the next comparison needs.
      widget_.add(utf8(items_.back()).c_str());
    }
  }

  ListWidget& widget_;
  std::vector<std::string> items_;  // code page, as shown
  TextLook look_;
  std::optional<bool> marks_;
  std::optional<std::uint64_t> revision_;
  std::optional<int> selection_;
  std::optional<std::vector<bool>> marked_;
  std::optional<int> top_;
};

class ComboView : public ControlView {
 public:
  ComboView(Control& control, ViewHost& host, ChoiceWidget* widget)
      : ControlView(control, host, widget), widget_(*widget) {
    // FLTK takes a plain function pointer, which a lambda without captures converts to; the view
    // itself travels as the user data.
    widget_.callback([](Fl_Widget*, void* self) { static_cast<ComboView*>(self)->picked(); }, this);
  }

 private:
  bool captionIsLabel() const override { return false; }
  bool foreColorIsLabel() const override { return false; }

  void picked() {
    auto& combo = static_cast<forms::ComboBox&>(control());
    const int index = widget_.value();
    // The widget already shows the picked item. Forgetting the remembered index makes the next
    // sync() set the model's again, even if the model did not accept the pick.
    index_.reset();
    post([&combo, index] {
      // A choice with nothing picked has the value -1, which is not passed on.
      if (index >= 0) combo.selectItem(index);
    });
  }

  bool syncOwn() override {
    const auto& combo = static_cast<forms::ComboBox&>(control());
    bool any = look_.sync(widget_, combo);
    if (changed(revision_, combo.itemsRevision())) {
      texts_.clear();
      for (int i = 0; i < combo.listCount(); ++i) {
        // Items are data: an "&" in them is no accelerator.
        std::string text;
        for (char c : utf8(combo.list(i))) {
          text += c;
          // FLTK draws a doubled "&" as one: "R&D" is stored as "R&&D" and shown as "R&D".
          if (c == '&') text += '&';
        }
        texts_.push_back(std::move(text));
      }
      // The extra item at the end has no text, which is how FLTK recognises the end of a menu.
      // Filling the array directly also keeps a "/" in an item from being read as a submenu, as
      // add() would do.
      menu_.assign(texts_.size() + 1, Fl_Menu_Item{});
      // Pointers are taken only now that texts_ is complete: while it grows, its strings may move
      // and leave earlier pointers dangling.
      for (std::size_t i = 0; i < texts_.size(); ++i) menu_[i].text = texts_[i].c_str();
      // The widget keeps this pointer without copying the array, which is why menu_ and texts_ are
      // members and must not change without a new call here.
      widget_.menu(menu_.data());
      // The new menu has no chosen item yet, so the index is applied again below even when it is
      // the same.
      index_.reset();
      any = true;
    }
    if (changed(index_, combo.listIndex())) {
      widget_.value(combo.listIndex());
      any = true;
    }
    return any;
  }

  ChoiceWidget& widget_;
  std::vector<std::string> texts_;
  std::vector<Fl_Menu_Item> menu_;
  TextLook look_;
  std::optional<std::uint64_t> revision_;
  std::optional<int> index_;
};

class TextView : public ControlView {
 public:
  TextView(Control& control, ViewHost& host, TextWidget* widget)
      : ControlView(control, host, widget), widget_(*widget) {
    widget_.onClick = [this] {
      Control& c = this->control();
      post([&c] { c.click(); });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  bool foreColorIsLabel() const override { return false; }

  bool syncOwn() override {
    const auto& box = static_cast<forms::TextBox&>(control());
    bool any = look_.sync(widget_, box);
    if (changed(multiLine_, box.multiLine())) {
      widget_.input_type(box.multiLine() ? FL_MULTILINE_INPUT : FL_NORMAL_INPUT);
      any = true;
    }
    // With a password character the widget gets one such character for each byte of the text:
    // "abc" with "*" is shown as "***". Since the comparison is on what is shown, a new text of
    // the same length leaves a masked box untouched.
    const std::string shown =
        box.passwordChar() != 0 ? std::string(box.text().size(), box.passwordChar()) : box.text();
    if (changed(shownText_, shown)) {
      widget_.value(utf8(shown).c_str());
      // Puts the cursor at the end, so a text longer than the box is scrolled to its last
      // characters.
      widget_.position(widget_.size());
      any = true;
    }
    return any;
  }

  TextWidget& widget_;
  TextLook look_;
  std::optional<bool> multiLine_;
  std::optional<std::string> shownText_;
};

class ProgressView : public ControlView {
 public:
  ProgressView(Control& control, ViewHost& host, Fl_Progress* widget)
      : ControlView(control, host, widget), widget_(*widget) {}

 private:
  bool captionIsLabel() const override { return false; }
  struct Value {
    int min;
    int max;
    int value;
    bool operator==(const Value&) const = default;
  };
  bool syncOwn() override {
    const auto& bar = static_cast<forms::ProgressBar&>(control());
    // Range and value are compared together, because a new limit moves the bar even when the value
    // stays the same.
    if (!changed(value_, Value{bar.min(), bar.max(), bar.value()})) return false;
    widget_.minimum(static_cast<float>(bar.min()));
    widget_.maximum(static_cast<float>(bar.max()));
    widget_.value(static_cast<float>(bar.value()));
    return true;
  }
  Fl_Progress& widget_;
  std::optional<Value> value_;
};

template <class Widget>
Widget* detached() {
  return detachedWidget<Widget>();
}

Fl_Progress* detachedProgress() {
  auto* widget = detachedWidget<Fl_Progress>(0, 0, 1, 1);
  // Fl_Progress paints the finished part in the selection colour, here a green.
  widget->selection_color(fl_rgb_color(6, 176, 37));
  return widget;
}

/// What programs registered: their views and the scales of their forms.
struct RegisteredViews {
  std::vector<ControlViewFactory> factories;
  std::vector<FormScaleFunction> scales;
};

RegisteredViews& registeredViews() {
  // Created at the first call, so a registration made during static initialisation elsewhere finds
  // it ready.
  static RegisteredViews views;
  return views;
}

}  // namespace

/// Keys go past the widgets to the window, which gives them to the model's
/// form; the focus is the model's too.
bool leftToTheWindow(int event) {
  // The widgets ask this first and return 0 for these events, which tells FLTK that they were not
  // used. Refusing FL_FOCUS also keeps a widget from taking the keyboard.
  return event == FL_KEYBOARD || event == FL_KEYUP || event == FL_SHORTCUT || event == FL_FOCUS ||
         event == FL_UNFOCUS;
}

void registerFormScale(FormScaleFunction scale) {
  registeredViews().scales.push_back(std::move(scale));
}

FormScale scaleOf(const forms::Form& form) {
  // Asked in the order of registration, and the first function to answer for this form decides; a
  // later one cannot override it.
  for (const FormScaleFunction& scale : registeredViews().scales) {
    if (std::optional<FormScale> found = scale(form)) return *found;
  }
  return FormScale{};
}

int scaledPixels(const FormScale& scale, int units) {
  // Rounds to the nearest pixel, halves away from zero: 5 units at 1.5 pixels each are 7.5 and
  // become 8.
  return static_cast<int>(std::lround(units * scale.pixelsPerUnit));
}

void registerControlViewFactory(ControlViewFactory factory) {
  registeredViews().factories.push_back(std::move(factory));
}

// Factories matter when a view is made, so existing views stay as they are. Scales are asked for
// at every sync(), so existing views lose theirs at the next one.
void clearRegisteredViews() {
  registeredViews() = RegisteredViews{};
}

// ---- ControlView ----

ControlView::ControlView(Control& control, ViewHost& host, Fl_Widget* widget)
    : control_(control), host_(host), widget_(widget) {}

// Forgets the common properties, so the next sync() sets them all again. What a derived view
// remembers for syncOwn() is not touched.
void ControlView::invalidate() {
  shown_ = Shown{};
}

// Brings the widget in line with the control: place, visibility and the other common properties
// first, then whatever the kind of view adds in syncOwn(). A control without changes costs
// comparisons and no repaint.
void ControlView::sync() {
  const Control& c = control_;
  int left = c.left();
  int top = c.top();
  bool visible = c.visible();
  bool active = c.enabled();
  // A control's position is relative to its container, while FLTK counts from the window, so the
  // offsets add up: left 10 in a frame at left 100 gives 110. One hidden or disabled container
  // hides or disables everything inside it.
  for (const Control* box = c.container(); box; box = box->container()) {
    left += box->left();
    top += box->top();
    visible = visible && box->visible();
    active = active && box->enabled();
  }
  const FormScale scale = scaleOf(c.form());
  const int x = scaledPixels(scale, left);
  // clientTop() is added after scaling, so it counts as pixels and not as form units.
  const int y = scaledPixels(scale, top) + host_.clientTop();
  const int w = scaledPixels(scale, c.width());
  const int h = scaledPixels(scale, c.height());
  // Read before the resize: the area the widget leaves has to be repainted as well, or its old
  // picture would stay there.
  const int oldX = widget_->x();
  const int oldY = widget_->y();
  const int oldW = widget_->w();
  const int oldH = widget_->h();

  bool any = false;
  // Again a single |, so that all four remembered values are updated when the first of them
  // differs.
  if (changed(shown_.x, x) | changed(shown_.y, y) | changed(shown_.w, w) | changed(shown_.h, h)) {
    widget_->resize(x, y, w, h);
    any = true;
  }
  if (changed(shown_.visible, visible)) {
    visible ? widget_->show() : widget_->hide();
    any = true;
  }
  if (changed(shown_.active, active)) {
    active ? widget_->activate() : widget_->deactivate();
    any = true;
  }
  if (changed(shown_.back, c.backColor())) {
    widget_->color(flColor(c.backColor()));
    any = true;
  }
  // Views whose text is not the label answer false and set the colour through TextLook instead.
  if (foreColorIsLabel() && changed(shown_.fore, c.foreColor())) {
    widget_->labelcolor(flColor(c.foreColor()));
    any = true;
  }
  Face face = faceOf(c.font());
  face.size = std::max(1, static_cast<int>(std::lround(face.size * scale.fontScale)));
  if (changed(shown_.face, face)) {
    widget_->labelfont(face.font);
    widget_->labelsize(face.size);
    any = true;
  }
  if (captionIsLabel() && changed(shown_.label, c.caption())) {
    // FLTK keeps the pointer and does not copy the label, so the converted text lives in a member.
    // The same holds for the tool tip below.
    labelText_ = labelText(c.caption());
    widget_->label(labelText_.c_str());
    any = true;
  }
  // A tool tip is not part of the widget's face, so a new one asks for no repaint.
  if (changed(shown_.tip, c.hint())) {
    tipText_ = utf8(c.hint());
    widget_->tooltip(tipText_.empty() ? nullptr : tipText_.c_str());
  }
  // syncOwn() stands on the left so that it runs in every case; after "any ||" it would be skipped
  // whenever a common property had changed.
  any = syncOwn() || any;
  if (any) {
    // Shapes draw no background and frames lie under other controls: the
    // whole area is painted again, with whatever lies over or under it.
    host_.repaint(oldX, oldY, oldW, oldH);
    host_.repaint(x, y, w, h);
  }
}

// ---- Views by kind ----

std::unique_ptr<ControlView> makeControlView(Control& control, ViewHost& host) {
  // A registered factory may replace the view of any kind, even the built-in ones; returning null
  // passes the control on to the next.
  for (const ControlViewFactory& factory : registeredViews().factories) {
    if (auto view = factory(control, host)) return view;
  }
  // These kinds get no widget, so a caller must be ready for a null result.
  if (dynamic_cast<forms::Form*>(&control) || dynamic_cast<forms::MenuItem*>(&control) ||
      dynamic_cast<forms::TimerControl*>(&control)) {
    return nullptr;
  }
  // From here on the first matching cast decides, so a kind derived from another has to be tested
  // before its base.
  if (dynamic_cast<forms::Label*>(&control)) {
    auto* box = detached<Reporting<Fl_Box>>();
    box->box(FL_FLAT_BOX);
    box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    return std::make_unique<LabelView>(control, host, box);
  }
  if (dynamic_cast<forms::CommandButton*>(&control)) {
    auto* button = detached<Reporting<Fl_Button>>();
    button->align(FL_ALIGN_CENTER | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    return std::make_unique<CaptionView<Reporting<Fl_Button>>>(control, host, button);
  }
  if (dynamic_cast<forms::CheckBox*>(&control)) {
    auto* check = detached<Reporting<Fl_Check_Button>>();
    check->box(FL_FLAT_BOX);
    return std::make_unique<CheckView>(control, host, check);
  }
  if (dynamic_cast<forms::OptionButton*>(&control)) {
    auto* option = detached<Reporting<Fl_Round_Button>>();
    option->box(FL_FLAT_BOX);
    return std::make_unique<OptionView>(control, host, option);
  }
  if (dynamic_cast<forms::Frame*>(&control)) {
    return std::make_unique<CaptionView<FrameWidget>>(control, host, detached<FrameWidget>());
  }
  if (dynamic_cast<forms::PictureBox*>(&control)) {
    return std::make_unique<PictureView>(control, host, detached<Reporting<Fl_Box>>());
  }
  if (dynamic_cast<forms::Shape*>(&control)) {
    auto* shape = detached<ShapeWidget>();
    // ShapeWidget paints everything in its own draw(), and what it leaves out, such as the corners
    // around a circle, shows what lies beneath.
    shape->box(FL_NO_BOX);
    return std::make_unique<ShapeView>(control, host, shape);
  }
  if (dynamic_cast<forms::ComboBox*>(&control)) {
    return std::make_unique<ComboView>(control, host, detached<ChoiceWidget>());
  }
  if (dynamic_cast<forms::ListControl*>(&control)) {
    return std::make_unique<ListView>(control, host, detached<ListWidget>());
  }
  if (dynamic_cast<forms::TextBox*>(&control)) {
    return std::make_unique<TextView>(control, host, detached<TextWidget>());
  }
  if (dynamic_cast<forms::ProgressBar*>(&control)) {
    return std::make_unique<ProgressView>(control, host, detachedProgress());
  }
  // A kind that nothing above recognises still appears, as a bordered box with its caption, and
  // still passes its clicks to the model.
  auto* other = detached<Reporting<Fl_Box>>();
  other->box(FL_BORDER_BOX);
  return std::make_unique<CaptionView<Reporting<Fl_Box>>>(control, host, other);
}

}  // namespace platform::forms_fltk
