#pragma once
// The dialog runtime: owns every wizard page of a run, keyed by the index of
// its "Display Dialog" statement, preloads them from their page and rules
// files, shows them modal or not, hides them, keeps the page window where the
// user left it from page to page, and defers showing while the setup sits in
// the tray. It is the WizardPort the interpreter calls.
//
// A modal show waits on the loop (timers and posted calls go on running,
// as the page's own events do) until the page's ResultCode is decided; when
// the desktop's modal ceiling passes first (tests: nobody clicked), it fails
// with UnansweredPrompt naming the page.
//
// Main thread only.

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "setup/interpreter/wizard_port.h"
#include "setup/wizard/pages/flash_frame.h"
#include "setup/wizard/pages/page_look.h"
#include "setup/wizard/pages/page_text_table.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup {
class ProgramStarter;
}

namespace setup::wizard {

class PageTerminal;
class TImageListPool;

/// The Windows version tests of the wizard, from the OS facts in force.
/// `IsWindowsBeforeVista`: major version below 6.
bool IsWindowsBeforeVista();
/// `IsWindowsXPOrLater`: major above 5, or above 4 with a minor other than 0.
bool IsWindowsXPOrLater();
/// `IsWindows7OrLater`: major above 6, or 6 with a minor other than 0.
bool IsWindows7OrLater();

/// Sets a feature and the features below it (path "a\\b"), except those
/// locked in the tree.
void setFeatureState(ComponentTable& table, const std::string& path, bool selected);

/// A node's path: its text and its parents' joined by "\", the top first.
std::string treePathOf(const platform::forms::TreeNode& node);

/// The node of `tree` at a path of node texts joined by "\" ("Main\Tools"),
/// case ignored; null when there is none.
platform::forms::TreeNode* treeNodeAtPath(const platform::forms::TreeView& tree,
                                          const std::string& path);

/// The user ticks or unticks the feature at `path` of a page's feature
/// tree (Tag 1), on the terminal, with the mouse or with Space: the feature
/// and those below it take the state (not the locked ones), a ticked one's
/// features above it are ticked too (the feature menu's rule), the tree is
/// filled anew and opened with the feature selected, the feature texts
/// refreshed and the page's rules run. A tree of another Tag, or no
/// component table, changes nothing.
void tickFeatureOnPage(TPoolTemplate& page, PageTreeView& tree, ComponentTable* table,
                       const std::string& path, bool ticked);

class DialogRuntime : public WizardPort, private PageOwner {
 public:
  /// Everything must outlive the runtime.
  DialogRuntime(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
                WizardScript& script, PageTextTable& texts, TraceSink trace = {});
  ~DialogRuntime() override;
  DialogRuntime(const DialogRuntime&) = delete;
  DialogRuntime& operator=(const DialogRuntime&) = delete;

  // ---- WizardPort ----
  void InitDialogRuntime(const std::string& supportFolder) override;
  PageWindow PreloadWizardDialog(const std::string& key, const std::string& pageFile) override;
  int ShowWizardDialog(const std::string& key, std::string& clickedName, bool modal) override;
  /// Preparation and release: page_preparation.h.
  void PrepareWizardDialog(const std::string& key) override;
  void ReleaseWizardDialog(const std::string& key) override;
  void HideWizardDialog(const std::string& key) override;
  void FreeDialogRuntime() override;
  std::string GetCurrentDialogKey() const override { return currentKey_; }
  PageWindow currentPageWindow() const override { return currentPageWindow_; }
  void setCurrentPageWindow(PageWindow window) override { currentPageWindow_ = window; }

  /// `FindWizardDialog`: the page of the key (ignoring case), or null.
  TPoolTemplate* FindWizardDialog(const std::string& key) const;
  /// `ShowDialogWindow`: shows and activates the page now, or makes it the
  /// deferred page while the setup sits in the tray.
  void ShowDialogWindow(TPoolTemplate& page);

  /// The support folder as given, and with one trailing backslash.
  const std::string& supportFolder() const { return supportFolder_; }
  const std::string& supportFolderWithBackslash() const { return supportFolderSlash_; }
  /// The keys in the order preloaded.
  std::vector<std::string> keys() const;
  TPoolTemplate* lastShownPage() const { return lastShown_; }
  TPoolTemplate* deferredPage() const { return deferred_; }

  // ---- Tray (the hidden main form's tray icon) ----
  bool minimisedToTray() const { return minimisedToTray_; }
  void setTrayIconVisible(bool visible) { trayIconVisible_ = visible; }
  /// The page went into the tray: pages wait for the restore.
  void minimiseToTray() { minimisedToTray_ = true; }
  platform::forms::Desktop& desktop() { return desktop_; }
  /// `RestoreFromTray`: clears the minimised-to-tray flag and shows the
  /// deferred page.
  void restoreFromTray() override;

  /// Where pages are answered while no page is drawn (page_terminal.h):
  /// each modal page is written to `out` and answered from `in`, a line at
  /// a time; a page shown without waiting is written too. `convert` turns
  /// code-page text into the terminal's and back. Without a terminal a
  /// modal page waits on the loop.
  using TerminalText = std::function<std::string(const std::string&)>;
  void setTerminal(std::istream* in, std::ostream* out, TerminalText toTerminal,
                   TerminalText fromTerminal);

  /// Pauses the taskbar button's progress while a page asks a question or
  /// browses (true), and ends the pause (false).
  void setTaskbarPause(std::function<void(bool)> pause) { taskbarPause_ = std::move(pause); }

  /// Told of every page shown (the hidden main form's thumbnail button).
  void setPageShown(std::function<void()> shown) { pageShown_ = std::move(shown); }

  /// The page timers' pump while automatic progress runs (the progress
  /// pump sets it).
  void setProgressPump(std::function<void()> pump) { progressPump_ = std::move(pump); }
  /// The screen's logical pixels per inch (by default the OS facts'
  /// ScreenDpi when the runtime is made).
  void setScreenDpi(int dpi) { screenDpi_ = dpi; }
  /// How page texts are measured (by default a fixed 6 x 13 cell); must
  /// outlive the runtime.
  void setTextMetrics(const TextMetrics& metrics) {
    metrics_ = &metrics;
    services_.metrics = &metrics;
  }

  /// A line into the run's trace (nothing without one; a failing trace is
  /// ignored).
  void trace(const std::string& line) const;

  ClassRegistry& registry() { return registry_; }
  /// The component table the feature pages show; must outlive the runtime.
  void setComponentTable(ComponentTable* table) { services_.components = table; }
  PageTextTable& texts() { return texts_; }

  /// The movie frames' Flash control (this machine's stand-in) and their
  /// operations.
  StandInFlashHost& flashHost() { return flashHost_; }
  FlashMovies& flashMovies() { return flashMovies_; }

  /// Where the pages' program links start their programs (null: a link to
  /// a program starts nothing); must outlive the runtime.
  void setProgramStarter(ProgramStarter* programs) { services_.programs = programs; }
  /// The hidden main form whose feature menu the feature trees pop up
  /// (null: no menu); must outlive the runtime.
  void setImageListPool(TImageListPool* pool) { imageListPool_ = pool; }
  TImageListPool* imageListPool() const { return imageListPool_; }

 private:
  // ---- PageOwner ----
  bool trayIconVisible() const override { return trayIconVisible_; }
  void setMinimisedToTray() override { minimisedToTray_ = true; }
  void pumpProgress() override;
  int screenDpi() const override { return screenDpi_; }
  bool popupFeatureMenu(platform::forms::TreeView& tree, platform::forms::TreeNode& node, int x,
                        int y, std::function<void()> refreshFeatureInfo) override;
  void pauseTaskbarProgress(bool pause) override {
    if (taskbarPause_) taskbarPause_(pause);
  }

  struct Entry {
    std::string key;  // upper-cased
    std::unique_ptr<TPoolTemplate> page;
  };
  Entry* entryOf(const std::string& key);
  void showStep(TPoolTemplate& page);
  void hidePage(TPoolTemplate& page);
  void rememberPlace(const TPoolTemplate& page);
  void markNotCancelled();
  void processPendingMessages();

  platform::forms::Desktop& desktop_;
  platform::winpath::FileSystem& files_;
  WizardScript& script_;
  PageTextTable& texts_;
  TraceSink trace_;
  ClassRegistry registry_;
  PageServices services_;

  std::vector<Entry> pages_;
  std::string supportFolder_;
  std::string supportFolderSlash_;
  std::string currentKey_;
  PageWindow currentPageWindow_ = 0;
  TPoolTemplate* lastShown_ = nullptr;
  PageWindow lastShownWindow_ = 0;
  PageWindow lastReleasedWindow_ = 0;
  int rememberedLeft_ = 0;
  int rememberedTop_ = 0;
  int rememberedWidth_ = 0;
  int rememberedHeight_ = 0;
  bool recentre_ = true;
  bool minimisedToTray_ = false;
  bool trayIconVisible_ = false;
  TPoolTemplate* deferred_ = nullptr;
  std::function<void()> progressPump_;
  std::function<void()> pageShown_;
  std::function<void(bool)> taskbarPause_;
  int screenDpi_ = 96;
  FixedCellMetrics defaultMetrics_{6, 13};
  const TextMetrics* metrics_ = &defaultMetrics_;
  StandInFlashHost flashHost_;
  FlashMovies flashMovies_;
  TImageListPool* imageListPool_ = nullptr;
  std::unique_ptr<PageTerminal> terminal_;
};

}  // namespace setup::wizard
