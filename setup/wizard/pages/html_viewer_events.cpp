// The page host's side of HTML viewers: loading documents, link clicks and
// the meta refresh with the page's MetaTimer.

#include "platform/text/casefold.h"
#include "setup/interpreter/program_starter.h"
#include "setup/wizard/pages/html_pages.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup::wizard {

MetaRefreshState& metaRefreshState() {
  static MetaRefreshState state;
  return state;
}

namespace {
// A refresh of 0 seconds loads on the next turn of the loop rather than
// never (a timer of interval 0 never fires) or inside the viewer's own event
// (where a chain of such pages would nest without end).
constexpr int kImmediateRefreshMs = 1;
}  // namespace

std::string TPoolTemplate::viewerTitle(std::string_view source) {
  try {
    return HtmlTitle(source);
  } catch (const std::exception& e) {
    // The HTML library cannot be loaded: the page is shown without a title.
    traceRule(std::string("HTML viewer: ") + e.what());
    return {};
  }
}

void TPoolTemplate::LoadViewerSource(Control& viewer, const std::string& source) {
  HtmlDocument& doc = viewerDocument(viewer);
  doc.currentFile.clear();
  doc.source = source;
  doc.title = viewerTitle(source);
}

bool TPoolTemplate::LoadViewerFile(Control& viewer, const std::string& path) {
  std::optional<std::string> bytes;
  try {
    bytes = services_.files.readFile(path);
  } catch (const std::exception&) {
    bytes.reset();
  }
  if (!bytes) return false;
  HtmlDocument& doc = viewerDocument(viewer);
  doc.currentFile = path;
  doc.source = *bytes;
  doc.title = viewerTitle(*bytes);
  int delay = 0;
  std::string url;
  bool refresh = false;
  try {
    refresh = viewerHandlers_[&viewer] && HtmlMetaRefresh(*bytes, delay, url);
  } catch (const std::exception&) {
    // The HTML library is missing: the title's reading said so.
  }
  if (refresh) htmlLite1MetaRefresh(viewer, delay, url);
  return true;
}

bool TPoolTemplate::htmlLite1HotSpotClick(Control& viewer, const std::string& link) {
  const std::string& current = viewerDocument(viewer).currentFile;
  std::size_t slash = current.find_last_of('\\');
  std::string folder = slash == std::string::npos ? supportFolder_ : current.substr(0, slash + 1);
  LinkAction action = ClassifyLink(link, folder);
  if (!action.handled()) {
    // The viewer follows the link itself: a local page is loaded.
    std::string path = ConvertFileUrlToPath(link);
    bool absolute = (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
    LoadViewerFile(viewer, absolute ? path : folder + path);
    return false;
  }
  static const char* kinds[] = {"viewer", "sound", "program", "link"};
  std::string line = std::string("Page link: ") + kinds[action.kind] + " " + action.path;
  for (const std::string& p : action.params) line += " [" + p + "]";
  traceRule(line);
  if (action.kind == LinkAction::kProgram && services_.programs) {
    // The program and its parameters as an argument vector: nothing of the
    // link reaches a shell or a command line. It runs on without waiting;
    // one that cannot start gives no message.
    std::vector<std::string> arguments{action.path};
    arguments.insert(arguments.end(), action.params.begin(), action.params.end());
    try {
      std::int32_t code = services_.programs->ShellExecuteAndWait(arguments, "", true, false);
      if (code == -1) traceRule("Page link: program " + action.path + " did not start");
    } catch (const std::exception& e) {
      traceRule("Page link: program " + action.path + " did not start: " + e.what());
    }
  }
  linkActions_.push_back(std::move(action));
  return true;
}

void TPoolTemplate::htmlLite1MetaRefresh(Control& viewer, int delaySeconds,
                                         const std::string& url) {
  MetaRefreshState& state = metaRefreshState();
  state.RefreshTarget = supportFolder_ + ConvertFileUrlToPath(url);
  bool exists = false;
  try {
    exists = services_.files.exists(state.RefreshTarget) &&
             !services_.files.isDirectory(state.RefreshTarget);
  } catch (const std::exception&) {
  }
  if (!exists) return;
  state.RefreshingFile = viewerDocument(viewer).currentFile;
  MetaTimer().setEnabled(false);
  MetaTimer().setInterval(delaySeconds > 0 ? delaySeconds * 1000 : kImmediateRefreshMs);
  state.RefreshViewer = &viewer;
  MetaTimer().setEnabled(true);
}

void TPoolTemplate::MetaTimerTimer() {
  MetaTimer().setEnabled(false);
  MetaRefreshState& state = metaRefreshState();
  auto* viewer = const_cast<Control*>(state.RefreshViewer);
  if (!viewer || viewers_.find(viewer) == viewers_.end()) return;
  if (!platform::text::equalsNoCase(viewerDocument(*viewer).currentFile, state.RefreshingFile))
    return;
  if (LoadViewerFile(*viewer, state.RefreshTarget)) setCaption(viewerDocument(*viewer).title);
}

}  // namespace setup::wizard
