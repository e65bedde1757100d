#pragma once
// The menus of a form (its MenuItem controls, nested by their container) as
// an FLTK menu bar: captions, enabled, visible and checked states, "-" as a
// separator line. A choice goes to the model as a click on the menu item.

#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms_fltk/control_views.h"

namespace platform::forms_fltk {

class MenuBarView {
 public:
  /// Height of the bar, in pixels.
  static constexpr int kHeight = 22;

  /// Makes the bar (outside any group; the form view puts it into its
  /// window, which owns it). `form` and `host` must outlive the view.
  MenuBarView(forms::Form& form, ViewHost& host);
  MenuBarView(const MenuBarView&) = delete;
  MenuBarView& operator=(const MenuBarView&) = delete;

  Fl_Menu_Bar& widget() const { return *bar_; }
  /// Builds the menu again when any menu item changed, except while a menu
  /// is open (the toolkit walks it then); shows the bar at `width` when a
  /// top-level menu is visible. Whether the bar shows.
  bool sync(int width);
  /// The bar's height when it shows, else 0.
  int height() const { return shown_ ? kHeight : 0; }

 private:
  class Bar;
  void build();
  void add(forms::MenuItem& item, const std::vector<forms::MenuItem*>& all);
  std::string signature() const;

  forms::Form& form_;
  ViewHost& host_;
  Fl_Menu_Bar* bar_;  // a Bar, owned by the window
  std::string signature_;
  std::vector<std::string> labels_;  // the items' label storage
  std::vector<Fl_Menu_Item> menu_;
  bool shown_ = false;
};

}  // namespace platform::forms_fltk
