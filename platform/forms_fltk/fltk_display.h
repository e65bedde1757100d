#pragma once
// The display over FLTK and X11: one window per loaded and visible form of
// the attached desktop, message boxes and choosers as windows.
//
// The program's event loop drives the toolkit: the X connection is a
// watched fd, and whenever it is readable, and at least every
// kSyncIntervalMs besides, the display lets FLTK handle its events and
// timeouts, then brings every window up to the model. The toolkit's own
// short waits (a pulled-down menu) keep the loop going, so the register and
// the folder poll never stop for a menu the operator holds open. Nested
// waits of the model (an exchange, a modal form, a message box) keep the
// windows alive, since they run the same loop.

#include <memory>
#include <string>
#include <vector>

#include "platform/forms_fltk/display.h"
#include "platform/forms_fltk/fltk_prompter.h"
#include "platform/forms_fltk/form_view.h"

namespace platform::forms_fltk {

class FltkDisplay final : public forms::Display, private FormHost {
 public:
  /// How often the windows follow the model when nothing else wakes the
  /// display, in loop milliseconds.
  static constexpr int kSyncIntervalMs = 40;

  /// Use openFltkDisplay(). The loop must outlive the display.
  FltkDisplay(loop::EventLoop& loop, forms::DisplayOptions options);
  ~FltkDisplay() override;
  FltkDisplay(const FltkDisplay&) = delete;
  FltkDisplay& operator=(const FltkDisplay&) = delete;

  forms::Prompter& prompter() override { return prompter_; }
  FltkPrompter& fltkPrompter() { return prompter_; }
  void attach(forms::Desktop& desktop) override;
  void detach() override;
  void refresh() override;

  /// The window of a loaded form, null before the display has seen it.
  FormView* viewOf(const forms::Form& form) const;

 private:
  // ---- FormHost ----
  void postToForm(forms::WindowHandle window, std::function<void()> action) override;
  std::string pictureFile(const std::string& windowsPath) override;
  void keepAbove(Fl_Window& window, bool above) override;
  bool boundsInPixels(const forms::Form& form) override;

  void syncForms();
  /// Fl::check(), with the loop served inside the toolkit's own waits.
  void check();
  void onReadable();
  void onTick();
  Fl_Window* anchor() const;

  loop::EventLoop& loop_;
  forms::DisplayOptions options_;
  FltkPrompter prompter_;
  forms::Desktop* desktop_ = nullptr;
  std::vector<std::unique_ptr<FormView>> views_;
  loop::WatchId watch_ = 0;
  loop::Timer tick_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct FltkOpening {
  std::unique_ptr<FltkDisplay> display;
  std::string whyNot;
};

/// Opens the X display of DISPLAY (once per process: the connection stays
/// for the process's life) and makes the display over it. None, with the
/// reason, when DISPLAY is unset, the server cannot be reached, or another
/// FltkDisplay is alive. A lost connection to the server ends the process
/// with exit code 1 after a line on standard error.
FltkOpening openFltkDisplay(loop::EventLoop& loop, forms::DisplayOptions options = {});

}  // namespace platform::forms_fltk
