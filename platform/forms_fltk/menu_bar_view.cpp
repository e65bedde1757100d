/*
 * Mirrors a form's menu items in an FLTK menu bar. Each sync() boils the items down to a signature
 * string and rebuilds the bar only when that string has changed. A rebuild walks the items from
 * the top level down and writes them, parents before children, into the flat array FLTK reads.
 * That array points into the stored labels, so the two are replaced together. Choosing an entry
 * posts the item's click through the host.
 */
#include "platform/forms_fltk/menu_bar_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include "platform/forms_fltk/look.h"

namespace platform::forms_fltk {

namespace {

forms::MenuItem* parentMenu(const forms::MenuItem& item) {
  return dynamic_cast<forms::MenuItem*>(item.container());
}

std::vector<forms::MenuItem*> menuItems(const forms::Form& form) {
  std::vector<forms::MenuItem*> items;
  for (forms::Control* control : form.controls()) {
    if (auto* item = dynamic_cast<forms::MenuItem*>(control)) items.push_back(item);
  }
  return items;
}

}  // namespace

// The entries' callback is a plain function that captures nothing and is handed the widget, so the
// bar carries the way back to its view.
class MenuBarView::Bar : public Fl_Menu_Bar {
 public:
  explicit Bar(MenuBarView& view) : Fl_Menu_Bar(0, 0, 1, kHeight), view(view) {}
  MenuBarView& view;
};

MenuBarView::MenuBarView(forms::Form& form, ViewHost& host) : form_(form), host_(host) {
  Fl_Group* current = Fl_Group::current();
  // With no current group, FLTK does not add the new bar to whichever group happens to be open;
  // the old one is restored afterwards.
  Fl_Group::current(nullptr);
  bar_ = new Bar(*this);
  Fl_Group::current(current);
  bar_->box(FL_FLAT_BOX);
  bar_->color(flColor(forms::systemColor(4)));
  bar_->textfont(FL_HELVETICA);
  bar_->textsize(12);
  bar_->hide();
}

std::string MenuBarView::signature() const {
  std::string text;
  for (const forms::MenuItem* item : menuItems(form_)) {
    text += item->displayName() + '\x01' + item->caption() + '\x01' +
            static_cast<char>('0' + item->enabled()) + static_cast<char>('0' + item->visible()) +
            static_cast<char>('0' + item->checked()) + '\x01' +
            (parentMenu(*item) ? parentMenu(*item)->displayName() : std::string()) + '\x02';
  }
  return text;
}

bool MenuBarView::sync(int width) {
  // A grab means a menu may be open and FLTK still reading the arrays that build() would replace.
  // The signature is left alone too, so the first sync after the grab sees the difference and
  // rebuilds.
  if (Fl::grab() == nullptr) {
    std::string now = signature();
    if (now != signature_) {
      signature_ = std::move(now);
      build();
      bar_->redraw();
    }
  }
  bool anyShown = false;
  for (const forms::MenuItem* item : menuItems(form_)) {
    anyShown = anyShown || (!parentMenu(*item) && item->visible());
  }
  if (anyShown != shown_) {
    shown_ = anyShown;
    shown_ ? bar_->show() : bar_->hide();
  }
  if (bar_->w() != width) bar_->resize(0, 0, width, kHeight);
  return shown_;
}

void MenuBarView::build() {
  const std::vector<forms::MenuItem*> all = menuItems(form_);
  labels_.clear();
  labels_.reserve(all.size());  // label pointers stay valid
  menu_.clear();
  for (forms::MenuItem* item : all) {
    if (!parentMenu(*item)) add(*item, all);
  }
  menu_.push_back(Fl_Menu_Item{});
  // Handed over last, since adding entries can move the array and leave the bar with a stale
  // pointer.
  bar_->menu(menu_.data());
}

void MenuBarView::add(forms::MenuItem& item, const std::vector<forms::MenuItem*>& all) {
  if (item.isSeparator()) {
    // A separator is a line under the entry before it.
    if (item.visible() && !menu_.empty() && menu_.back().text)
      menu_.back().flags |= FL_MENU_DIVIDER;
    return;
  }
  labels_.push_back(labelText(item.caption()));
  Fl_Menu_Item entry{};
  entry.text = labels_.back().c_str();
  if (!item.enabled()) entry.flags |= FL_MENU_INACTIVE;
  if (!item.visible()) entry.flags |= FL_MENU_INVISIBLE;
  if (item.checked()) entry.flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
  std::vector<forms::MenuItem*> children;
  for (forms::MenuItem* other : all) {
    if (parentMenu(*other) == &item) children.push_back(other);
  }
  if (children.empty()) {
    entry.callback_ = [](Fl_Widget* bar, void* data) {
      auto* chosen = static_cast<forms::MenuItem*>(data);
      static_cast<Bar*>(bar)->view.host_.post([chosen] { chosen->click(); });
    };
    entry.user_data_ = &item;
    menu_.push_back(entry);
    return;
  }
  entry.flags |= FL_SUBMENU;
  menu_.push_back(entry);
  for (forms::MenuItem* child : children) add(*child, all);
  // An item without text ends the submenu; otherwise the parent's next entries would fall into it.
  menu_.push_back(Fl_Menu_Item{});
}

}  // namespace platform::forms_fltk
