/*
 * Drives FLTK from the program's event loop: a watch on the X connection and a timer both let the
 * toolkit handle its events and bring the windows up to the model. Each sync drops the views whose
 * form is no longer loaded, makes the new ones, then syncs them all. User actions go the other
 * way, as calls posted to the loop. The connection must be open before a display is constructed,
 * since the constructor watches its descriptor.
 */
#include "platform/forms_fltk/fltk_display.h"

#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/x.H>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "platform/forms_fltk/look.h"

namespace platform::forms_fltk {

namespace {

/// How long the toolkit may wait by itself (a menu held open) before the
/// loop is served again, in seconds.
constexpr double kPumpSeconds = 0.02;

FltkDisplay* current = nullptr;

// Xlib ends the process itself if this handler returns; _exit() skips exit handlers and static
// destructors, which might use the dead connection.
int connectionLost(::Display*) {
  static const char line[] = "the connection to the display was lost\n";
  [[maybe_unused]] ssize_t n = ::write(2, line, sizeof line - 1);
  ::_exit(1);
}

}  // namespace

FltkOpening openFltkDisplay(loop::EventLoop& loop, forms::DisplayOptions options) {
  if (current) return {nullptr, "a display is open already"};
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {nullptr, "DISPLAY is not set"};
  // A display opened after an earlier one was destroyed reuses the connection and this setup.
  if (!fl_display) {
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return {nullptr, std::string("cannot open the display ") + name};
    // Given no connection, FLTK would open one itself and end the program on failure; here the
    // caller gets a reason.
    fl_open_display(x);
    XSetIOErrorHandler(connectionLost);
    useFixedFaces();
    fl_register_images();
    Fl::background(240, 240, 240);
  }
  return {std::make_unique<FltkDisplay>(loop, std::move(options)), ""};
}

FltkDisplay::FltkDisplay(loop::EventLoop& loop, forms::DisplayOptions options)
    : loop_(loop),
      options_(std::move(options)),
      prompter_(loop, options_, {[this] { refresh(); }, [this] { return anchor(); }}),
      tick_(
          loop, [this] { onTick(); }, kSyncIntervalMs, true) {
  current = this;
  watch_ = loop_.watchFd(ConnectionNumber(fl_display), loop::kReadable,
                         [this](unsigned) { onReadable(); });
}

FltkDisplay::~FltkDisplay() {
  *alive_ = false;
  loop_.unwatchFd(watch_);
  views_.clear();
  Fl::flush();
  current = nullptr;
}

void FltkDisplay::attach(forms::Desktop& desktop) {
  desktop_ = &desktop;
  refresh();
}

void FltkDisplay::detach() {
  views_.clear();
  // From here syncForms() does nothing and actions still queued by postToForm() are dropped.
  desktop_ = nullptr;
  Fl::flush();
}

void FltkDisplay::refresh() {
  syncForms();
  Fl::flush();
  XSync(fl_display, False);
}

FormView* FltkDisplay::viewOf(const forms::Form& form) const {
  for (const auto& view : views_) {
    if (&view->form() == &form) return view.get();
  }
  return nullptr;
}

void FltkDisplay::syncForms() {
  if (!desktop_) return;
  // A view goes with its form's load: a form unloaded, destroyed or loaded
  // again (a new handle) is not touched through the old view.
  std::erase_if(views_, [&](const std::unique_ptr<FormView>& view) {
    return desktop_->formByHandle(view->handle()) != &view->form();
  });
  // Stale views must be gone by now: viewOf() matches by address and would take a reloaded form's
  // old view for its current one.
  for (forms::Form* form : desktop_->loadedForms()) {
    if (!viewOf(*form))
      views_.push_back(std::make_unique<FormView>(*form, static_cast<FormHost&>(*this)));
  }
  for (const auto& view : views_) view->sync();
}

void FltkDisplay::check() {
  struct Pump {
    explicit Pump(FltkDisplay& display) : display(display) {
      // A menu held open for one second serves the loop up to about 50 times. Checks can nest
      // through doEvents(); `this` as the argument keeps each Pump's timeout apart.
      Fl::add_timeout(kPumpSeconds, serve, this);
    }
    ~Pump() { Fl::remove_timeout(serve, this); }
    static void serve(void* data) {
      static_cast<Pump*>(data)->display.loop_.doEvents();
      Fl::repeat_timeout(kPumpSeconds, serve, data);
    }
    FltkDisplay& display;
  } pump(*this);
  Fl::check();
}

void FltkDisplay::onReadable() {
  check();
  syncForms();
  // The sync came after Fl::check(), so its changes still need flushing; onTick() syncs first and
  // lets the check paint them.
  Fl::flush();
}

void FltkDisplay::onTick() {
  syncForms();
  check();
}

void FltkDisplay::postToForm(forms::WindowHandle window, std::function<void()> action) {
  std::weak_ptr<bool> alive = alive_;
  loop_.post([this, alive, window, action = std::move(action)] {
    // `alive` is tested first, because `this` may dangle once it has expired.
    if (alive.expired() || !desktop_ || !desktop_->formByHandle(window)) return;
    action();
  });
}

std::string FltkDisplay::pictureFile(const std::string& windowsPath) {
  if (!options_.hostPathOf) return {};
  try {
    return options_.hostPathOf(windowsPath);
  } catch (const std::exception&) {
    return {};
  }
}

void FltkDisplay::keepAbove(Fl_Window& window, bool above) {
  const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
  const Atom keepAbove = XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  // The window must be shown already, or it has no X id.
  event.xclient.window = fl_xid(&window);
  event.xclient.message_type = state;
  event.xclient.format = 32;
  event.xclient.data.l[0] = above ? 1 : 0;  // add or remove
  event.xclient.data.l[1] = static_cast<long>(keepAbove);
  event.xclient.data.l[3] = 1;  // asked by an application
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

Fl_Window* FltkDisplay::anchor() const {
  if (!desktop_) return nullptr;
  if (forms::Form* active = desktop_->activeForm()) {
    if (FormView* view = viewOf(*active)) return &view->window();
  }
  return views_.empty() ? nullptr : &views_.front()->window();
}

}  // namespace platform::forms_fltk
