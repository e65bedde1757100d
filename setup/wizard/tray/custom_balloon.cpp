/*
 * Lays out and runs a balloon window of its own, one at a time. The manager measures title and
 * text, places the result in the lower right corner of the usable desktop, announces the form and
 * shows it. A click, the close button, the timer or the manager all end in the form's close(),
 * which raises the hide event and then hands the form back to the manager. A closed form is kept
 * until the next balloon is shown, as it may still be running its own code.
 */
#include "setup/wizard/tray/custom_balloon.h"

#include <algorithm>

namespace setup::wizard {
namespace {

constexpr int kBalloonMargin = 10;
constexpr int kTitleXWithIcon = 34;

std::string_view trimBalloonText(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

/// The text's lines, its words wrapped at `width` pixels; a word longer
/// than a line stands on a line of its own.
std::vector<std::string> wrapBalloonText(std::string_view text, int width, int charWidth) {
  // Widths are estimated from one character width, which must not be 0. With 200 pixels and 6 per
  // character a line holds 33; the floor of 1 keeps very narrow widths usable.
  std::size_t perLine = static_cast<std::size_t>(std::max(1, width / charWidth));
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The <= lets a text that ends in a line break yield a last empty line, and an empty text yield
  // one line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    std::string line;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      std::size_t space = paragraph.find(' ', at);
      std::string_view word = paragraph.substr(
          at, space == std::string_view::npos ? std::string_view::npos : space - at);
      // The 1 counts the joining space. An empty line takes any word, however long, so no empty
      // line is pushed ahead of a long word.
      if (!line.empty() && line.size() + 1 + word.size() > perLine) {
        lines.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      if (space == std::string_view::npos) break;
      at = space + 1;
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

BalloonRect GetBalloonWorkArea(const DesktopLayout& desktop) {
  BalloonRect area = desktop.workArea;
  // A taskbar that is always on top and does not hide is already left out of the system's work
  // area. In the other cases the side it sits on is moved to its inner edge.
  if (desktop.alwaysOnTop && !desktop.autoHide) return area;
  switch (desktop.edge) {
    case TaskbarEdge::Left:
      area.left = desktop.taskbar.right;
      break;
    case TaskbarEdge::Top:
      area.top = desktop.taskbar.bottom;
      break;
    case TaskbarEdge::Right:
      area.right = desktop.taskbar.left;
      break;
    case TaskbarEdge::Bottom:
      area.bottom = desktop.taskbar.top;
      break;
  }
  return area;
}

BalloonLayout layoutCustomBalloon(std::string_view title, std::string_view text, BalloonKind kind,
                                  const DesktopLayout& desktop, const BalloonFont& font) {
  BalloonLayout l;
  l.iconVisible = kind != BalloonKind::None;
  l.title = std::string(trimBalloonText(title));
  l.titleX = l.iconVisible ? kTitleXWithIcon : kBalloonMargin;
  l.titleWidth = static_cast<int>(l.title.size()) * font.boldCharWidth;
  l.titleHeight = font.lineHeight;
  int titleRight = l.titleX + l.titleWidth;
  std::string_view body = trimBalloonText(text);
  l.textX = kBalloonMargin;
  l.textVisible = !body.empty();
  if (l.textVisible) {
    // The text is wrapped to the title's right edge, or to the minimum width if the title is
    // shorter.
    l.textWidth = std::max(titleRight - l.textX, kBalloonMinTextWidth);
    l.lines = wrapBalloonText(body, l.textWidth, font.charWidth);
    l.textHeight = static_cast<int>(l.lines.size()) * font.lineHeight;
  }
  l.width = std::max(l.textX + l.textWidth, titleRight) + kBalloonMargin;
  // Leaves room for the close button beside the title: with closeX 6 pixels and the button's size
  // from the right, at least 5 pixels stay free between them.
  l.width = std::max(l.width, titleRight + kBalloonCloseSize + 11);
  l.closeX = l.width - kBalloonCloseSize - 6;
  l.titleY = 11;
  l.textY = l.titleY + l.titleHeight + 8;
  l.iconX = kBalloonMargin;
  l.iconY = 10;
  l.closeY = 6;
  l.height = l.textY + l.textHeight + kBalloonMargin;
  BalloonRect area = GetBalloonWorkArea(desktop);
  l.left = area.right - l.width;
  l.top = area.bottom - l.height;
  l.region = {0, 0, l.width, l.height};
  return l;
}

TSxBalloonForm::TSxBalloonForm(TSxBalloonManager& manager, platform::loop::EventLoop& loop,
                               BalloonLayout layout, BalloonKind kind, Events events)
    : manager_(manager),
      layout_(std::move(layout)),
      kind_(kind),
      events_(std::move(events)),
      autoHide_(loop, [this] { tmrAutoHideTimer(); }) {}

void TSxBalloonForm::show(int displaySeconds) {
  visible_ = true;
  if (events_.OnBalloonShow) events_.OnBalloonShow();
  // Seconds become milliseconds. Zero or a negative time leaves the timer off, so the balloon
  // stays until something closes it.
  autoHide_.setInterval(std::max(0, displaySeconds) * 1000);
  autoHide_.setEnabled(displaySeconds > 0);
}

void TSxBalloonForm::close() {
  // Makes a second close harmless, and since visible_ is cleared before the event, a hide handler
  // that calls close() again returns here. The manager comes last because it takes the form out of
  // current_; until then a new balloon asked for by that handler is refused.
  if (!visible_) return;
  autoHide_.setEnabled(false);
  visible_ = false;
  if (events_.OnBalloonHide) events_.OnBalloonHide();
  manager_.closed(this);
}

void TSxBalloonForm::FormClick() {
  if (events_.OnBalloonUserClick) events_.OnBalloonUserClick();
  close();
}

void TSxBalloonForm::FormMouseMove() {
  // hotTag_ is true while the pointer is over the form and off the button. The two move handlers
  // flip it in turn, so the picture changes only on crossing between them.
  if (hotTag_) return;
  picture_ = CloseButtonPicture::Normal;
  hotTag_ = true;
}

void TSxBalloonForm::imgCloseMouseMove() {
  if (!hotTag_) return;
  picture_ = CloseButtonPicture::Hot;
  hotTag_ = false;
}

void TSxBalloonForm::imgCloseMouseDown() {
  picture_ = CloseButtonPicture::Pushed;
}

void TSxBalloonForm::imgCloseMouseUp(bool overButton) {
  picture_ = overButton ? CloseButtonPicture::Hot : CloseButtonPicture::Normal;
  // Releasing the mouse away from the button cancels the press.
  if (overButton) imgCloseClick();
}

void TSxBalloonForm::imgCloseClick() {
  close();
}

void TSxBalloonForm::tmrAutoHideTimer() {
  // Stopped first so that it cannot fire again while the handlers run. The timeout event comes
  // before the hide event that close() raises.
  autoHide_.setEnabled(false);
  if (events_.OnBalloonTimeout) events_.OnBalloonTimeout();
  close();
}

TSxBalloonManager::TSxBalloonManager(platform::loop::EventLoop& loop, DesktopLayout desktop,
                                     std::function<void(const TSxBalloonForm&, int)> shown)
    : loop_(loop), desktop_(desktop), shown_(std::move(shown)) {}

TSxBalloonManager::~TSxBalloonManager() = default;

bool TSxBalloonManager::ShowCustomBalloon(std::string_view title, std::string_view text,
                                          BalloonKind kind, int displaySeconds,
                                          TSxBalloonForm::Events events) {
  // section_ has to be a recursive mutex: CloseBalloon holds it while the form's close() comes
  // back through closed(), which locks it again.
  std::lock_guard lock(section_);
  // A balloon already showing wins; the new one is neither queued nor shown.
  if (current_) return false;
  // The previous form is destroyed here, not at its closing.
  retired_.reset();
  current_ = std::make_unique<TSxBalloonForm>(
      *this, loop_, layoutCustomBalloon(title, text, kind, desktop_), kind, std::move(events));
  if (shown_) shown_(*current_, displaySeconds);
  current_->show(displaySeconds);
  return true;
}

void TSxBalloonManager::CloseBalloon() {
  std::lock_guard lock(section_);
  if (current_) current_->close();
}

void TSxBalloonManager::closed(TSxBalloonForm* form) {
  std::lock_guard lock(section_);
  // Called from inside the form's own close(), so the form is moved aside, not deleted; deleting
  // it would free the object whose method is still running.
  if (current_.get() == form) retired_ = std::move(current_);
}

}  // namespace setup::wizard
