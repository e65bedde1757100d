#include "setup/views/setup_views.h"

#include <optional>

#include "platform/forms/class_registry.h"
#include "platform/forms_fltk/control_views.h"
#include "platform/forms_fltk/look.h"
#include "setup/engines/media/media_dialogs.h"
#include "setup/views/balloon_window.h"
#include "setup/views/folder_chooser.h"
#include "setup/views/page_views.h"
#include "setup/views/tray_stand_in.h"
#include "setup/wizard/pages/pool_template.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace setup::views {

namespace {

/// The dots per inch a page was designed for (`PixelsPerInch`).
constexpr int kDesignDpi = 96;

// Returns nullopt for a form that is not one of setup's. The first factor is screen DPI over the
// page's design DPI, the second is screen DPI over 96: a page designed at 120 and shown at 120
// gets 1.0 and 1.25.
std::optional<platform::forms_fltk::FormScale> pageScale(const platform::forms::Form& form) {
  // The media windows were laid out in plain pixels.
  if (dynamic_cast<const TkivProxyEx*>(&form) || dynamic_cast<const TkivProxy*>(&form) ||
      dynamic_cast<const TkivExtract*>(&form))
    return platform::forms_fltk::FormScale{1.0, 1.0};
  if (!dynamic_cast<const wizard::PageForm*>(&form)) return std::nullopt;
  int screen = kDesignDpi;
  if (const auto* page = dynamic_cast<const wizard::TPoolTemplate*>(&form))
    screen = page->services().owner.screenDpi();
  int designed = kDesignDpi;
  // stoi throws on empty, non-numeric or out-of-range text, and the page then counts as designed
  // at 96.
  try {
    designed = std::stoi(platform::forms::propertyText(form, "PixelsPerInch"));
  } catch (const std::exception&) {
    designed = kDesignDpi;
  }
  // Zero parses without an exception, so it is caught here before it becomes the divisor below.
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
  for (auto* make : {makeGlassView, makeFeatureTreeView, makePageProgressView, makeHtmlView,
                     makeMemoView, makePanelView, makeLanguageIconView}) {
    platform::forms_fltk::registerControlViewFactory(make);
  }
}

namespace {

/// The faces of platform/forms_fltk at the font's own size (96 dots per
/// inch): the designer's pixels, which the views then scale.
class DrawnTextMetrics : public wizard::TextMetrics {
 public:
  std::optional<wizard::TextExtent> textExtent(const Control& fontOwner,
                                               std::string_view text) const override {
    // Without an open X connection there is no font to measure with, so the caller gets no extent.
    if (!fl_display) return std::nullopt;
    const platform::forms_fltk::Face face = platform::forms_fltk::faceOf(fontOwner.font());
    // fl_width and fl_height read FLTK's current font, so it must be set before either call.
    fl_font(face.font, face.size);
    const std::string shown = platform::forms_fltk::utf8(text);
    return wizard::TextExtent{fl_width(shown.c_str(), static_cast<int>(shown.size())),
                              static_cast<double>(fl_height())};
  }
};

}  // namespace

const wizard::TextMetrics& drawnTextMetrics() {
  static const DrawnTextMetrics metrics;
  return metrics;
}

namespace {
// Owns the balloon windows, so destroying the handle destroys them; the loop and manager are
// passed on by reference.
class BalloonWindowsAlive : public DrawnWhileAlive {
 public:
  BalloonWindowsAlive(platform::loop::EventLoop& loop, wizard::TSxBalloonManager& manager)
      : windows_(loop, manager) {}

 private:
  BalloonWindows windows_;
};
}  // namespace

std::unique_ptr<wizard::ShellNotify> makeTrayStandIn(
    platform::loop::EventLoop& loop, wizard::ShellNotify& inner,
    std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)> toOwner) {
  return std::make_unique<TrayStandIn>(loop, inner, std::move(toOwner));
}

std::unique_ptr<DrawnWhileAlive> showBalloonWindows(platform::loop::EventLoop& loop,
                                                    wizard::TSxBalloonManager& manager) {
  return std::make_unique<BalloonWindowsAlive>(loop, manager);
}

std::unique_ptr<platform::forms::Prompter> machineFolderPrompter(
    platform::loop::EventLoop& loop, platform::forms::Prompter& inner,
    platform::winpath::FileSystem& files, std::function<void()> refresh) {
  return std::make_unique<MachineFolderPrompter>(loop, inner, files, std::move(refresh));
}

}  // namespace setup::views
