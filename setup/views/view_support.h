#pragma once
// What the views of setup's page classes share: a page's colours as its
// page file writes them ("clBtnFace", "$00D6BFA9", a number), a page
// picture as an FLTK image laid over a known background, and the places
// of a control in its window.

#include <FL/Fl_RGB_Image.H>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/forms/colors.h"
#include "platform/forms/control.h"
#include "setup/wizard/png_picture.h"

namespace setup::views {

/// A colour as a page file writes it: a "cl" name (system colours
/// included), "$00BBGGRR" or a decimal number; none for anything else.
std::optional<platform::forms::Color> pageColorOf(std::string_view text);

/// The colour under a control: its container's published Color, else the
/// container's container's..., else its page's, else the button face.
platform::forms::Color backdropOf(const platform::forms::Control& control);

/// The picture blended over `backdrop` by its alpha (and its transparent
/// colour): an RGB image, so that it draws alike on every X server.
std::unique_ptr<Fl_RGB_Image> imageOver(const wizard::PngImage& picture,
                                        platform::forms::Color backdrop);

}  // namespace setup::views
