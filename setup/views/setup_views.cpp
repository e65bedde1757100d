#include "setup/views/setup_views.h"

#include <optional>

#include "platform/forms/class_registry.h"
#include "platform/forms_fltk/control_views.h"
#include "setup/views/page_views.h"
#include "setup/wizard/pool_template.h"

namespace setup::views {

namespace {

/// The dots per inch a page was designed for (`PixelsPerInch`).
constexpr int kDesignDpi = 96;

std::optional<platform::forms_fltk::FormScale> pageScale(const platform::forms::Form& form) {
  if (!dynamic_cast<const wizard::PageForm*>(&form)) return std::nullopt;
  int screen = kDesignDpi;
  if (const auto* page = dynamic_cast<const wizard::TPoolTemplate*>(&form))
    screen = page->services().owner.screenDpi();
  int designed = kDesignDpi;
  try {
    designed = std::stoi(platform::forms::propertyText(form, "PixelsPerInch"));
  } catch (const std::exception&) {
    designed = kDesignDpi;
  }
  if (designed <= 0) designed = kDesignDpi;
  if (screen <= 0) screen = kDesignDpi;
  return platform::forms_fltk::FormScale{static_cast<double>(screen) / designed,
                                         static_cast<double>(screen) / kDesignDpi};
}

}  // namespace

void registerSetupViews() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  platform::forms_fltk::registerFormScale(pageScale);
  for (auto* make :
       {makeGlassView, makeFeatureTreeView, makePageProgressView, makeHtmlView, makePanelView}) {
    platform::forms_fltk::registerControlViewFactory(make);
  }
}

}  // namespace setup::views
