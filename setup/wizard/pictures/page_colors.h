#pragma once
// A colour as a page file writes it: a class-library name ("clBtnFace",
// system colours included), "$00BBGGRR", or that number in decimal.

#include <optional>
#include <string_view>

#include "platform/forms/colors.h"

namespace setup::wizard {

/// The colour of the text; none for anything else.
std::optional<platform::forms::Color> pageColorOf(std::string_view text);

}  // namespace setup::wizard
