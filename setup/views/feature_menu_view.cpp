// The feature menu of the hidden main form as a pop-up: where the model
// pops it up (at the mouse over a feature's icon, or under the selected
// feature for the context-menu key), the menu's visible items show as a
// menu of the toolkit on the page's window, which the mouse and the keys
// (arrows, Enter, Esc, the underlined letters) work. The item the user
// picks is clicked in the model; Esc or a click elsewhere picks nothing.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/tree_view.h"
#include "platform/forms_fltk/fltk_display.h"
#include "platform/forms_fltk/look.h"
#include "setup/views/setup_views.h"
#include "setup/wizard/pages/image_list_pool.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>

#include <string>
#include <vector>

namespace setup::views {

namespace {

using platform::forms::MenuItem;

class FeatureMenus : public DrawnWhileAlive {
 public:
  FeatureMenus(platform::loop::EventLoop& loop, platform::forms_fltk::FltkDisplay& display,
               wizard::TImageListPool& pool)
      : loop_(loop), display_(display), pool_(pool) {
    pool_.setPopupShower([this](int x, int y) {
      x_ = x;
      y_ = y;
      // Inside the toolkit's own event handling, which keeps serving the
      // loop while the menu is up.
      Fl::add_timeout(0.0, &FeatureMenus::popupNow, this);
    });
  }
  ~FeatureMenus() override {
    pool_.setPopupShower(nullptr);
    Fl::remove_timeout(&FeatureMenus::popupNow, this);
  }
  FeatureMenus(const FeatureMenus&) = delete;
  FeatureMenus& operator=(const FeatureMenus&) = delete;

 private:
  static void popupNow(void* data) { static_cast<FeatureMenus*>(data)->popup(); }

  void popup() {
    platform::forms::TreeView* tree = pool_.featureTree();
    if (!tree) return;
    platform::forms::Form& page = tree->form();
    platform::forms_fltk::FormView* view = display_.viewOf(page);
    if (!view || !view->window().shown()) return;
    const platform::forms_fltk::FormScale scale = platform::forms_fltk::scaleOf(page);
    const int screenX =
        view->window().x_root() + platform::forms_fltk::scaledPixels(scale, x_ - page.left());
    const int screenY = view->window().y_root() + view->clientTop() +
                        platform::forms_fltk::scaledPixels(scale, y_ - page.top());

    std::vector<std::string> labels;
    std::vector<MenuItem*> items;
    std::vector<bool> dividerAfter;
    for (platform::forms::Control* c : pool_.form().controls()) {
      auto* item = dynamic_cast<MenuItem*>(c);
      if (!item || !item->visible()) continue;
      if (item->isSeparator()) {
        if (!dividerAfter.empty()) dividerAfter.back() = true;
        continue;
      }
      labels.push_back(platform::forms_fltk::labelText(item->caption()));
      items.push_back(item);
      dividerAfter.push_back(false);
    }
    if (items.empty()) return;
    std::vector<Fl_Menu_Item> menu(items.size() + 1, Fl_Menu_Item{});
    for (std::size_t i = 0; i < items.size(); ++i) {
      menu[i].text = labels[i].c_str();
      menu[i].flags =
          (dividerAfter[i] ? FL_MENU_DIVIDER : 0) | (items[i]->enabled() ? 0 : FL_MENU_INACTIVE);
      menu[i].labelsize_ = platform::forms_fltk::faceOf(tree->font()).size;
      menu[i].labelfont_ = platform::forms_fltk::faceOf(tree->font()).font;
    }
    // The toolkit places a pop-up relative to the window of the last event.
    const Fl_Menu_Item* picked = menu.front().popup(screenX - (Fl::event_x_root() - Fl::event_x()),
                                                    screenY - (Fl::event_y_root() - Fl::event_y()));
    if (!picked) return;
    MenuItem* chosen = items[static_cast<std::size_t>(picked - menu.data())];
    loop_.post([chosen] {
      if (chosen->onClick) chosen->onClick();
    });
  }

  platform::loop::EventLoop& loop_;
  platform::forms_fltk::FltkDisplay& display_;
  wizard::TImageListPool& pool_;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace

std::unique_ptr<DrawnWhileAlive> showFeatureMenus(platform::loop::EventLoop& loop,
                                                  platform::forms::Display& display,
                                                  wizard::TImageListPool& pool) {
  auto* fltk = dynamic_cast<platform::forms_fltk::FltkDisplay*>(&display);
  if (!fltk) return nullptr;
  return std::make_unique<FeatureMenus>(loop, *fltk, pool);
}

}  // namespace setup::views
