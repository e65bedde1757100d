// The keyboard of a form: the tab order, Tab and Shift+Tab, the
// accelerators of captions with Alt, and the arrows among the controls of
// a container that do not use them. What a key does to the focused control
// itself (Space on a button, the arrows in a list) is the control kind's
// keyAction().

#include <algorithm>
#include <limits>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace platform::forms {

namespace {

/// Where a control stands in its form's tab order: for each of its
/// containers and itself, outermost first, its tab index (none goes last)
/// and its place among the controls added.
using TabKey = std::vector<std::pair<int, std::size_t>>;

TabKey tabKeyOf(const Control& control, const std::vector<Control*>& order) {
  TabKey key;
  for (const Control* c = &control; c; c = c->container()) {
    const int index = c->tabIndex() < 0 ? std::numeric_limits<int>::max() : c->tabIndex();
    const auto added =
        static_cast<std::size_t>(std::find(order.begin(), order.end(), c) - order.begin());
    key.insert(key.begin(), {index, added});
  }
  return key;
}

/// `controls` in tab order.
void sortByTabKey(std::vector<Control*>& controls, const std::vector<Control*>& order) {
  std::vector<std::pair<TabKey, Control*>> keyed;
  keyed.reserve(controls.size());
  for (Control* c : controls) keyed.emplace_back(tabKeyOf(*c, order), c);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) controls[i] = keyed[i].second;
}

bool isArrowKey(int keyCode) {
  return keyCode == kKeyLeft || keyCode == kKeyUp || keyCode == kKeyRight || keyCode == kKeyDown;
}

bool isAcceleratorKey(int keyCode) {
  return (keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9');
}

}  // namespace

std::vector<Control*> Form::tabOrder() const {
  std::vector<Control*> stops;
  for (Control* c : order_) {
    if (c->canTakeFocus() && c->tabStop()) stops.push_back(c);
  }
  sortByTabKey(stops, order_);
  // A group of option buttons is one stop: its selected option, else its
  // first one.
  std::vector<Control*> out;
  for (Control* c : stops) {
    auto* option = dynamic_cast<OptionButton*>(c);
    if (!option) {
      out.push_back(c);
      continue;
    }
    Control* stop = nullptr;
    for (Control* other : stops) {
      auto* member = dynamic_cast<OptionButton*>(other);
      if (!member || member->container() != option->container()) continue;
      if (!stop) stop = member;
      if (member->value()) {
        stop = member;
        break;
      }
    }
    if (stop == c) out.push_back(c);
  }
  return out;
}

bool Form::focusNextControl(bool backwards) {
  std::vector<Control*> stops = tabOrder();
  if (stops.empty()) return false;
  const auto count = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t at = std::find(stops.begin(), stops.end(), activeControl_) - stops.begin();
  if (at == count) {
    // The focus is on no stop (an option that is not its group's stop, or
    // nothing): Tab goes to the first stop after it, Shift+Tab to the last
    // one before it.
    at = backwards ? 0 : count - 1;
    if (activeControl_) {
      const TabKey here = tabKeyOf(*activeControl_, order_);
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        const bool after = tabKeyOf(*stops[static_cast<std::size_t>(i)], order_) > here;
        if (!backwards && after) {
          at = i - 1;
          break;
        }
        if (backwards && !after) at = i + 1;
      }
    }
  }
  for (std::ptrdiff_t step = 1; step <= count; ++step) {
    const std::ptrdiff_t i = ((at + (backwards ? -step : step)) % count + count) % count;
    Control* next = stops[static_cast<std::size_t>(i)];
    if (next->acceptsInput()) {
      moveFocus(next);
      return true;
    }
  }
  return false;
}

bool Form::focusControlAfter(const Control& control) {
  auto it = std::find(order_.begin(), order_.end(), &control);
  if (it == order_.end()) return false;
  for (++it; it != order_.end(); ++it) {
    if ((*it)->canTakeFocus() && (*it)->acceptsInput()) {
      moveFocus(*it);
      return true;
    }
  }
  return false;
}

void Form::arrowAmongSiblings(bool backwards) {
  Control* from = activeControl_;
  if (!from) return;
  std::vector<Control*> siblings;
  for (Control* c : order_) {
    if (c->container() == from->container() && c->canTakeFocus() &&
        (c == from || c->acceptsInput()))
      siblings.push_back(c);
  }
  sortByTabKey(siblings, order_);
  const auto count = static_cast<std::ptrdiff_t>(siblings.size());
  const std::ptrdiff_t at = std::find(siblings.begin(), siblings.end(), from) - siblings.begin();
  if (count < 2 || at == count) return;
  Control* next =
      siblings[static_cast<std::size_t>(((at + (backwards ? -1 : 1)) % count + count) % count)];
  // Moving onto an option button selects it, as the system's dialogs do.
  if (dynamic_cast<OptionButton*>(next)) {
    next->click();
  } else {
    moveFocus(next);
  }
}

bool Form::acceleratorKey(int keyCode) {
  // A menu of the menu bar with that letter opens instead (its view does).
  for (Control* c : order_) {
    auto* menu = dynamic_cast<MenuItem*>(c);
    if (menu && !menu->container() && menu->visible() && menu->accelerator() == keyCode)
      return false;
  }
  // From the control after the focused one round, so that a second press
  // reaches a second control with the same letter.
  const auto count = order_.size();
  std::size_t start = 0;
  if (activeControl_) {
    start = static_cast<std::size_t>(std::find(order_.begin(), order_.end(), activeControl_) -
                                     order_.begin()) +
            1;
  }
  for (std::size_t step = 0; step < count; ++step) {
    Control* c = order_[(start + step) % count];
    if (dynamic_cast<MenuItem*>(c) || c->accelerator() != keyCode) continue;
    bool reachable = c->isShown();
    for (const Control* box = c; reachable && box; box = box->container())
      reachable = box->enabled();
    if (reachable && c->acceleratorAction()) return true;
  }
  return false;
}

void Form::dialogKey(int keyCode, int shift) {
  if (keyCode == kKeyReturn || keyCode == kKeyEscape) {
    if (CommandButton* button = buttonFor(keyCode)) button->click();
    return;
  }
  const bool ctrlOrAlt = (shift & (kCtrlKey | kAltKey)) != 0;
  if (keyCode == kKeyTab && !ctrlOrAlt) {
    focusNextControl((shift & kShiftKey) != 0);
    return;
  }
  if ((shift & kAltKey) && !(shift & kCtrlKey)) {
    if (isAcceleratorKey(keyCode)) acceleratorKey(keyCode);
    return;
  }
  Control* focused = activeControl_;
  if (!focused || !focused->acceptsInput()) return;
  if (focused->keyAction(keyCode, shift)) return;
  if (isArrowKey(keyCode) && !ctrlOrAlt && !focused->wantsArrows())
    arrowAmongSiblings(keyCode == kKeyLeft || keyCode == kKeyUp);
}

}  // namespace platform::forms
