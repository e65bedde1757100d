#pragma once
// How page text is measured: in the font of a control, in the page
// designer's pixels. Without a screen a fixed character cell stands for
// every font; with one, the window renderer measures in the font it draws
// with, so that the model and the drawing agree on where a memo's lines
// wrap and how many fit. Main thread only.

#include <optional>
#include <string_view>

#include "platform/forms/control.h"

namespace setup::wizard {

using platform::forms::Control;

/// A measured text.
struct TextExtent {
  double width = 0;
  double height = 0;
};

/// How text is measured on the screen.
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  /// The extent of `text` in the control's font; none without a screen.
  virtual std::optional<TextExtent> textExtent(const Control& fontOwner,
                                               std::string_view text) const = 0;
};

/// Every character in one cell of a fixed size, whatever the font.
class FixedCellMetrics : public TextMetrics {
 public:
  FixedCellMetrics(double cellWidth, double cellHeight)
      : cellWidth_(cellWidth), cellHeight_(cellHeight) {}
  std::optional<TextExtent> textExtent(const Control&, std::string_view text) const override {
    return TextExtent{cellWidth_ * static_cast<double>(text.size()), cellHeight_};
  }

 private:
  double cellWidth_;
  double cellHeight_;
};

/// The metrics a page uses when it is given none: the fixed 6 x 13 cell.
const TextMetrics& defaultTextMetrics();

}  // namespace setup::wizard
