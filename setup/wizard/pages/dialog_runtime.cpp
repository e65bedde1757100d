/*
 * Owns the preloaded wizard pages by key and takes them through preparing, showing, releasing and
 * hiding. A page has to be preloaded before it can be shown; a modal show then runs the message
 * loop until the page's ResultCode leaves -1, while the other kind returns the window handle at
 * once. The place and size of one page are kept to position the next. Handlers run whenever
 * messages are pumped, so the state must be in order before each pump. The free functions at the
 * end write a ticked feature to the component table and rebuild the tree from it.
 */
#include "setup/wizard/pages/dialog_runtime.h"

#include "setup/engines/cache/component_table.h"
#include "setup/system/shell_folders.h"
#include "setup/wizard/pages/component_views.h"
#include "setup/wizard/pages/image_list_pool.h"
#include "setup/wizard/pages/page_preparation.h"
#include "setup/wizard/pages/page_terminal.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/forms/class_registry.h"
#include "platform/forms/form_text.h"
#include "platform/forms/prompter.h"
#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"

namespace setup::wizard {

namespace {

constexpr const char* kShowContext = "ShowDesign";
constexpr const char* kRulesSuffix = ".kivf";

/// Changes the current folder and puts the old one back at the end, when it
/// still exists.
class WorkingFolder {
 public:
  // The old folder is saved before the change, so it is known even when the change fails.
  WorkingFolder(platform::winpath::FileSystem& files, const std::string& folder)
      : files_(files), saved_(files.currentDirectory()) {
    try {
      if (!folder.empty()) files_.setCurrentDirectory(folder);
    } catch (const std::exception&) {
      // Reading from a missing folder fails on its own.
    }
  }
  ~WorkingFolder() {
    // A destructor must not throw, so a folder that has gone is skipped and any other failure is
    // swallowed below.
    if (!files_.isDirectory(saved_)) return;
    try {
      files_.setCurrentDirectory(saved_);
    } catch (const std::exception&) {
    }
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  platform::winpath::FileSystem& files_;
  std::string saved_;
};

// Keeps the closing slash: "C:\tmp\a.dfm" gives "C:\tmp\". A bare file name gives "", which
// WorkingFolder takes as staying where it is.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool IsWindowsBeforeVista() {
  return platform::machine::osFacts().majorVersion < 6;
}

bool IsWindowsXPOrLater() {
  auto facts = platform::machine::osFacts();
  // 5.0 is Windows 2000 and fails, 5.1 is XP and passes, and from major version 6 the minor one no
  // longer matters.
  return facts.majorVersion > 5 || (facts.majorVersion > 4 && facts.minorVersion != 0);
}

bool IsWindows7OrLater() {
  auto facts = platform::machine::osFacts();
  // 6.0 is Vista and fails, 6.1 passes, and 10.0 passes through the first test.
  return facts.majorVersion > 6 || (facts.majorVersion == 6 && facts.minorVersion != 0);
}

namespace {
// CSIDL_SYSTEM: the folder the system's libraries and controls live in.
constexpr int kCsidlSystem = 0x25;
}  // namespace

DialogRuntime::DialogRuntime(platform::forms::Desktop& desktop,
                             platform::winpath::FileSystem& files, WizardScript& script,
                             PageTextTable& texts, TraceSink trace)
    : desktop_(desktop),
      files_(files),
      script_(script),
      texts_(texts),
      trace_(std::move(trace)),
      services_{registry_, desktop, files, script, *this, trace_},
      screenDpi_(platform::machine::osFacts().screenDpi),
      flashHost_(files),
      flashMovies_({files, flashHost_, script,
                    defaultShellFolder(kCsidlSystem, platform::machine::osFacts())
                        .value_or("C:\\Windows\\system32"),
                    trace_}) {
  // Page files name their controls by class, so the classes must be registered before the first
  // page is preloaded.
  registerPageClasses(registry_);
}

DialogRuntime::~DialogRuntime() {
  // The pages go first, while the services and other members they were built with still exist.
  pages_.clear();
}

void DialogRuntime::setTerminal(std::istream* in, std::ostream* out, TerminalText toTerminal,
                                TerminalText fromTerminal) {
  // Dropped before the test, so passing a null stream turns the terminal off.
  terminal_.reset();
  if (in && out)
    terminal_ =
        std::make_unique<PageTerminal>(*in, *out, std::move(toTerminal), std::move(fromTerminal));
}

void DialogRuntime::markNotCancelled() {
  script_.SetVariable("KOLV_IsCancelled", "FALSE", kShowContext);
}

void DialogRuntime::processPendingMessages() {
  desktop_.loop().doEvents();
}

void DialogRuntime::InitDialogRuntime(const std::string& supportFolder) {
  supportFolder_ = supportFolder;
  supportFolderSlash_ = supportFolder;
  // The empty test comes first because back() on an empty string is undefined.
  if (supportFolderSlash_.empty() || supportFolderSlash_.back() != '\\')
    supportFolderSlash_ += '\\';
  recentre_ = true;
  pages_.clear();
  currentKey_.clear();
  markNotCancelled();
}

// Keys are stored in upper case, so a lookup ignores case. Look the entry up again after anything
// that may change the list.
DialogRuntime::Entry* DialogRuntime::entryOf(const std::string& key) {
  std::string wanted = platform::text::upper(key);
  for (Entry& e : pages_) {
    if (e.key == wanted) return &e;
  }
  return nullptr;
}

TPoolTemplate* DialogRuntime::FindWizardDialog(const std::string& key) const {
  std::string wanted = platform::text::upper(key);
  for (const Entry& e : pages_) {
    if (e.key == wanted) return e.page.get();
  }
  return nullptr;
}

std::vector<std::string> DialogRuntime::keys() const {
  std::vector<std::string> out;
  for (const Entry& e : pages_) out.push_back(e.key);
  return out;
}

PageWindow DialogRuntime::PreloadWizardDialog(const std::string& key, const std::string& pageFile) {
  WorkingFolder folder(files_, folderOf(pageFile));
  Entry* entry = entryOf(key);
  if (!entry) {
    // Added before the page is built. If building fails, the entry stays without a page and
    // FindWizardDialog returns null, as for an unknown key.
    pages_.push_back({platform::text::upper(key), nullptr});
    entry = &pages_.back();
  } else if (entry->page) {
    TPoolTemplate* old = entry->page.get();
    old->hide();
    // Both pointers may name the page about to be destroyed, so they are cleared before it goes
    // and before messages are pumped.
    if (lastShown_ == old) lastShown_ = nullptr;
    if (deferred_ == old) deferred_ = nullptr;
    entry->page.reset();
    processPendingMessages();
    // Handlers run by the pump may have changed the list, so the earlier pointer is not reused.
    entry = entryOf(key);
  }
  auto page = std::make_unique<TPoolTemplate>(services_, pageFile);
  std::string rulesFile = pageFile + kRulesSuffix;
  std::optional<std::string> rules = readPageFileBytes(files_, rulesFile, kMaxRulesFileBytes);
  // The rules file is required even for a page without rules, where it may be empty. The new page
  // is stored only after this check, so a failure here leaves the entry without one.
  if (!rules) throw WizardError("Cannot open file \"" + rulesFile + "\". The file does not exist");
  page->Rules = platform::text::splitLines(*rules);
  entry->page = std::move(page);
  return entry->page->hwnd();
}

void DialogRuntime::rememberPlace(const TPoolTemplate& page) {
  rememberedLeft_ = page.left();
  rememberedTop_ = page.top();
}

int DialogRuntime::ShowWizardDialog(const std::string& key, std::string& clickedName, bool modal) {
  markNotCancelled();
  // Optional so that the silent branch can end the guard early. Its destructor would otherwise
  // undo the folder change made there.
  std::optional<WorkingFolder> folder;
  folder.emplace(files_, supportFolder_);
  currentKey_ = key;
  clickedName.clear();
  if (script_.silentMode()) {
    // The working folder stays the support folder in a silent run. No page
    // is shown, so a page shown without waiting has no window either.
    folder.reset();
    files_.setCurrentDirectory(supportFolder_);
    // A silent run answers a modal page as if Next had been chosen.
    return modal ? kPageNext : 0;
  }
  TPoolTemplate* page = FindWizardDialog(key);
  if (!page) throw WizardError("No page is preloaded for the dialog " + key);

  // The remembered corner suits a page of the same size; another size is centred afresh.
  if (!recentre_ && (page->width() != rememberedWidth_ || page->height() != rememberedHeight_)) {
    recentre_ = true;
  }
  if (recentre_) {
    // The page is drawn at the screen's DPI: the screen in the page's own
    // units is larger or smaller by that much.
    auto facts = platform::machine::osFacts();
    // Stands when the page's own value cannot be read.
    int designed = 96;
    try {
      designed = platform::forms::parseIntegerText(
          platform::forms::propertyText(*page, "PixelsPerInch"), "PixelsPerInch");
    } catch (const platform::forms::PropertyError&) {
    }
    // A 96 DPI page on a 120 DPI screen gives 1.25, so a screen 1920 wide counts as 1536 units. A
    // page 497 wide then starts at (1536 - 497) / 2 = 519.5, cut to 519.
    const double scale =
        designed > 0 && screenDpi_ > 0 ? static_cast<double>(screenDpi_) / designed : 1.0;
    page->move(static_cast<int>((facts.screenWidth / scale - page->width()) / 2),
               static_cast<int>((facts.screenHeight / scale - page->height()) / 2));
    rememberedWidth_ = page->width();
    rememberedHeight_ = page->height();
  } else {
    page->move(rememberedLeft_, rememberedTop_);
  }
  recentre_ = false;
  markNotCancelled();
  page->RecreateDialogWindow();

  int result;
  if (modal) {
    // Marks the page as unanswered. It must come before the page is shown, because handlers that
    // run during showStep may already set an answer.
    page->ResultCode = -1;
    if (terminal_ && minimisedToTray_) {
      // No tray icon shows on a terminal: the page that must be answered
      // brings the setup back, or nobody could answer it.
      terminal_->line("[tray] the setup comes back from the tray to ask");
      if (imageListPool_) {
        imageListPool_->RestoreFromTray();
      } else {
        restoreFromTray();
      }
    }
    showStep(*page);
    // An answer from the terminal makes the wait below end at once.
    if (terminal_) page->ResultCode = terminal_->ask(*page);
    // Page events, timers and posted calls run in here.
    bool timedOut = false;
    std::optional<platform::loop::Timer> ceiling;
    std::int64_t ceilingMs = desktop_.modalCeilingMs();
    // Zero or less means waiting without a limit. A larger limit is capped at the greatest int
    // before the cast, which would otherwise cut the 64-bit value.
    if (ceilingMs > 0) {
      ceiling.emplace(
          desktop_.loop(), [&timedOut] { timedOut = true; },
          static_cast<int>(std::min<std::int64_t>(ceilingMs, 0x7FFFFFFF)), true);
    }
    desktop_.loop().waitUntil([&] { return page->ResultCode != -1 || timedOut; });
    // The code is tested and not the timer, so an answer that comes together with the timeout
    // still counts.
    if (page->ResultCode == -1) {
      throw platform::forms::UnansweredPrompt(
          "wizard page " + page->pageFileName() + " (caption \"" + page->caption() +
          "\") still undecided after " + std::to_string(ceilingMs) +
          " ms: nothing in the test clicked");
    }
    result = page->ResultCode;
    if (result == kPageCustom) clickedName = page->ClickedName;
    // From here HideWizardDialog finds the page only by the key it is given, while a page shown
    // without waiting stays current.
    currentKey_.clear();
    // Read after the wait, so a page the user has dragged passes its new place to the next one.
    rememberedLeft_ = page->left();
  } else {
    result = static_cast<int>(page->hwnd());
    showStep(*page);
    if (terminal_) terminal_->show(*page);
    rememberedLeft_ = page->left();
  }
  rememberedTop_ = page->top();
  return result;
}

// Shows the new page before hiding the old one, so the wizard does not vanish between two steps.
void DialogRuntime::showStep(TPoolTemplate& page) {
  page.CloseAllowed = false;
  ShowDialogWindow(page);
  if (lastShown_ && lastShown_ != &page) {
    // Set before hiding, as in hidePage: the page being left may close, while the one on show may
    // not.
    lastShown_->CloseAllowed = true;
    lastShown_->hide();
    for (PageWindow window : {lastShownWindow_, lastReleasedWindow_}) {
      // Looked up by handle because the form may be gone by now, and the new page is left out in
      // case it owns one of these windows.
      if (auto* form = desktop_.formByHandle(window); form && form != &page) form->hide();
    }
    processPendingMessages();
  }
  lastShown_ = &page;
  lastShownWindow_ = page.hwnd();
  // If the first call made the page visible, this one does not raise onShow again, but it makes
  // the page's window current and calls pageShown_ once more.
  ShowDialogWindow(page);
}

void DialogRuntime::ShowDialogWindow(TPoolTemplate& page) {
  if (minimisedToTray_) {
    // In the tray the page is only noted, and a later one replaces it. restoreFromTray shows
    // whichever was noted last.
    deferred_ = &page;
    return;
  }
  deferred_ = nullptr;
  // Read before show(), so that onShow runs only when a hidden page appears.
  bool wasVisible = page.visible();
  page.show();
  if (!wasVisible && page.onShow) page.onShow();
  currentPageWindow_ = page.hwnd();
  if (pageShown_) pageShown_();
  processPendingMessages();
}

void DialogRuntime::hidePage(TPoolTemplate& page) {
  page.CloseAllowed = true;
  page.hide();
  currentPageWindow_ = 0;
  for (PageWindow window : {lastShownWindow_, lastReleasedWindow_}) {
    if (auto* form = desktop_.formByHandle(window)) form->hide();
  }
  processPendingMessages();
  if (lastShown_ == &page) {
    lastShown_ = nullptr;
    lastShownWindow_ = 0;
  }
  currentKey_.clear();
  // Keeps the corner the page was hidden at for the next page of the same size.
  rememberPlace(page);
}

bool DialogRuntime::popupFeatureMenu(platform::forms::TreeView& tree,
                                     platform::forms::TreeNode& node, int x, int y,
                                     std::function<void()> refreshFeatureInfo) {
  // Without the pool there is no menu to open, and false tells the caller so.
  if (!imageListPool_) return false;
  // The node and the refresh callback are handed over first, since the menu acts on them once it
  // opens.
  imageListPool_->setFeatureNode(&tree, &node, std::move(refreshFeatureInfo));
  imageListPool_->PopupFeatureMenu(x, y);
  return true;
}

void DialogRuntime::PrepareWizardDialog(const std::string& key) {
  if (script_.silentMode()) return;
  TPoolTemplate* page = FindWizardDialog(key);
  // An unknown key is passed over quietly here, whereas ShowWizardDialog throws for it.
  if (!page) return;
  PreparationContext context{
      script_, texts_,       files_, supportFolderSlash_, *metrics_, services_.components,
      trace_,  &flashMovies_};
  PreparePage(*page, context);
}

void DialogRuntime::ReleaseWizardDialog(const std::string& key) {
  if (script_.silentMode()) return;
  TPoolTemplate* page = FindWizardDialog(key);
  if (!page) return;
  // Kept so that showStep and hidePage can still hide this window later.
  lastReleasedWindow_ = page->hwnd();
  PreparationContext context{
      script_, texts_,       files_, supportFolderSlash_, *metrics_, services_.components,
      trace_,  &flashMovies_};
  ReleasePage(*page, context);
}

void DialogRuntime::HideWizardDialog(const std::string& key) {
  if (TPoolTemplate* current = FindWizardDialog(currentKey_)) hidePage(*current);
  // Searched for after the first page is hidden, because hiding pumps messages. Coming second,
  // this page also sets the remembered place.
  if (TPoolTemplate* page = FindWizardDialog(key)) hidePage(*page);
}

void DialogRuntime::FreeDialogRuntime() {
  lastShown_ = nullptr;
  deferred_ = nullptr;
  // The pages are destroyed while their entries remain, so a lookup made meanwhile finds a null
  // page and not a list being cleared.
  for (Entry& e : pages_) e.page.reset();
  pages_.clear();
  flashMovies_.FlashFile.clear();
  texts_.Clear();
}

void DialogRuntime::restoreFromTray() {
  // Cleared first, or ShowDialogWindow would only defer the page again.
  minimisedToTray_ = false;
  if (TPoolTemplate* page = deferred_) ShowDialogWindow(*page);
}

void DialogRuntime::trace(const std::string& line) const {
  if (!trace_) return;
  try {
    trace_(line);
  } catch (const std::exception&) {
    // A remark that cannot be logged does not stop the page.
  }
}

void DialogRuntime::pumpProgress() {
  if (progressPump_) progressPump_();
}

// Builds the path from the node upwards: for Y below X it is first "Y", then "X\Y". This is the
// form component names have.
std::string treePathOf(const platform::forms::TreeNode& node) {
  std::string path;
  for (const platform::forms::TreeNode* up = &node; up; up = up->parent())
    path = path.empty() ? up->text : up->text + "\\" + path;
  return path;
}

platform::forms::TreeNode* treeNodeAtPath(const platform::forms::TreeView& tree,
                                          const std::string& path) {
  platform::forms::TreeNode* found = nullptr;
  for (platform::forms::TreeNode* n : tree.nodes()) {
    // The search does not stop at a match, so the last of several equal paths is returned, and
    // null when there is none.
    if (platform::text::equalsNoCase(treePathOf(*n), path)) found = n;
  }
  return found;
}

void tickFeatureOnPage(TPoolTemplate& page, PageTreeView& tree, ComponentTable* table,
                       const std::string& path, bool ticked) {
  // Only a tree tagged 1 is tied to the component table; a tick in another tree changes nothing
  // here.
  if (!table || tagOf(tree) != 1) return;
  setFeatureState(*table, path, ticked);
  if (ticked) {
    // As the feature menu's "entire feature" item: the features above it
    // are installed too (without their other sub-features), or the one
    // ticked would not be.
    for (std::size_t slash = path.find('\\'); slash != std::string::npos;
         slash = path.find('\\', slash + 1)) {
      // For "A\B\C" this gives "A" and then "A\B"; the full path was set above.
      const std::string above = path.substr(0, slash);
      // A name part may exist as a tree node without being a component, and such a part has no
      // state to set.
      if (table->ComponentExists(above)) table->SetComponentState(above, true);
    }
  }
  // The fill clears the tree, so node pointers taken before are invalid afterwards. That is why
  // the feature is passed as a path and looked up again.
  FillComponentTree(tree, *table);
  tree.fullExpand();
  // The refilled tree selects the node ticked again, where the user is.
  if (platform::forms::TreeNode* node = treeNodeAtPath(tree, path)) tree.setSelected(node);
  page.RefreshFeatureInfoLabels();
  // Comes last, so the rules see the new states, selection and labels.
  ApplyDialogRules(page);
}

void setFeatureState(ComponentTable& table, const std::string& path, bool selected) {
  // The feature and every feature below it, as the feature menu's "with
  // sub-components" items do; locked ones keep their state.
  const TextList& names = table.globals().componentNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names.at(i);
    // For "A\B" this takes "A\B" and "A\B\C" but not "A\BC", whose next character is no backslash.
    // The length test keeps that index in range.
    bool below = platform::text::equalsNoCase(name, path) ||
                 (name.size() > path.size() && name[path.size()] == '\\' &&
                  platform::text::equalsNoCase(name.substr(0, path.size()), path));
    if (below && !table.IsComponentLockedInTree(name)) table.SetComponentState(name, selected);
  }
}

}  // namespace setup::wizard
