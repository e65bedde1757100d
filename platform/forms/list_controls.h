#pragma once
// List boxes and combo boxes, over one list of items.
//
// Items carry their text, a number (ItemData) and a selected mark. Indexes
// are 0-based; listIndex -1 means no item is selected. Reading an item out of
// range gives "" (as List(i) does); writing one raises FormsError 381; adding
// or removing at a bad position raises FormsError 5. Setting listIndex to a
// different item raises Click.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace platform::forms {

class ListControl : public Control {
 public:
  /// Height of one line, in twips, from which the visible lines follow.
  static constexpr int kItemHeight = 195;

  ListControl(Form& form, std::string name, int index);
  bool canTakeFocus() const override { return true; }

  int listCount() const { return static_cast<int>(items_.size()); }
  std::string list(int i) const;
  /// Replaces the text of item i (FormsError 381 out of range).
  void setList(int i, std::string text);
  int listIndex() const { return listIndex_; }
  /// -1 to listCount()-1, else FormsError 380. Scrolls the item into view.
  void setListIndex(int i);
  int itemData(int i) const;
  void setItemData(int i, int data);
  /// The first line shown. Set values are clamped to the items.
  int topIndex() const { return topIndex_; }
  void setTopIndex(int i);
  /// How many lines the control's height shows (at least 1).
  int visibleLines() const;
  /// Position of the item added last.
  int newIndex() const { return newIndex_; }
  /// Whether item i is selected: ticked in a check-box list, marked in a
  /// multi-select list, else the item at listIndex. Out of range: 381.
  bool selected(int i) const;
  void setSelected(int i, bool selected);
  int selCount() const;
  /// Grows at every change of the items' texts, order or marks, so that a
  /// view of the list knows when to read them again.
  std::uint64_t itemsRevision() const { return itemsRevision_; }

  /// The user clicks item i: it becomes listIndex (Click); a check-box list
  /// toggles its tick first (ItemCheck), a multi-select list its mark.
  /// False when the control takes no input or i is out of range.
  bool clickItem(int i);
  /// Click on the item, then DblClick.
  bool doubleClickItem(int i);
  bool wantsArrows() const override { return true; }

  /// A check-box list's tick changed (by code or by the user).
  std::function<void(int index)> onItemCheck;

 protected:
  void resetToDefaults() override;
  /// Inserts at `index` (-1: at the end, or in sorted place when sorted)
  /// and returns the position.
  int insertItem(std::string text, int index);
  void removeAt(int i);
  void clearItems();
  bool sorted() const { return sorted_; }
  void setSortedFlag(bool sorted) { sorted_ = sorted; }
  /// Marks are independent of listIndex (check-box or multi-select lists).
  virtual bool marksItems() const { return false; }
  virtual bool ticksItems() const { return false; }
  /// listIndex changed (a combo box copies the item's text).
  virtual void listIndexChanged() {}
  /// The arrows, Home, End, Page Up and Page Down move the selection (with
  /// Click); Space ticks or unticks the selected item of a list that marks
  /// its items.
  bool keyAction(int keyCode, int shift) override;
  /// Moves listIndex without Click or listIndexChanged().
  void setListIndexQuietly(int i);

 private:
  struct Item {
    std::string text;
    int data = 0;
    bool selected = false;
  };
  void checkIndex(int i, int number) const;
  void scrollIntoView(int i);

  std::vector<Item> items_;
  std::uint64_t itemsRevision_ = 0;
  int listIndex_ = -1;
  int topIndex_ = 0;
  int newIndex_ = -1;
  bool sorted_ = false;
};

class ListBox : public ListControl {
 public:
  enum Style : int { kStandard = 0, kCheckBoxes = 1 };
  enum MultiSelect : int { kSingle = 0, kSimple = 1, kExtended = 2 };

  ListBox(Form& form, std::string name, int index);
  const char* typeName() const override { return "ListBox"; }

  /// AddItem: at `index` (0..listCount), or at the end (in sorted place when
  /// sorted) when -1. The selection stays on the same item.
  void addItem(std::string text, int index = -1) { insertItem(std::move(text), index); }
  void removeItem(int i) { removeAt(i); }
  void clear() { clearItems(); }
  using ListControl::sorted;
  void setSorted(bool sorted) { setSortedFlag(sorted); }
  int style() const { return style_; }
  void setStyle(int style) { style_ = style; }
  int multiSelect() const { return multiSelect_; }
  void setMultiSelect(int mode) { multiSelect_ = mode; }
  /// The selected item's text ("" when none).
  std::string text() const { return list(listIndex()); }

 protected:
  void resetToDefaults() override;
  bool marksItems() const override { return style_ == kCheckBoxes || multiSelect_ != kSingle; }
  bool ticksItems() const override { return style_ == kCheckBoxes; }

 private:
  void defaults();
  int style_ = kStandard;
  int multiSelect_ = kSingle;
};

/// A combo box. The editable styles keep a text of their own: assigning a
/// different one raises Change, and listIndex follows the item equal to it
/// (or -1). A drop-down list shows only items: assigning a text selects the
/// item equal to it ignoring case, and raises FormsError 383 when none is.
/// Selecting an item copies its text and raises Click (not Change).
class ComboBox : public ListControl {
 public:
  enum Style : int { kDropdownCombo = 0, kSimpleCombo = 1, kDropdownList = 2 };

  ComboBox(Form& form, std::string name, int index);
  const char* typeName() const override { return "ComboBox"; }

  void addItem(std::string text, int index = -1) { insertItem(std::move(text), index); }
  void removeItem(int i) { removeAt(i); }
  /// Clears the items and, in the editable styles, the text.
  void clear();
  using ListControl::sorted;
  void setSorted(bool sorted) { setSortedFlag(sorted); }
  int style() const { return style_; }
  void setStyle(int style) { style_ = style; }
  const std::string& text() const { return text_; }
  void setText(std::string text);
  int maxLength() const { return maxLength_; }
  void setMaxLength(int length) { maxLength_ = length < 0 ? 0 : length; }

  /// The user picks item i from the list.
  bool selectItem(int i) { return clickItem(i); }

  std::function<void()> onChange;

 protected:
  void resetToDefaults() override;
  /// Up and Down pick the item above or below; the other keys belong to
  /// the text.
  bool keyAction(int keyCode, int shift) override;
  void listIndexChanged() override;
  bool takesTyping() const override { return style_ != kDropdownList; }
  void typeChar(int keyAscii) override;

 private:
  void defaults();
  void changeText(std::string text);
  int style_ = kDropdownCombo;
  std::string text_;
  int maxLength_ = 0;
};

}  // namespace platform::forms
