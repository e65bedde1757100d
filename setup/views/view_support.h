#pragma once
// What the views of setup's page classes share: a page's colours as its
// page file writes them ("clBtnFace", "$00D6BFA9", a number), a page
// picture as an FLTK image laid over a known background, and the places
// of a control in its window.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_RGB_Image.H>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/forms/colors.h"
#include "platform/forms/control.h"
#include "platform/forms_fltk/control_views.h"
#include "setup/wizard/pictures/page_colors.h"
#include "setup/wizard/pictures/png_picture.h"

namespace setup::views {

using wizard::pageColorOf;

/// The colour under a control: its container's, else its page's (the
/// model's colours, which follow the page file's Color and ParentColor).
platform::forms::Color backdropOf(const platform::forms::Control& control);

/// The picture blended over `backdrop` by its alpha (and its transparent
/// colour): an RGB image, so that it draws alike on every X server.
std::unique_ptr<Fl_RGB_Image> imageOver(const wizard::PngImage& picture,
                                        platform::forms::Color backdrop);

/// A box that draws itself and reports a click (pressed and released over
/// it) through onClick; keys and focus are left to the window.
class ClickableBox : public Fl_Box {
 public:
  ClickableBox() : Fl_Box(0, 0, 1, 1) { box(FL_NO_BOX); }
  std::function<void()> onClick;

  int handle(int event) override {
    if (platform::forms_fltk::leftToTheWindow(event)) return 0;
    if (event == FL_PUSH) {
      pressed_ = true;
      return 1;
    }
    if (event == FL_RELEASE) {
      if (std::exchange(pressed_, false) && Fl::event_inside(this) && onClick) onClick();
      return 1;
    }
    return Fl_Box::handle(event);
  }

 private:
  bool pressed_ = false;
};

}  // namespace setup::views
