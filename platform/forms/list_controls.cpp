/*
 * Keeps the item list, selection and scroll position that list boxes and combo boxes share, and
 * turns clicks and keys into changes of them. User input ends in the same setters that code calls,
 * so limits, scrolling and events are handled in one place. Two hooks let a subclass differ:
 * marksItems() decides whether marks exist apart from listIndex_, and listIndexChanged() lets a
 * combo box copy the picked text before Click fires. Changes to texts, order or marks raise
 * itemsRevision_; moving the selection does not.
 */
#include "platform/forms/list_controls.h"

#include <algorithm>

#include "platform/forms/forms_error.h"
#include "platform/text/casefold.h"

namespace platform::forms {

// ---- ListControl ----

ListControl::ListControl(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  setDefaultColors(kWindowText, kWindowBackground);
  setDefaultSize(1215, 1035);
}

void ListControl::resetToDefaults() {
  Control::resetToDefaults();
  setDefaultColors(kWindowText, kWindowBackground);
  setDefaultSize(1215, 1035);
  items_.clear();
  // Counted up rather than set back to 0, so a view holding an earlier revision still sees that
  // the items went.
  ++itemsRevision_;
  listIndex_ = -1;
  topIndex_ = 0;
  newIndex_ = -1;
  sorted_ = false;
}

void ListControl::checkIndex(int i, int number) const {
  // The caller picks the error number: removal passes kInvalidCall, the item accessors
  // kInvalidPropertyIndex. The message wording follows from it.
  if (i < 0 || i >= listCount()) {
    throw FormsError(number, number == kInvalidCall
                                 ? "Invalid procedure call or argument (" + displayName() +
                                       " item " + std::to_string(i) + ")"
                                 : "Invalid property array index (" + displayName() + " item " +
                                       std::to_string(i) + ")");
  }
}

std::string ListControl::list(int i) const {
  // Out of range gives "" instead of an error; ComboBox::listIndexChanged() relies on that when
  // listIndex is -1.
  return i >= 0 && i < listCount() ? items_[static_cast<std::size_t>(i)].text : std::string();
}

void ListControl::setList(int i, std::string text) {
  checkIndex(i, kInvalidPropertyIndex);
  items_[static_cast<std::size_t>(i)].text = std::move(text);
  ++itemsRevision_;
  // The selected item's text changed under an unmoved index, so a combo box must copy it again. No
  // Click fires.
  if (i == listIndex_) listIndexChanged();
}

int ListControl::visibleLines() const {
  // Whole lines only: the default height 1035 gives 1035 / 195 = 5. The minimum of 1 keeps the
  // scrolling arithmetic valid for very low controls.
  return std::max(1, height() / kItemHeight);
}

void ListControl::scrollIntoView(int i) {
  if (i < 0) return;
  if (i < topIndex_) topIndex_ = i;
  int lines = visibleLines();
  // Scrolls just far enough to make i the last visible line: with 4 lines and topIndex_ 0, item 9
  // gives 9 - 4 + 1 = 6.
  if (i >= topIndex_ + lines) topIndex_ = i - lines + 1;
}

void ListControl::setListIndex(int i) {
  if (i < -1 || i >= listCount()) {
    throw FormsError(kInvalidPropertyValue, "Invalid property value (" + displayName() +
                                                ".ListIndex " + std::to_string(i) + ")");
  }
  // Done before the equality test, so setting the current index again still scrolls back to it,
  // though without Click.
  scrollIntoView(i);
  if (i == listIndex_) return;
  listIndex_ = i;
  // The hook runs before Click, so a combo box's handler already reads the new item's text.
  listIndexChanged();
  fire(onClick);
}

void ListControl::setListIndexQuietly(int i) {
  listIndex_ = i;
  scrollIntoView(i);
}

int ListControl::itemData(int i) const {
  checkIndex(i, kInvalidPropertyIndex);
  return items_[static_cast<std::size_t>(i)].data;
}

void ListControl::setItemData(int i, int data) {
  checkIndex(i, kInvalidPropertyIndex);
  // The revision stays as it is, since it tracks texts, order and marks, not this number.
  items_[static_cast<std::size_t>(i)].data = data;
}

void ListControl::setTopIndex(int i) {
  topIndex_ = std::clamp(i, 0, std::max(0, listCount() - 1));
}

bool ListControl::selected(int i) const {
  checkIndex(i, kInvalidPropertyIndex);
  return marksItems() ? items_[static_cast<std::size_t>(i)].selected : i == listIndex_;
}

void ListControl::setSelected(int i, bool selected) {
  checkIndex(i, kInvalidPropertyIndex);
  if (!marksItems()) {
    if (selected) {
      setListIndex(i);
    } else if (i == listIndex_) {
      // Without marks, unselecting the current item means no selection, and that raises Click.
      // Unselecting another item does nothing.
      setListIndex(-1);
    }
    return;
  }
  Item& item = items_[static_cast<std::size_t>(i)];
  if (item.selected == selected) return;
  item.selected = selected;
  ++itemsRevision_;
  // Fired last, when the mark and revision are already stored and item is no longer used, so the
  // handler may change the list.
  if (ticksItems()) fire(onItemCheck, i);
}

int ListControl::selCount() const {
  if (!marksItems()) return listIndex_ >= 0 ? 1 : 0;
  return static_cast<int>(
      std::count_if(items_.begin(), items_.end(), [](const Item& item) { return item.selected; }));
}

bool ListControl::clickItem(int i) {
  if (i < 0 || i >= listCount() || !acceptsInput()) return false;
  if (!hasFocus()) setFocus();
  // The tick is toggled before the selection moves, so ItemCheck comes before Click. Clicking the
  // current item again toggles it without a Click, because setListIndex() sees no change.
  if (marksItems()) setSelected(i, !items_[static_cast<std::size_t>(i)].selected);
  setListIndex(i);
  return true;
}

bool ListControl::doubleClickItem(int i) {
  if (!clickItem(i)) return false;
  fire(onDblClick);
  return true;
}

bool ListControl::keyAction(int keyCode, int shift) {
  if (shift & (kCtrlKey | kAltKey)) return false;
  const int count = listCount();
  const int at = listIndex();
  int to = at;
  switch (keyCode) {
    case kKeyUp:
    case kKeyLeft:
      // With nothing selected, Up goes to the first item; Down gets there too, as -1 + 1 = 0.
      to = at < 0 ? 0 : at - 1;
      break;
    case kKeyDown:
    case kKeyRight:
      to = at + 1;
      break;
    case kKeyHome:
      to = 0;
      break;
    case kKeyEnd:
      to = count - 1;
      break;
    case kKeyPageUp:
      to = at - (visibleLines() - 1);
      break;
    case kKeyPageDown:
      // A page is one line less than what is visible, so one line stays in sight. From no
      // selection with 5 lines this gives item 4.
      to = at < 0 ? visibleLines() - 1 : at + visibleLines() - 1;
      break;
    case kKeySpace:
      if (at >= 0 && marksItems()) setSelected(at, !selected(at));
      return true;
    default:
      return false;
  }
  // Must precede the clamp, whose upper bound would be -1 for an empty list, below its lower
  // bound.
  if (count == 0) return true;
  setListIndex(std::clamp(to, 0, count - 1));
  return true;
}

int ListControl::insertItem(std::string text, int index) {
  int count = listCount();
  if (index < -1 || index > count) {
    throw FormsError(kInvalidCall, "Invalid procedure call or argument (" + displayName() +
                                       ".AddItem at " + std::to_string(index) + ")");
  }
  int at = index;
  if (at == -1) {
    at = count;
    if (sorted_) {
      // Finds the first item greater than the text, so equal texts keep the order they were added
      // in: "alpha" goes after "Alpha". The binary search needs the items to be in this order
      // already.
      auto it = std::upper_bound(items_.begin(), items_.end(), text,
                                 [](const std::string& t, const Item& item) {
                                   return text::compareNoCase(t, item.text) < 0;
                                 });
      at = static_cast<int>(it - items_.begin());
    }
  }
  items_.insert(items_.begin() + at, Item{std::move(text), 0, false});
  ++itemsRevision_;
  // Keeps the selection on its item: with item 1 selected, an insertion at 0 makes it 2. An index
  // of -1 is never moved, as at is at least 0.
  if (listIndex_ >= at) ++listIndex_;
  newIndex_ = at;
  return at;
}

void ListControl::removeAt(int i) {
  checkIndex(i, kInvalidCall);
  items_.erase(items_.begin() + i);
  ++itemsRevision_;
  if (i == listIndex_) {
    listIndex_ = -1;
  } else if (i < listIndex_) {
    --listIndex_;
  }
  // The list may have shrunk past the first shown line; an empty list gives 0.
  topIndex_ = std::clamp(topIndex_, 0, std::max(0, listCount() - 1));
}

void ListControl::clearItems() {
  items_.clear();
  ++itemsRevision_;
  listIndex_ = -1;
  topIndex_ = 0;
}

// ---- ListBox ----

ListBox::ListBox(Form& form, std::string name, int index)
    : ListControl(form, std::move(name), index) {}

void ListBox::resetToDefaults() {
  ListControl::resetToDefaults();
  defaults();
}

void ListBox::defaults() {
  style_ = kStandard;
  multiSelect_ = kSingle;
}

// ---- ComboBox ----

ComboBox::ComboBox(Form& form, std::string name, int index)
    : ListControl(form, std::move(name), index) {
  setDefaultSize(1215, 315);
}

void ComboBox::resetToDefaults() {
  ListControl::resetToDefaults();
  defaults();
}

void ComboBox::defaults() {
  // Needed again here because ListControl::resetToDefaults() has just set the taller list box
  // size.
  setDefaultSize(1215, 315);
  style_ = kDropdownCombo;
  text_.clear();
  maxLength_ = 0;
}

void ComboBox::clear() {
  clearItems();
  if (style_ == kDropdownList) {
    text_.clear();
  } else {
    // Goes through changeText() so that Change fires if there was text to lose; the drop-down list
    // above empties its text silently.
    changeText({});
  }
}

void ComboBox::changeText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  fire(onChange);
}

void ComboBox::setText(std::string text) {
  if (style_ == kDropdownList) {
    for (int i = 0; i < listCount(); ++i) {
      if (text::equalsNoCase(list(i), text)) {
        // Takes over the item's own spelling through listIndexChanged(), so "ROMANA" shows as
        // "Romana".
        setListIndex(i);
        return;
      }
    }
    throw FormsError(kPropertyReadOnly, "'Text' property is read-only (" + displayName() +
                                            " has no item \"" + text + "\")");
  }
  int match = -1;
  for (int i = 0; i < listCount() && match < 0; ++i) {
    if (list(i) == text) match = i;
  }
  // The quiet setter avoids Click and leaves text_ alone, so that changeText() can still compare
  // old with new and raise Change.
  setListIndexQuietly(match);
  changeText(std::move(text));
}

// Picking an item shows its text without a Change event, as in the runtime.
void ComboBox::listIndexChanged() {
  text_ = list(listIndex());
}

bool ComboBox::keyAction(int keyCode, int shift) {
  if (keyCode != kKeyUp && keyCode != kKeyDown) return false;
  return ListControl::keyAction(keyCode, shift);
}

void ComboBox::typeChar(int keyAscii) {
  std::string typed = text_;
  if (keyAscii == kKeyBack) {
    if (typed.empty()) return;
    typed.pop_back();
  } else {
    // A maximum of 0 means no limit. At the limit the character is dropped without Change.
    if (maxLength_ > 0 && static_cast<int>(typed.size()) >= maxLength_) return;
    typed.push_back(static_cast<char>(keyAscii));
  }
  // Typing takes the same path as assignment, so each edit looks for an equal item again and
  // raises Change.
  setText(std::move(typed));
}

}  // namespace platform::forms
