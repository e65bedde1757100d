/*
 * Describes the published classes a wizard page can name, such as TLabel or TMemo, as registry
 * entries that tie property texts and events to C++ controls. registerPageClasses defines the
 * shared bases first, then labels, edits, buttons, choices, widgets and forms, so a parent is
 * always defined before the classes that name it. Each property pairs a getter and setter on the
 * control with a default text, or is merely stored as text. Each event setter wraps a handler into
 * the control's own callback slot. The memo, tree view and label methods add the behaviour those
 * entries rely on: wrapped rows, scrolling and accelerators, partly steered by stored properties
 * such as WordWrap.
 */
#include "setup/wizard/pages/page_classes.h"

#include "setup/wizard/pages/aero_png_controls.h"
#include "setup/wizard/pages/flash_frame.h"
#include "setup/wizard/pages/glass_controls.h"
#include "setup/wizard/pages/page_font.h"

#include <algorithm>
#include <charconv>

#include "platform/forms/form.h"
#include "platform/forms/forms_error.h"
#include "platform/text/lines.h"

namespace setup::wizard {

using platform::forms::booleanText;
using platform::forms::ClassInfo;
using platform::forms::EventArgs;
using platform::forms::EventHandler;
using platform::forms::parseBooleanText;
using platform::forms::parseIntegerText;
using platform::forms::PropertyError;
using platform::forms::PropertyInfo;
using platform::forms::PropertyKind;

// ---- PageMemo ----

namespace {

// Rows scrolled for each wheel notch, with positive notches moving down the text: two notches move
// the top row from 4 to 10, before the clamp to the last full page.
constexpr int kWheelRows = 3;

/// The pieces of one line that fit `width`: broken after a space where one
/// fits, else inside the word (one character at least per row).
std::vector<std::string> wrappedLine(const std::string& line, int width, const TextMetrics& metrics,
                                     const Control& font) {
  // A text that cannot be measured counts as zero wide. It then fits in any row, so a line without
  // measurements stays whole instead of being cut into single characters.
  auto widthOf = [&](std::string_view text) {
    std::optional<TextExtent> extent = metrics.textExtent(font, text);
    return extent ? extent->width : 0.0;
  };
  std::vector<std::string> pieces;
  std::string rest = line;
  // Each pass removes at least one byte from the rest, so the loop ends even when the width is
  // smaller than any character.
  while (!rest.empty() && widthOf(rest) > width) {
    std::size_t fit = 0;
    std::size_t space = std::string::npos;
    // Measures growing prefixes and stops at the first one that is too wide. The position kept for
    // a space lies behind it, so the space stays on the upper row. With room for four equally wide
    // characters, "ab cd" fits up to "ab c", the last space gives position 3, and the pieces are
    // "ab " and "cd".
    for (std::size_t at = 0; at < rest.size(); ++at) {
      if (widthOf(std::string_view(rest).substr(0, at + 1)) > width) break;
      if (rest[at] == ' ') space = at + 1;
      fit = at + 1;
    }
    // A break after a space wins over a later break inside a word. The minimum of 1 covers a first
    // character that is wider than the row: it gets a row of its own, where a cut of 0 would loop
    // forever.
    std::size_t cut = space != std::string::npos ? space : std::max<std::size_t>(fit, 1);
    pieces.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
  }
  // An empty line still yields one empty piece, so blank lines keep their row. The rest is empty
  // after the loop only when its last character was itself too wide, and then no extra row is
  // added.
  if (!rest.empty() || pieces.empty()) pieces.push_back(rest);
  return pieces;
}

}  // namespace

PageMemo::PageMemo(Form& form, std::string name, int index) : PageControl(form, std::move(name), index) {
  setMultiLine(true);
}

// These are the lines of the text as written, before wrapping. Scrolling works with rows()
// instead, where one long line can take several entries, so the two counts must not be mixed.
std::vector<std::string> PageMemo::lines() const {
  return platform::text::splitLines(text());
}

int PageMemo::lineCount() const {
  return static_cast<int>(lines().size());
}

// A memo on a PageForm measures with that page's metrics, and one on another kind of form uses the
// shared default. The address of the returned object is part of the row cache key, so it has to
// refer to a lasting object and not to a temporary.
const TextMetrics& PageMemo::metrics() const {
  if (const auto* page = dynamic_cast<const PageForm*>(&form())) return page->textMetrics();
  return defaultTextMetrics();
}

// Frame and inset are taken off on both sides, the scroll bar once. The result never falls below
// 1, so a tiny memo still gives the wrapping a positive width.
int PageMemo::textWidth() const {
  return std::max(1, width() - 2 * kFrame - 2 * kInset - (hasVerticalScrollBar() ? kBarWidth : 0));
}

// Returns the display rows from a cache that is refilled on demand, which is why a const method
// writes rowCache_. The reference points into that cache: a later call after a change of text,
// width, font or wrapping replaces the rows, so callers should not keep it across such changes.
// Any WordWrap text other than "False" means wrapping.
const std::vector<std::string>& PageMemo::rows() const {
  const bool wrap = platform::forms::propertyText(*this, "WordWrap") != "False";
  const TextMetrics* m = &metrics();
  const int w = textWidth();
  // Everything the rows depend on is compared here. A new input to the wrapping must be added to
  // this test and to RowCache, or old rows would survive its change. Metrics are compared by
  // address, not by content.
  if (!rowCache_ || rowCache_->text != text() || rowCache_->width != w || rowCache_->wrap != wrap ||
      !(rowCache_->font == font()) || rowCache_->metrics != m) {
    // The new cache is filled as a local and moved in only when complete, so an exception while
    // measuring leaves the previous rows in place.
    RowCache cache{text(), w, wrap, font(), m, {}};
    for (const std::string& line : lines()) {
      if (!wrap) {
        cache.rows.push_back(line);
        continue;
      }
      for (std::string& piece : wrappedLine(line, w, *m, *this))
        cache.rows.push_back(std::move(piece));
    }
    rowCache_ = std::move(cache);
  }
  return rowCache_->rows;
}

// "Ag" covers both a tall letter and one that reaches below the baseline. The height is cut to
// whole pixels, so 13.8 becomes 13. A missing height or one below 1 gives 13, which keeps
// visibleRows() from dividing by zero.
int PageMemo::rowHeight() const {
  std::optional<TextExtent> extent = metrics().textExtent(*this, "Ag");
  return extent && extent->height >= 1 ? static_cast<int>(extent->height) : 13;
}

// Counts only rows that fit completely, and at least one. With 100 pixels inside the frame and
// rows of 13, the result is 7, and the remaining 9 pixels are not counted as a row.
int PageMemo::visibleRows() const {
  return std::max(1, (height() - 2 * kFrame) / rowHeight());
}

bool PageMemo::hasVerticalScrollBar() const {
  return scrollBars == "ssVertical" || scrollBars == "ssBoth";
}

// The stored row can be out of date after the text shrinks or the memo grows, so it is clamped on
// every read. With topRow_ at 20, 15 rows and 10 visible, the result is 5. Other methods should
// read this and not the field.
int PageMemo::topRow() const {
  return std::clamp(topRow_, 0, std::max(0, rowCount() - visibleRows()));
}

// max is the index of the last row, not the largest scroll position. With 30 rows and 10 visible,
// max is 29, page is 10 and pos runs from 0 to 20.
PageMemo::ScrollInfo PageMemo::verticalScroll() const {
  ScrollInfo info;
  info.max = std::max(0, rowCount() - 1);
  info.page = visibleRows();
  info.pos = topRow();
  return info;
}

// True once the last row is on screen. With max 29 and page 10, position 20 gives 30 and passes,
// while 19 gives 29 and does not. An empty memo has max 0 and a page of at least 1, so its end is
// in view from the start.
bool PageMemo::endInView() const {
  ScrollInfo info = verticalScroll();
  return info.pos + info.page > info.max;
}

// User actions are sent as messages and do not change topRow_ directly. That way an installed
// window procedure sees them all, and input to a memo that accepts none is dropped in one place,
// deliver().
void PageMemo::userScroll(int rows) {
  deliver(kVScroll, rows);
}

void PageMemo::userPageDown() {
  deliver(kKeyDown, platform::forms::kKeyPageDown);
}

// Packs key and shift state into one number: the key in the low 16 bits, the shift flags above.
// defaultProc takes them apart the same way, so the two have to change together, and a key code
// must fit in 16 bits.
void PageMemo::userKey(int keyCode, int shift) {
  deliver(kKeyDown, keyCode | (shift << 16));
}

void PageMemo::userWheel(int notches) {
  deliver(kMouseWheel, notches);
}

// Claims the whole run of key codes from page up to arrow down. A key in that run is reported as
// handled even if the top row does not move, for example at the end of the text, so it is not
// offered elsewhere because of that.
bool PageMemo::keyAction(int keyCode, int shift) {
  if (keyCode < platform::forms::kKeyPageUp || keyCode > platform::forms::kKeyDown) return false;
  userKey(keyCode, shift);
  return true;
}

// Installs a hook and returns what handled messages before, so the hook can pass on what it does
// not want. Without an earlier hook the result wraps defaultProc and captures this memo, so it
// must not be called after the memo is gone. A hook that never calls the returned procedure stops
// the scrolling, and an empty one brings back the default handling.
PageMemo::WindowProc PageMemo::setWindowProc(WindowProc proc) {
  WindowProc previous = windowProc_ ? windowProc_ : [this](int m, int p) { defaultProc(m, p); };
  windowProc_ = std::move(proc);
  return previous;
}

// The input check comes before the hook, so a memo that accepts no input shows its window
// procedure nothing either.
void PageMemo::deliver(int message, int param) {
  if (!acceptsInput()) return;
  if (windowProc_) {
    windowProc_(message, param);
  } else {
    defaultProc(message, param);
  }
}

// Works out a new top row from the current one and stores it clamped, so the cases can add or
// subtract freely. With 30 rows and 10 visible, last is 20: page down from 15 gives 25 and is
// stored as 20. An unknown message moves nothing, but still writes the clamped row back.
void PageMemo::defaultProc(int message, int param) {
  using namespace platform::forms;
  const int page = visibleRows();
  const int last = std::max(0, rowCount() - page);
  int top = topRow();
  switch (message) {
    case kVScroll:
      top += param;
      break;
    case kMouseWheel:
      top += param * kWheelRows;
      break;
    case Message::kKeyDown: {
      int key = param & 0xFFFF;
      bool ctrl = ((param >> 16) & kCtrlKey) != 0;
      if (key == kKeyPageDown) top += page;
      if (key == kKeyPageUp) top -= page;
      // The qualified name is needed: the bare kKeyDown is the memo's key message, while this one
      // is the code of the arrow key.
      if (key == platform::forms::kKeyDown) top += 1;
      if (key == kKeyUp) top -= 1;
      // End and Home move the text only together with Ctrl. Without it they leave the top row
      // alone.
      if (key == kKeyEnd && ctrl) top = last;
      if (key == kKeyHome && ctrl) top = 0;
      break;
    }
    default:
      break;
  }
  topRow_ = std::clamp(top, 0, last);
}

// The base class moves the selection first, then the view follows by the smallest scroll that
// shows it. With five rows visible from row 0, selecting row 7 sets topRow to 3, so rows 3 to 7
// are shown.
bool PageTreeView::keyAction(int keyCode, int shift) {
  if (!platform::forms::TreeView::keyAction(keyCode, shift)) return false;
  const std::vector<platform::forms::TreeNode*> shown = shownNodes();
  const auto at = static_cast<int>(std::find(shown.begin(), shown.end(), selected()) - shown.begin());
  // The search yields the size of the list when the selected node is not among the shown ones, or
  // nothing is selected. There is no row to scroll to then, but the key was still handled by the
  // base.
  if (at >= static_cast<int>(shown.size())) return true;
  const int rows = std::max(1, (height() - 2 * kBorder) / kRowHeight);
  if (at < topRow) topRow = at;
  if (at >= topRow + rows) topRow = at - rows + 1;
  return true;
}

// ShowAccelChar is only stored text, so it takes effect here: with "False" the label reports 0, no
// accelerator, whatever its caption holds.
int PageLabel::accelerator() const {
  if (platform::forms::propertyText(*this, "ShowAccelChar") == "False") return 0;
  return PageControl::accelerator();
}

// ---- Registration ----

namespace {

using Getter = std::function<std::string(const Control&)>;
using Setter = std::function<void(Control&, const std::string&)>;

// The cast throws std::bad_cast if the control is not a C. A class whose properties or events use
// as<C> therefore needs a factory that creates a C or something derived from it, also when the
// entry is inherited.
template <class C>
C& as(Control& c) {
  return dynamic_cast<C&>(c);
}
template <class C>
const C& as(const Control& c) {
  return dynamic_cast<const C&>(c);
}

// Common end point of the property helpers below. The setter may be empty, as it is for Name,
// which has only a getter.
PropertyInfo bound(std::string name, PropertyKind kind, std::string defaultText, Getter get,
                   Setter set) {
  return {std::move(name), kind, std::move(defaultText), std::move(get), std::move(set)};
}

/// A forms-model error from a setter becomes the property's own error.
template <class F>
void guarded(const std::string& property, F&& f) {
  // Only errors of the FormsError family are translated, with the property name put in front.
  // Other exceptions, such as a failed cast, pass through unchanged.
  try {
    f();
  } catch (const platform::forms::FormsError& e) {
    throw PropertyError(property + ": " + e.what());
  }
}

/// A picture property's bytes as a picture: empty bytes clear it; bytes
/// that are no PNG are refused.
PngImage pictureOfBytes(const std::string& bytes, const char* property) {
  if (bytes.empty()) return PngImage();
  try {
    return PngImage::decode(bytes);
  } catch (const PngError& e) {
    throw PropertyError(std::string(property) + ": " + e.what());
  }
}

// Connects an integer of the control with its property text. The text is parsed before the setter
// is called, so malformed input leaves the control as it was, and a value the model refuses is
// reported under the property's name.
PropertyInfo integerProperty(std::string name, int defaultValue, std::function<int(const Control&)> get,
                             std::function<void(Control&, int)> set) {
  // Copied before the name is moved into the entry, because the setter needs it later for its
  // error messages.
  std::string label = name;
  return bound(
      std::move(name), PropertyKind::Integer, std::to_string(defaultValue),
      [get](const Control& c) { return std::to_string(get(c)); },
      [set, label](Control& c, const std::string& v) {
        int value = parseIntegerText(v, label);
        guarded(label, [&] { set(c, value); });
      });
}

// Reading gives the fixed spelling of booleanText, whatever spelling was written. The setter is
// called without guarded(), so a FormsError from it keeps its own text.
PropertyInfo booleanProperty(std::string name, bool defaultValue, std::function<bool(const Control&)> get,
                             std::function<void(Control&, bool)> set) {
  std::string label = name;
  return bound(
      std::move(name), PropertyKind::Boolean, booleanText(defaultValue),
      [get](const Control& c) { return booleanText(get(c)); },
      [set, label](Control& c, const std::string& v) { set(c, parseBooleanText(v, label)); });
}

PropertyInfo textProperty(std::string name, std::function<std::string(const Control&)> get,
                          std::function<void(Control&, const std::string&)> set) {
  return bound(std::move(name), PropertyKind::Text, "", std::move(get), std::move(set));
}

/// A property of the control's font or colours: kept as text in its
/// Published part, and the model's font and colours follow each change.
/// Setting a font (colour) property turns ParentFont (ParentColor) off, as
/// the class library does; the flags themselves are not.
PropertyInfo lookProperty(std::string name, PropertyKind kind, std::string defaultText) {
  std::string key = name;
  return bound(
      std::move(name), kind, defaultText,
      [key, defaultText](const Control& c) {
        // Reading looks only at the stored text. A property that was never set, or a control
        // without a Published part, gives the default of this entry, so redefining the entry in a
        // derived class changes what an untouched control reports.
        const auto* published = dynamic_cast<const Published*>(&c);
        const std::string* value = published ? published->storedValue(key) : nullptr;
        return value ? *value : defaultText;
      },
      [key, kind](Control& c, const std::string& v) {
        auto* published = dynamic_cast<Published*>(&c);
        if (!published) return;
        std::string kept = v;
        // For an integer the parse is only a check: the text is kept as written. A boolean is
        // rewritten to its standard spelling. Both throw before anything is stored.
        if (kind == PropertyKind::Integer) parseIntegerText(v, key);
        if (kind == PropertyKind::Boolean) kept = booleanText(parseBooleanText(v, key));
        if (key == "Font.Size") {
          // The size stands for the height the class library keeps.
          int points = parseIntegerText(v, key);
          // Keeps the height in step with the size, at 96 pixels per inch. There 8 points are
          // about 10.67 pixels, in line with the defaults of 8 for Font.Size and -11 for
          // Font.Height.
          published->setStoredValue("Font.Height", std::to_string(fontHeightOfPoints(points, 96)));
        }
        published->setStoredValue(key, kept);
        if (key == "Color") published->setStoredValue("ParentColor", "False");
        // A search from position 0 backwards can match only at the start, so this is a prefix
        // test. ParentFont does not begin with "Font." and so does not switch itself off. Since
        // the flag is written on each font change, a file that wants ParentFont true has to set it
        // after the font values.
        if (key.rfind("Font.", 0) == 0) published->setStoredValue("ParentFont", "False");
        // Comes last, when the value, the derived height and the parent flags are all stored, so
        // the update does not work with half of a change.
        applyFontAndColours(c);
      });
}

/// An event held in a std::function<void()> slot of class C.
template <class C>
std::function<void(Control&, EventHandler)> notifyEvent(std::function<void()> C::*slot) {
  // The returned function assigns or clears one callback slot. An empty handler empties the slot,
  // so the control sees that nothing is attached. The stored callback refers to its control by
  // reference, which holds while it stays in that control's slot, and it gives the handler fresh
  // EventArgs on each call.
  return [slot](Control& c, EventHandler h) {
    C& self = as<C>(c);
    if (!h) {
      self.*slot = nullptr;
      return;
    }
    self.*slot = [&c, h] {
      EventArgs args;
      h(c, args);
    };
  };
}

std::function<void(Control&, EventHandler)> keyUpEvent() {
  // The key is handed over as a pointer to the caller's variable, so a handler can change it and
  // the code that raised the event sees the new value. The pointer is good only during the call.
  return [](Control& c, EventHandler h) {
    if (!h) {
      c.onKeyUp = nullptr;
      return;
    }
    c.onKeyUp = [&c, h](int& key, int shift) {
      EventArgs args;
      args.key = &key;
      args.shift = shift;
      h(c, args);
    };
  };
}

template <class C>
std::function<void(Control&, EventHandler)> mouseEvent(
    std::function<void(int, int, int, int)> C::*slot) {
  return [slot](Control& c, EventHandler h) {
    C& self = as<C>(c);
    if (!h) {
      self.*slot = nullptr;
      return;
    }
    self.*slot = [&c, h](int button, int shift, int x, int y) {
      EventArgs args;
      args.button = button;
      args.shift = shift;
      args.x = x;
      args.y = y;
      h(c, args);
    };
  };
}

/// A form event whose handler may refuse through the `allow` flag; `fill`
/// puts the event's arguments into EventArgs.
template <class... Args>
std::function<void(Control&, EventHandler)> allowEvent(std::function<void(Args...)> PageForm::*slot,
                                                       void (*fill)(EventArgs&, Args...)) {
  // Arguments that are references stay references on their way through fill, so a pointer put into
  // EventArgs reaches the variable of the code raising the event. Callers write a plus sign before
  // their lambda because the template needs a real function pointer to match against.
  return [slot, fill](Control& c, EventHandler h) {
    auto& form = as<PageForm>(c);
    if (!h) {
      form.*slot = nullptr;
      return;
    }
    form.*slot = [&c, h, fill](Args... args) {
      EventArgs eventArgs;
      fill(eventArgs, args...);
      h(c, eventArgs);
    };
  };
}

template <class C>
platform::forms::ControlFactory make() {
  // Creates the control inside the form and returns a reference to it. The type given here decides
  // which as<C> casts succeed later, so it has to fit the properties of the class and of its
  // ancestors.
  return [](Form& form, const std::string& name) -> Control& { return form.add<C>(name); };
}

// Two kinds of entry are used from here on. Those given by property() carry accessors, so a write
// acts on the control. Those given by stored() have only a kind and a default text, and matter
// where other code looks them up by name, as the memo does with WordWrap.
void defineBase(ClassRegistry& r) {
  r.define("TComponent")
      .property(textProperty(
          "Name", [](const Control& c) { return c.name(); }, nullptr))
      .property(integerProperty(
          "Tag", 0, [](const Control& c) { return tagOf(c); },
          [](Control& c, int v) { c.setTag(std::to_string(v)); }));

  // Position, size and state go straight to the control, while colour and most font entries pass
  // through lookProperty. Font.Charset and Font.Pitch are plain stored entries, so setting them
  // neither switches ParentFont off nor applies the font again.
  ClassInfo& control = r.define("TControl", "TComponent");
  control
      .property(integerProperty(
          "Left", 0, [](const Control& c) { return c.left(); }, [](Control& c, int v) { c.setLeft(v); }))
      .property(integerProperty(
          "Top", 0, [](const Control& c) { return c.top(); }, [](Control& c, int v) { c.setTop(v); }))
      .property(integerProperty(
          "Width", 0, [](const Control& c) { return c.width(); }, [](Control& c, int v) { c.setWidth(v); }))
      .property(integerProperty(
          "Height", 0, [](const Control& c) { return c.height(); },
          [](Control& c, int v) { c.setHeight(v); }))
      .property(booleanProperty(
          "Enabled", true, [](const Control& c) { return c.enabled(); },
          [](Control& c, bool v) { c.setEnabled(v); }))
      .property(booleanProperty(
          "Visible", true, [](const Control& c) { return c.visible(); },
          [](Control& c, bool v) { c.setVisible(v); }))
      .property(textProperty(
          "Hint", [](const Control& c) { return c.hint(); },
          [](Control& c, const std::string& v) { c.setHint(v); }))
      .stored("Align", PropertyKind::Identifier, "alNone")
      .stored("AlignWithMargins", PropertyKind::Boolean, "False")
      .stored("Anchors", PropertyKind::Set, "[akLeft,akTop]")
      .stored("AutoSize", PropertyKind::Boolean, "False")
      .stored("BiDiMode", PropertyKind::Identifier, "bdLeftToRight")
      .property(lookProperty("Color", PropertyKind::Identifier, "clBtnFace"))
      .stored("Constraints.MaxHeight", PropertyKind::Integer, "0")
      .stored("Constraints.MaxWidth", PropertyKind::Integer, "0")
      .stored("Constraints.MinHeight", PropertyKind::Integer, "0")
      .stored("Constraints.MinWidth", PropertyKind::Integer, "0")
      .stored("Cursor", PropertyKind::Identifier, "crDefault")
      .stored("DragCursor", PropertyKind::Identifier, "crDrag")
      .stored("DragKind", PropertyKind::Identifier, "dkDrag")
      .stored("DragMode", PropertyKind::Identifier, "dmManual")
      .stored("ExplicitLeft", PropertyKind::Integer, "0")
      .stored("ExplicitTop", PropertyKind::Integer, "0")
      .stored("ExplicitWidth", PropertyKind::Integer, "0")
      .stored("ExplicitHeight", PropertyKind::Integer, "0")
      .stored("Font.Charset", PropertyKind::Identifier, "DEFAULT_CHARSET")
      .property(lookProperty("Font.Color", PropertyKind::Identifier, "clWindowText"))
      .property(lookProperty("Font.Height", PropertyKind::Integer, "-11"))
      .property(lookProperty("Font.Name", PropertyKind::Text, "Tahoma"))
      .property(lookProperty("Font.Size", PropertyKind::Integer, "8"))
      .property(lookProperty("Font.Style", PropertyKind::Set, "[]"))
      .stored("Font.Pitch", PropertyKind::Identifier, "fpDefault")
      .stored("HelpContext", PropertyKind::Integer, "0")
      .stored("HelpKeyword", PropertyKind::Text, "")
      .stored("HelpType", PropertyKind::Identifier, "htContext")
      .stored("Margins.Left", PropertyKind::Integer, "3")
      .stored("Margins.Top", PropertyKind::Integer, "3")
      .stored("Margins.Right", PropertyKind::Integer, "3")
      .stored("Margins.Bottom", PropertyKind::Integer, "3")
      .stored("ParentBiDiMode", PropertyKind::Boolean, "True")
      .property(lookProperty("ParentColor", PropertyKind::Boolean, "True"))
      .property(lookProperty("ParentFont", PropertyKind::Boolean, "True"))
      .stored("ParentShowHint", PropertyKind::Boolean, "True")
      .stored("PopupMenu", PropertyKind::Identifier, "")
      .stored("ShowHint", PropertyKind::Boolean, "False")
      .event("OnClick", notifyEvent<Control>(&Control::onClick))
      .event("OnDblClick", notifyEvent<Control>(&Control::onDblClick));

  // The two branches differ in keyboard handling: tab order, tab stop and OnKeyUp exist only under
  // TWinControl. TabStop starts as False there, and classes that can be reached with the Tab key
  // define it again as True.
  r.define("TGraphicControl", "TControl");
  r.define("TWinControl", "TControl")
      .stored("BevelEdges", PropertyKind::Set, "[beLeft,beTop,beRight,beBottom]")
      .stored("BevelInner", PropertyKind::Identifier, "bvRaised")
      .stored("BevelKind", PropertyKind::Identifier, "bkNone")
      .stored("BevelOuter", PropertyKind::Identifier, "bvLowered")
      .stored("BevelWidth", PropertyKind::Integer, "1")
      .stored("BorderWidth", PropertyKind::Integer, "0")
      .stored("Ctl3D", PropertyKind::Boolean, "True")
      .stored("DoubleBuffered", PropertyKind::Boolean, "False")
      .stored("ImeMode", PropertyKind::Identifier, "imDontCare")
      .stored("ImeName", PropertyKind::Text, "")
      .stored("ParentBackground", PropertyKind::Boolean, "True")
      .stored("ParentCtl3D", PropertyKind::Boolean, "True")
      .stored("ParentDoubleBuffered", PropertyKind::Boolean, "True")
      .stored("TabOrder", PropertyKind::Integer, "-1")
      .stored("TabStop", PropertyKind::Boolean, "False")
      .event("OnKeyUp", keyUpEvent());
}

PropertyInfo captionProperty() {
  return textProperty(
      "Caption", [](const Control& c) { return c.caption(); },
      [](Control& c, const std::string& v) { c.setCaption(v); });
}

// Reads and writes the whole text of the box at once. It is registered under two names, Lines and
// Lines.Strings, which both lead to the same text, so the later write wins.
PropertyInfo linesProperty(const char* name) {
  return bound(
      name, PropertyKind::Strings, "", [](const Control& c) { return as<platform::forms::TextBox>(c).text(); },
      [](Control& c, const std::string& v) { as<platform::forms::TextBox>(c).setText(v); });
}

PropertyInfo itemsProperty(const char* name) {
  return bound(
      name, PropertyKind::Strings, "",
      [](const Control& c) {
        const auto& list = as<platform::forms::ListControl>(c);
        std::vector<std::string> lines;
        for (int i = 0; i < list.listCount(); ++i) lines.push_back(list.list(i));
        std::string text = platform::text::joinLines(lines);
        // Cuts the line break that closes the joined text, so two items "a" and "b" shrink from
        // six characters to four. The size test matters for an empty list, where subtracting 2
        // from an unsigned 0 would give a huge length.
        if (text.size() >= 2) text.resize(text.size() - 2);
        return text;
      },
      [](Control& c, const std::string& v) {
        std::vector<std::string> lines = platform::text::splitLines(v);
        if (auto* box = dynamic_cast<platform::forms::ListBox*>(&c)) {
          box->clear();
          for (auto& line : lines) box->addItem(line);
        } else if (auto* combo = dynamic_cast<platform::forms::ComboBox*>(&c)) {
          // Clearing the items may take the typed text with it, so it is saved first and put back
          // after the new items are in. A drop-down list is left out because its text can only be
          // one of its items.
          std::string text = combo->text();
          combo->clear();
          for (auto& line : lines) combo->addItem(line);
          if (combo->style() != platform::forms::ComboBox::kDropdownList) combo->setText(text);
        }
      });
}

// The index refers to the items present at that moment, so the items have to be set before it. -1
// means no selection, and an index the model refuses becomes an error that names ItemIndex.
PropertyInfo itemIndexProperty() {
  return integerProperty(
      "ItemIndex", -1, [](const Control& c) { return as<platform::forms::ListControl>(c).listIndex(); },
      [](Control& c, int v) { as<platform::forms::ListControl>(c).setListIndex(v); });
}

void defineLabels(ClassRegistry& r) {
  r.define("TCustomLabel", "TGraphicControl")
      .property(captionProperty())
      .stored("Alignment", PropertyKind::Identifier, "taLeftJustify")
      .stored("FocusControl", PropertyKind::Identifier, "")
      .stored("Layout", PropertyKind::Identifier, "tlTop")
      .stored("ShowAccelChar", PropertyKind::Boolean, "True")
      .stored("WordWrap", PropertyKind::Boolean, "False")
      .property(lookProperty("Transparent", PropertyKind::Boolean, "False"))
      .factory(make<PageLabel>());
  r.define("TLabel", "TCustomLabel");
  // Glow and GlowSize cast to GlowLabel, so this class replaces the inherited factory. With a
  // plain PageLabel both accessors would throw.
  r.define("TGlowLabel", "TCustomLabel")
      .property(booleanProperty(
          "Glow", false, [](const Control& c) { return as<GlowLabel>(c).glow; },
          [](Control& c, bool v) { as<GlowLabel>(c).setGlow(v); }))
      .property(integerProperty(
          "GlowSize", 10, [](const Control& c) { return as<GlowLabel>(c).glowSize; },
          [](Control& c, int v) { as<GlowLabel>(c).setGlowSize(v); }))
      .factory(make<GlowLabel>());
  // A windowed class in the registry, yet created as the same PageLabel as TLabel. It therefore
  // repeats Caption and ShowAccelChar, which it cannot inherit from TCustomLabel.
  r.define("TStaticText", "TWinControl")
      .property(captionProperty())
      .stored("Alignment", PropertyKind::Identifier, "taLeftJustify")
      .stored("BorderStyle", PropertyKind::Identifier, "sbsNone")
      .stored("ShowAccelChar", PropertyKind::Boolean, "True")
      .factory(make<PageLabel>());
}

void defineEdits(ClassRegistry& r) {
  using platform::forms::TextBox;
  // Color and ParentColor are defined again so that an edit starts with the window colour and not
  // with its parent's. PasswordChar uses "#0" for no masking: both "#0" and an empty text store 0,
  // and 0 reads back as "#0". Of any other text only the first character counts, so "*x" masks
  // with "*".
  r.define("TCustomEdit", "TWinControl")
      .property(lookProperty("Color", PropertyKind::Identifier, "clWindow"))
      .property(lookProperty("ParentColor", PropertyKind::Boolean, "False"))
      .property(textProperty(
          "Text", [](const Control& c) { return as<TextBox>(c).text(); },
          [](Control& c, const std::string& v) { as<TextBox>(c).setText(v); }))
      .property(integerProperty(
          "MaxLength", 0, [](const Control& c) { return as<TextBox>(c).maxLength(); },
          [](Control& c, int v) { as<TextBox>(c).setMaxLength(v); }))
      .property(booleanProperty(
          "ReadOnly", false, [](const Control& c) { return as<TextBox>(c).locked(); },
          [](Control& c, bool v) { as<TextBox>(c).setLocked(v); }))
      .property(textProperty(
          "PasswordChar", [](const Control& c) { char p = as<TextBox>(c).passwordChar(); return p ? std::string(1, p) : std::string("#0"); },
          [](Control& c, const std::string& v) { as<TextBox>(c).setPasswordChar(v == "#0" || v.empty() ? 0 : v[0]); }))
      .stored("AutoSelect", PropertyKind::Boolean, "True")
      .stored("BorderStyle", PropertyKind::Identifier, "bsSingle")
      .stored("CharCase", PropertyKind::Identifier, "ecNormal")
      .stored("HideSelection", PropertyKind::Boolean, "True")
      .stored("OEMConvert", PropertyKind::Boolean, "False")
      .stored("TabStop", PropertyKind::Boolean, "True")
      .event("OnChange", notifyEvent<TextBox>(&TextBox::onChange))
      .factory(make<PageEdit>());
  r.define("TEdit", "TCustomEdit");
  r.define("TCustomMaskEdit", "TCustomEdit").stored("EditMask", PropertyKind::Text, "");
  r.define("TMaskEdit", "TCustomMaskEdit");

  // The memo's text is its lines; its read-only state and scroll bars are
  // the memo's own fields.
  r.define("TCustomMemo", "TCustomEdit")
      .property(linesProperty("Lines"))
      .property(linesProperty("Lines.Strings"))
      .property(booleanProperty(
          "ReadOnly", false, [](const Control& c) { return as<PageMemo>(c).readOnly; },
          [](Control& c, bool v) { as<PageMemo>(c).readOnly = v; }))
      .property(bound(
          "ScrollBars", PropertyKind::Identifier, "ssNone",
          [](const Control& c) { return as<PageMemo>(c).scrollBars; },
          [](Control& c, const std::string& v) { as<PageMemo>(c).scrollBars = v; }))
      .stored("WantReturns", PropertyKind::Boolean, "True")
      .stored("WantTabs", PropertyKind::Boolean, "False")
      .stored("WordWrap", PropertyKind::Boolean, "True")
      .stored("Alignment", PropertyKind::Identifier, "taLeftJustify")
      .factory(make<PageMemo>());
  r.define("TMemo", "TCustomMemo");
  r.define("TRichEdit", "TCustomMemo")
      .stored("PlainText", PropertyKind::Boolean, "False")
      .stored("Zoom", PropertyKind::Integer, "100");
}

void defineButtons(ClassRegistry& r) {
  using platform::forms::CommandButton;
  // Adds what all buttons share to a class and returns it, so the caller can go on with its own
  // entries. A helper is needed because the button classes hang under different parents. Default
  // and Cancel go to CommandButton and ModalResult to PageButton, so the control created must be
  // both.
  auto common = [](ClassInfo& c) -> ClassInfo& {
    return c.property(captionProperty())
        .property(booleanProperty(
            "Default", false, [](const Control& b) { return as<CommandButton>(b).isDefault(); },
            [](Control& b, bool v) { as<CommandButton>(b).setDefault(v); }))
        .property(booleanProperty(
            "Cancel", false, [](const Control& b) { return as<CommandButton>(b).isCancel(); },
            [](Control& b, bool v) { as<CommandButton>(b).setCancel(v); }))
        .property(integerProperty(
            "ModalResult", 0, [](const Control& b) { return as<PageButton>(b).modalResult; },
            [](Control& b, int v) { as<PageButton>(b).modalResult = v; }))
        .factory(make<PageButton>());
  };
  common(r.define("TButtonControl", "TWinControl"));
  r.define("TButton", "TButtonControl").stored("TabStop", PropertyKind::Boolean, "True");
  r.define("TBitBtn", "TButton")
      .stored("Glyph.Data", PropertyKind::Binary)
      .stored("Kind", PropertyKind::Identifier, "bkCustom")
      .stored("Layout", PropertyKind::Identifier, "blGlyphLeft")
      .stored("NumGlyphs", PropertyKind::Integer, "1")
      .stored("Spacing", PropertyKind::Integer, "4");
  common(r.define("TSpeedButton", "TGraphicControl"))
      .stored("AllowAllUp", PropertyKind::Boolean, "False")
      .stored("Down", PropertyKind::Boolean, "False")
      .stored("Flat", PropertyKind::Boolean, "False")
      .stored("Glyph.Data", PropertyKind::Binary)
      .stored("GroupIndex", PropertyKind::Integer, "0")
      .stored("NumGlyphs", PropertyKind::Integer, "1");
  common(r.define("TRzBmpButton", "TGraphicControl"))
      .stored("Bitmaps.Up.Data", PropertyKind::Binary)
      .stored("Bitmaps.Down.Data", PropertyKind::Binary)
      .stored("Bitmaps.Disabled.Data", PropertyKind::Binary)
      .stored("Bitmaps.Hot.Data", PropertyKind::Binary);
  r.define("TAeroButton", "TButton")
      .stored("Glow", PropertyKind::Boolean, "False")
      .factory(make<AeroButton>());
  using Picture = const PngImage& (AeroPngButton::*)() const;
  using SetPicture = void (AeroPngButton::*)(const PngImage&);
  // Builds a picture property from a getter and a setter of AeroPngButton, so the four button
  // states share one conversion. An empty picture reads as empty bytes, and writing empty bytes
  // clears it. The name is kept as a bare pointer for error messages, so it must be a string
  // literal or live as long as the registry.
  auto picture = [](const char* name, Picture get, SetPicture set) {
    return bound(
        name, PropertyKind::Binary, "",
        [get](const Control& c) {
          const PngImage& p = (as<AeroPngButton>(c).*get)();
          return p.empty() ? std::string() : p.encode();
        },
        [set, name](Control& c, const std::string& v) {
          (as<AeroPngButton>(c).*set)(pictureOfBytes(v, name));
        });
  };
  // common() has already set a factory for PageButton. The one given at the end of this chain has
  // to replace it, since the picture properties cast to AeroPngButton.
  common(r.define("TAeroPngButton", "TWinControl"))
      .stored("TabStop", PropertyKind::Boolean, "True")
      .property(
          picture("PngImage.Data", &AeroPngButton::PngImageNormal, &AeroPngButton::setPngImage))
      .property(picture("PngImageDisabled.Data", &AeroPngButton::PngImageDisabled,
                        &AeroPngButton::setPngImageDisabled))
      .property(picture("PngImageDown.Data", &AeroPngButton::PngImageDown,
                        &AeroPngButton::setPngImageDown))
      .property(
          picture("PngImageHot.Data", &AeroPngButton::PngImageHot, &AeroPngButton::setPngImageHot))
      .factory(make<AeroPngButton>());
  r.define("TAeroBackButton", "TAeroPngButton").factory(make<AeroBackButton>());
}

void defineChoices(ClassRegistry& r) {
  using platform::forms::CheckBox;
  using platform::forms::ComboBox;
  using platform::forms::ListBox;
  using platform::forms::ListControl;
  using platform::forms::OptionButton;
  // Checked and State are two views of one value. Writing Checked knows only two states, so False
  // also removes a grayed mark, while State can set and report all three.
  r.define("TRzCheckBox", "TWinControl")
      .property(captionProperty())
      .property(booleanProperty(
          "Checked", false, [](const Control& c) { return as<CheckBox>(c).isChecked(); },
          [](Control& c, bool v) { as<CheckBox>(c).setValue(v ? CheckBox::kChecked : CheckBox::kUnchecked); }))
      .property(bound(
          "State", PropertyKind::Identifier, "cbUnchecked",
          [](const Control& c) {
            int v = as<CheckBox>(c).value();
            return std::string(v == CheckBox::kChecked ? "cbChecked" : v == CheckBox::kGrayed ? "cbGrayed" : "cbUnchecked");
          },
          [](Control& c, const std::string& v) {
            // -1 stands for an unknown name and works because it is none of the model's states.
            // Unlike Style of a combo box, which falls back to a default, a wrong name is refused
            // here and the box keeps its value.
            int value = v == "cbChecked" ? CheckBox::kChecked : v == "cbGrayed" ? CheckBox::kGrayed
                        : v == "cbUnchecked" ? CheckBox::kUnchecked : -1;
            if (value < 0) throw PropertyError("'" + v + "' is not a valid value of State");
            as<CheckBox>(c).setValue(value);
          }))
      .stored("AlignmentVertical", PropertyKind::Identifier, "avTop")
      .stored("TabStop", PropertyKind::Boolean, "True")
      .stored("WordWrap", PropertyKind::Boolean, "False")
      .factory(make<PageCheckBox>());
  r.define("TRzRadioButton", "TWinControl")
      .property(captionProperty())
      .property(booleanProperty(
          "Checked", false, [](const Control& c) { return as<OptionButton>(c).value(); },
          [](Control& c, bool v) { as<OptionButton>(c).setValue(v); }))
      .stored("AlignmentVertical", PropertyKind::Identifier, "avTop")
      .stored("TabStop", PropertyKind::Boolean, "True")
      .stored("WordWrap", PropertyKind::Boolean, "False")
      .factory(make<PageRadioButton>());

  // MultiSelect has only two values, while the list model has more than one multiple mode: True
  // selects the extended one, and any mode other than 0 reads back as True.
  r.define("TCustomListBox", "TWinControl")
      .property(lookProperty("Color", PropertyKind::Identifier, "clWindow"))
      .property(lookProperty("ParentColor", PropertyKind::Boolean, "False"))
      .property(itemsProperty("Items"))
      .property(itemsProperty("Items.Strings"))
      .property(itemIndexProperty())
      .property(booleanProperty(
          "Sorted", false, [](const Control& c) { return as<ListBox>(c).sorted(); },
          [](Control& c, bool v) { as<ListBox>(c).setSorted(v); }))
      .property(booleanProperty(
          "MultiSelect", false, [](const Control& c) { return as<ListBox>(c).multiSelect() != 0; },
          [](Control& c, bool v) { as<ListBox>(c).setMultiSelect(v ? ListBox::kExtended : ListBox::kSingle); }))
      .stored("ItemHeight", PropertyKind::Integer, "13")
      .stored("Columns", PropertyKind::Integer, "0")
      .stored("TabStop", PropertyKind::Boolean, "True")
      .event("OnChange", notifyEvent<PageListBox>(&PageListBox::onChange))
      .factory(make<PageListBox>());
  r.define("TListBox", "TCustomListBox");
  r.define("TCheckListBox", "TCustomListBox")
      .event("OnClickCheck", [](Control& c, EventHandler h) {
        // The slot belongs to the list model and passes the index of the item. EventArgs gets no
        // index, so a handler has to find out from the list itself which item changed.
        auto& list = as<ListControl>(c);
        if (!h) {
          list.onItemCheck = nullptr;
          return;
        }
        list.onItemCheck = [&c, h](int) {
          EventArgs args;
          h(c, args);
        };
      })
      .factory([](Form& form, const std::string& name) -> Control& {
        // Uses the ordinary list control and switches it to check boxes before returning it, so
        // the style is in place before the caller can set properties or fill in items.
        auto& list = form.add<PageListBox>(name);
        list.setStyle(ListBox::kCheckBoxes);
        return list;
      });
  r.define("TFileListBox", "TCustomListBox")
      .stored("Directory", PropertyKind::Text, "")
      .stored("FileName", PropertyKind::Text, "")
      .stored("Mask", PropertyKind::Text, "*.*");
  r.define("TDirectoryListBox", "TCustomListBox")
      .stored("Directory", PropertyKind::Text, "")
      .stored("DirLabel", PropertyKind::Identifier, "")
      .stored("FileList", PropertyKind::Identifier, "");

  // Text goes through guarded() because the model may refuse a text, for instance one that is not
  // an item of a drop-down list. The error then names the property.
  r.define("TCustomComboBox", "TWinControl")
      .property(lookProperty("Color", PropertyKind::Identifier, "clWindow"))
      .property(lookProperty("ParentColor", PropertyKind::Boolean, "False"))
      .property(itemsProperty("Items"))
      .property(itemsProperty("Items.Strings"))
      .property(itemIndexProperty())
      .property(textProperty(
          "Text", [](const Control& c) { return as<ComboBox>(c).text(); },
          [](Control& c, const std::string& v) { guarded("Text", [&] { as<ComboBox>(c).setText(v); }); }))
      .property(bound(
          "Style", PropertyKind::Identifier, "csDropDown",
          [](const Control& c) {
            int s = as<ComboBox>(c).style();
            return std::string(s == ComboBox::kDropdownList ? "csDropDownList" : s == ComboBox::kSimpleCombo ? "csSimple" : "csDropDown");
          },
          [](Control& c, const std::string& v) {
            // Both owner-drawn styles become a plain drop-down list, so writing csOwnerDrawFixed
            // reads back as csDropDownList. A name that is not listed gives an editable drop-down
            // and no error.
            as<ComboBox>(c).setStyle(v == "csDropDownList" || v == "csOwnerDrawFixed" || v == "csOwnerDrawVariable"
                                         ? ComboBox::kDropdownList
                                     : v == "csSimple" ? ComboBox::kSimpleCombo
                                                       : ComboBox::kDropdownCombo);
          }))
      .property(booleanProperty(
          "Sorted", false, [](const Control& c) { return as<ComboBox>(c).sorted(); },
          [](Control& c, bool v) { as<ComboBox>(c).setSorted(v); }))
      .stored("DropDownCount", PropertyKind::Integer, "8")
      .stored("ItemHeight", PropertyKind::Integer, "13")
      .stored("TabStop", PropertyKind::Boolean, "True")
      .event("OnChange", notifyEvent<ComboBox>(&ComboBox::onChange))
      .factory(make<PageComboBox>());
  r.define("TComboBox", "TCustomComboBox");
  r.define("TDriveComboBox", "TCustomComboBox")
      .stored("Drive", PropertyKind::Text, "C")
      .stored("DirList", PropertyKind::Identifier, "");
  r.define("TFilterComboBox", "TCustomComboBox")
      .stored("Filter", PropertyKind::Text, "All files (*.*)|*.*")
      .stored("FileList", PropertyKind::Identifier, "");
  r.define("TPTShellCombo", "TCustomComboBox").stored("Path", PropertyKind::Text, "");
}

void defineWidgets(ClassRegistry& r) {
  using platform::forms::ProgressBar;
  using platform::forms::Shape;
  // Shortcut for classes that need no control type of their own: they are created as PageWidget
  // and their state is mostly stored text. A class whose properties cast to another type must
  // define its factory itself, as TShape and TProgressBar do.
  auto widget = [&r](const char* name, const char* parent) -> ClassInfo& {
    return r.define(name, parent).factory(make<PageWidget>());
  };
  // Can be shared between classes because it holds only which member to use, not a control. The
  // control is supplied when a handler is attached.
  auto changeEvent = notifyEvent<PageWidget>(&PageWidget::onChange);

  widget("TCustomPanel", "TWinControl")
      .property(lookProperty("ParentColor", PropertyKind::Boolean, "False"))
      .property(captionProperty())
      .stored("Alignment", PropertyKind::Identifier, "taCenter")
      .stored("BorderStyle", PropertyKind::Identifier, "bsNone")
      .stored("FullRepaint", PropertyKind::Boolean, "True")
      .stored("ParentBackground", PropertyKind::Boolean, "False");
  r.define("TPanel", "TCustomPanel");
  r.define("TFlashFrame", "TPanel")
      .stored("Movie", PropertyKind::Text, "")
      .stored("AutoRegisterFlash", PropertyKind::Boolean, "True")
      .stored("AutoScale", PropertyKind::Boolean, "True")
      .stored("Loop", PropertyKind::Boolean, "False")
      .factory(make<FlashFrame>());
  widget("TGroupBox", "TWinControl").property(captionProperty());
  widget("TBevel", "TGraphicControl")
      .stored("Shape", PropertyKind::Identifier, "bsBox")
      .stored("Style", PropertyKind::Identifier, "bsLowered");
  widget("TImage", "TGraphicControl")
      .stored("Picture.Data", PropertyKind::Binary)
      .stored("Center", PropertyKind::Boolean, "False")
      .stored("Proportional", PropertyKind::Boolean, "False")
      .stored("Stretch", PropertyKind::Boolean, "False");
  r.define("TAeroPngImage", "TGraphicControl")
      .property(bound(
          "PngImage.Data", PropertyKind::Binary, "",
          [](const Control& c) {
            // An empty picture gives empty bytes and is not encoded. pictureOfBytes turns empty
            // bytes back into an empty picture, so the value survives a write of what was read.
            const PngImage& p = as<AeroPngImage>(c).picture();
            return p.empty() ? std::string() : p.encode();
          },
          [](Control& c, const std::string& v) {
            as<AeroPngImage>(c).setPngImage(pictureOfBytes(v, "PngImage.Data"));
          }))
      .factory(make<AeroPngImage>());
  r.define("TShape", "TGraphicControl")
      .stored("Brush.Color", PropertyKind::Identifier, "clWhite")
      .stored("Brush.Style", PropertyKind::Identifier, "bsSolid")
      .stored("Pen.Color", PropertyKind::Identifier, "clBlack")
      .stored("Pen.Style", PropertyKind::Identifier, "psSolid")
      .stored("Pen.Width", PropertyKind::Integer, "1")
      .stored("Shape", PropertyKind::Identifier, "stRectangle")
      .event("OnMouseUp", mouseEvent<Shape>(&Shape::onMouseUp))
      .factory(make<PageShape>());

  // Shared by two classes with different parents that also name the value differently: Position
  // for TProgressBar, Progress for TGauge. Each of the three values goes through integerProperty,
  // so a number the model refuses is reported under the name used by that class.
  auto progress = [](ClassInfo& c, const char* position) -> ClassInfo& {
    return c
        .property(integerProperty(
            "Min", 0, [](const Control& b) { return as<ProgressBar>(b).min(); },
            [](Control& b, int v) { as<ProgressBar>(b).setMin(v); }))
        .property(integerProperty(
            "Max", 100, [](const Control& b) { return as<ProgressBar>(b).max(); },
            [](Control& b, int v) { as<ProgressBar>(b).setMax(v); }))
        .property(integerProperty(
            position, 0, [](const Control& b) { return as<ProgressBar>(b).value(); },
            [](Control& b, int v) { as<ProgressBar>(b).setValue(v); }))
        .factory(make<PageProgressBar>());
  };
  progress(r.define("TProgressBar", "TWinControl"), "Position")
      .stored("Smooth", PropertyKind::Boolean, "False")
      .stored("Step", PropertyKind::Integer, "10")
      .stored("Orientation", PropertyKind::Identifier, "pbHorizontal")
      .stored("Style", PropertyKind::Identifier, "pbstNormal");
  progress(r.define("TGauge", "TGraphicControl"), "Progress")
      .stored("Kind", PropertyKind::Identifier, "gkHorizontalBar")
      .stored("ShowText", PropertyKind::Boolean, "True")
      .stored("BackColor", PropertyKind::Identifier, "clWhite")
      .stored("ForeColor", PropertyKind::Identifier, "clBlack");

  widget("TPageControl", "TWinControl")
      .stored("ActivePage", PropertyKind::Identifier, "")
      .stored("TabIndex", PropertyKind::Integer, "-1")
      .stored("MultiLine", PropertyKind::Boolean, "False")
      .stored("Style", PropertyKind::Identifier, "tsTabs")
      .event("OnChange", changeEvent);
  widget("TTabSheet", "TWinControl")
      .property(captionProperty())
      .stored("PageIndex", PropertyKind::Integer, "0")
      .stored("TabVisible", PropertyKind::Boolean, "True")
      .stored("ImageIndex", PropertyKind::Integer, "-1");
  // Min, Max and Position are stored text here, not bound to a range as in a progress bar, so this
  // entry does not hold the position between the limits. TUpDown below works the same way.
  widget("TTrackBar", "TWinControl")
      .stored("Min", PropertyKind::Integer, "0")
      .stored("Max", PropertyKind::Integer, "10")
      .stored("Position", PropertyKind::Integer, "0")
      .stored("Frequency", PropertyKind::Integer, "1")
      .stored("Orientation", PropertyKind::Identifier, "trHorizontal")
      .stored("TickMarks", PropertyKind::Identifier, "tmBottomRight")
      .stored("TickStyle", PropertyKind::Identifier, "tsAuto")
      .event("OnChange", changeEvent);
  widget("TUpDown", "TWinControl")
      .stored("Associate", PropertyKind::Identifier, "")
      .stored("Min", PropertyKind::Integer, "0")
      .stored("Max", PropertyKind::Integer, "100")
      .stored("Position", PropertyKind::Integer, "0")
      .stored("Increment", PropertyKind::Integer, "1")
      .stored("Wrap", PropertyKind::Boolean, "False")
      .event("OnChange", changeEvent);
  widget("TAnimate", "TWinControl")
      .stored("Active", PropertyKind::Boolean, "False")
      .stored("CommonAVI", PropertyKind::Identifier, "aviNone")
      .stored("FileName", PropertyKind::Text, "")
      .stored("Repetitions", PropertyKind::Integer, "0")
      .stored("Timers", PropertyKind::Boolean, "False");
  // Node data of a tree view is kept as the designer wrote it; nodes are
  // not built from it (see the page loader).
  r.define("TTreeView", "TWinControl")
      .property(lookProperty("Color", PropertyKind::Identifier, "clWindow"))
      .property(lookProperty("ParentColor", PropertyKind::Boolean, "False"))
      .stored("Items.Data", PropertyKind::Binary)
      .stored("Items.NodeData", PropertyKind::Binary)
      .stored("HideSelection", PropertyKind::Boolean, "True")
      .stored("Indent", PropertyKind::Integer, "19")
      .stored("ReadOnly", PropertyKind::Boolean, "False")
      .stored("ShowButtons", PropertyKind::Boolean, "True")
      .stored("ShowLines", PropertyKind::Boolean, "True")
      .stored("ShowRoot", PropertyKind::Boolean, "True")
      .stored("StateImages", PropertyKind::Identifier, "")
      .stored("Images", PropertyKind::Identifier, "")
      .stored("TabStop", PropertyKind::Boolean, "True")
      .event("OnChange", notifyEvent<platform::forms::TreeView>(&platform::forms::TreeView::onChange))
      .event("OnMouseUp", mouseEvent<PageTreeView>(&PageTreeView::onMouseUp))
      .factory(make<PageTreeView>());
  // The two link events have setters that do nothing. A page can therefore name handlers for them
  // without an error about an unknown event, but the handlers are not attached. OnFolderChanged of
  // TPTShellList is treated the same way.
  widget("THTMLViewer", "TWinControl")
      .stored("CharSet", PropertyKind::Identifier, "DEFAULT_CHARSET")
      .stored("DefBackground", PropertyKind::Identifier, "clWindow")
      .stored("DefFontName", PropertyKind::Text, "Times New Roman")
      .stored("DefFontSize", PropertyKind::Integer, "12")
      .stored("BorderStyle", PropertyKind::Identifier, "htFocused")
      .stored("ScrollBars", PropertyKind::Identifier, "ssVertical")
      .event("OnHotSpotClick", [](Control&, EventHandler) {})
      .event("OnMetaRefresh", [](Control&, EventHandler) {});
  widget("TPTShellTree", "TWinControl")
      .stored("HideSelection", PropertyKind::Boolean, "True")
      .stored("Path", PropertyKind::Text, "")
      .event("OnChange", changeEvent);
  widget("TPTShellList", "TWinControl")
      .stored("HideSelection", PropertyKind::Boolean, "True")
      .stored("Folder", PropertyKind::Text, "")
      // The full path of the selected item ("" with none); the list's
      // OnChange is the change of an item's state (its selection).
      .stored("SelectedPath", PropertyKind::Text, "")
      .stored("ViewStyle", PropertyKind::Identifier, "vsIcon")
      .event("OnChange", changeEvent)
      .event("OnFolderChanged", [](Control&, EventHandler) {});
  widget("TRzFormShape", "TGraphicControl").stored("Picture.Data", PropertyKind::Binary);
  // The margins have no storage of their own: they are read from the GlassFrame properties of the
  // form that holds the component. Writing 40 to GlassBottom calls setFrameValue with "Bottom" and
  // "40", and reading looks up GlassFrame.Bottom. The side is kept as a bare pointer, so it has to
  // be a string literal.
  auto glassMargin = [](const char* name, const char* side) {
    return integerProperty(
        name, 0,
        [side](const Control& c) {
          return platform::forms::parseIntegerText(
              platform::forms::propertyText(c.form(), std::string("GlassFrame.") + side), side);
        },
        [side](Control& c, int v) { as<VistaGlass>(c).setFrameValue(side, std::to_string(v)); });
  };
  r.define("TVistaGlass", "TComponent")
      .property(glassMargin("GlassBottom", "Bottom"))
      .property(glassMargin("GlassTop", "Top"))
      .property(glassMargin("GlassLeft", "Left"))
      .property(glassMargin("GlassRight", "Right"))
      .property(booleanProperty(
          "GlassEnabled", false, [](const Control& c) { return as<VistaGlass>(c).glassEnabled; },
          [](Control& c, bool v) { as<VistaGlass>(c).SetGlassEnabled(v); }))
      .property(booleanProperty(
          "SheetofGlass", false,
          [](const Control& c) {
            return platform::forms::propertyText(c.form(), "GlassFrame.SheetOfGlass") == "True";
          },
          [](Control& c, bool v) {
            as<VistaGlass>(c).setFrameValue("SheetOfGlass", v ? "True" : "False");
          }))
      .factory([](Form& form, const std::string& name) -> Control& {
        // The component is a Control like the others but has nothing to show, so it is hidden as
        // soon as it is made. A page that sets Visible on it afterwards would override this.
        Control& made = form.add<VistaGlass>(name);
        made.setVisible(false);
        return made;
      });
}

void defineForm(ClassRegistry& r) {
  r.define("TScrollingWinControl", "TWinControl")
      .stored("AutoScroll", PropertyKind::Boolean, "True")
      .stored("HorzScrollBar.Visible", PropertyKind::Boolean, "True")
      .stored("VertScrollBar.Visible", PropertyKind::Boolean, "True");
  // Gives a setter for one of the two dimensions. ClientWidth and Width write the same number, as
  // do ClientHeight and Height, so when a page sets both, the later one counts.
  auto sizeSetter = [](bool width) {
    return [width](Control& c, int v) { width ? c.setWidth(v) : c.setHeight(v); };
  };
  r.define("TCustomForm", "TScrollingWinControl")
      .property(captionProperty())
      // Headless pages have no frame: the client area is the whole window.
      .property(integerProperty(
          "ClientWidth", 0, [](const Control& c) { return c.width(); }, sizeSetter(true)))
      .property(integerProperty(
          "ClientHeight", 0, [](const Control& c) { return c.height(); }, sizeSetter(false)))
      // Whether a page shows is the dialog runtime's decision, not the file's.
      .stored("Visible", PropertyKind::Boolean, "False")
      .property(booleanProperty(
          "KeyPreview", false, [](const Control& c) { return as<Form>(c).keyPreview(); },
          [](Control& c, bool v) { as<Form>(c).setKeyPreview(v); }))
      .stored("AlphaBlend", PropertyKind::Boolean, "False")
      .stored("AlphaBlendValue", PropertyKind::Integer, "255")
      .stored("BorderIcons", PropertyKind::Set, "[biSystemMenu,biMinimize,biMaximize]")
      .stored("BorderStyle", PropertyKind::Identifier, "bsSizeable")
      .stored("DefaultMonitor", PropertyKind::Identifier, "dmActiveForm")
      .stored("FormStyle", PropertyKind::Identifier, "fsNormal")
      .stored("GlassFrame.Enabled", PropertyKind::Boolean, "False")
      .stored("GlassFrame.Left", PropertyKind::Integer, "0")
      .stored("GlassFrame.Top", PropertyKind::Integer, "0")
      .stored("GlassFrame.Right", PropertyKind::Integer, "0")
      .stored("GlassFrame.Bottom", PropertyKind::Integer, "0")
      .stored("GlassFrame.SheetOfGlass", PropertyKind::Boolean, "False")
      .stored("Icon.Data", PropertyKind::Binary)
      .stored("Menu", PropertyKind::Identifier, "")
      .stored("OldCreateOrder", PropertyKind::Boolean, "False")
      .stored("PixelsPerInch", PropertyKind::Integer, "96")
      .stored("Position", PropertyKind::Identifier, "poDefaultPosOnly")
      .stored("PrintScale", PropertyKind::Identifier, "poProportional")
      .stored("Scaled", PropertyKind::Boolean, "True")
      .stored("TextHeight", PropertyKind::Integer, "13")
      .stored("WindowState", PropertyKind::Identifier, "wsNormal")
      .event("OnCreate", notifyEvent<PageForm>(&PageForm::onCreate))
      .event("OnShow", notifyEvent<PageForm>(&PageForm::onShow))
      .event("OnPaint", notifyEvent<PageForm>(&PageForm::onPaint))
      .event("OnDestroy", notifyEvent<PageForm>(&PageForm::onDestroy))
      .event("OnActivate", notifyEvent<Form>(&Form::onActivate))
      .event("OnCloseQuery",
             allowEvent<bool&>(
                 &PageForm::onCloseQuery, +[](EventArgs& a, bool& can) { a.allow = &can; }))
      .event("OnCanResize", allowEvent<int&, int&, bool&>(
                                &PageForm::onCanResize,
                                +[](EventArgs& a, int& w, int& h, bool& resize) {
                                  // The proposed size is copied, so a handler can read it but a
                                  // change to x or y does not reach the form. Only the answer goes
                                  // back, through the pointer to resize: for 640 by 480 a handler
                                  // can refuse, not suggest another size.
                                  a.x = w;
                                  a.y = h;
                                  a.allow = &resize;
                                }))
      .event("OnMouseDown", mouseEvent<PageForm>(&PageForm::onMouseDown));
  r.define("TForm", "TCustomForm");
}

}  // namespace

PageForm::PageForm(platform::forms::Desktop& desktop, std::string name) : Form(desktop, std::move(name)) {}

// Reports the published name once a class is attached, and the form model's own type name until
// then. The returned pointer leads into the class entry, so it relies on name() giving a reference
// and on the entry outliving its use.
const char* PageForm::typeName() const {
  return publishedClass() ? publishedClass()->name().c_str() : Form::typeName();
}

// The list is built once, on the first call, and returned by reference afterwards. It holds the 44
// component classes, without bases such as TCustomEdit and without TForm. It is not derived from
// the registry, so a new component class needs an entry here as well as its definition.
const std::vector<std::string>& pageClassNames() {
  static const std::vector<std::string> names = {
      "TLabel",         "TEdit",          "TMemo",           "TButton",
      "TRzCheckBox",    "TRzRadioButton", "TListBox",        "TComboBox",
      "TGroupBox",      "TPanel",         "TBitBtn",         "TSpeedButton",
      "TMaskEdit",      "TImage",         "TShape",          "TBevel",
      "TStaticText",    "TGauge",         "TPageControl",    "TTabSheet",
      "TRichEdit",      "TTrackBar",      "TProgressBar",    "TUpDown",
      "TAnimate",       "TCheckListBox",  "TTreeView",       "THTMLViewer",
      "TFileListBox",   "TDirectoryListBox", "TDriveComboBox", "TFilterComboBox",
      "TPTShellTree",   "TPTShellList",   "TPTShellCombo",   "TFlashFrame",
      "TRzFormShape",   "TRzBmpButton",   "TVistaGlass",     "TGlowLabel",
      "TAeroButton",    "TAeroPngImage",  "TAeroBackButton", "TAeroPngButton"};
  return names;
}

// defineBase has to stay first, since every later step names TControl, TWinControl or another
// class from it as a parent. Within the steps, too, a parent is defined before its descendants.
void registerPageClasses(ClassRegistry& registry) {
  defineBase(registry);
  defineLabels(registry);
  defineEdits(registry);
  defineButtons(registry);
  defineChoices(registry);
  defineWidgets(registry);
  defineForm(registry);
}

// Ancestors count as well, so a TLabel also answers to TCustomLabel and TControl. A control
// without a published class belongs to none and gives false.
bool isPageClass(const Control& control, std::string_view className) {
  const ClassInfo* info = platform::forms::classOf(control);
  return info && info->inheritsFrom(className);
}

// Gives -1 both for a control that was never assigned an order, since that is the default, and for
// one whose TabOrder cannot be read as a number. Callers cannot tell the two apart.
int publishedTabOrder(const Control& control) {
  try {
    return parseIntegerText(platform::forms::propertyText(control, "TabOrder"), "TabOrder");
  } catch (const PropertyError&) {
    return -1;
  }
}

// The control keeps its tag as text, and the whole text must be a number: "-3" gives -3, while an
// empty text, "12a", a leading space or a value too large for an int gives 0. The check of the end
// position is what rejects "12a", where 12 has already been read.
int tagOf(const Control& control) {
  const std::string& tag = control.tag();
  int value = 0;
  auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), value);
  return ec == std::errc() && end == tag.data() + tag.size() ? value : 0;
}

}  // namespace setup::wizard
