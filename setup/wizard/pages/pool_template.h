#pragma once
// `TPoolTemplate`: the page host. One per wizard page: it is made from the
// page file (page_loader.h puts the file's components on it), owns the
// page's rules, and supplies the behaviour the file cannot hold: the
// published methods its events bind to by name, the form events, the window
// behaviour of a page in the headless model, the page timer, and property
// access by component and property name as text.
//
// Window behaviour in the headless model: every page has its own taskbar
// button; its system menu has Close greyed and the product information item;
// a user's close is refused while the page is shown (the runtime allows it
// once it has hidden the page); the window cannot be resized; the glass
// margins answer a hit test as the caption, so they drag the window.
//
// Main thread only. The dialog runtime owns and frees pages.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/class_registry.h"
#include "platform/forms/desktop.h"
#include "platform/loop/event_loop.h"
#include "platform/winpath/file_system.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/wizard/pages/html_pages.h"
#include "setup/wizard/pages/page_classes.h"
#include "setup/wizard/pages/page_loader.h"
#include "setup/wizard/pages/page_rules.h"

namespace setup {
class ComponentTable;
class ProgramStarter;
}  // namespace setup

namespace setup::wizard {

/// The preparing flag: set while a page is prepared or released and while
/// its bound controls are refreshed; the handlers that check it do nothing
/// then. Process-wide, main thread only.
bool& PagePreparing();

/// How deep value events may fire one another (a handler whose value fires
/// a further event); deeper ones are dropped, so nothing recurses without
/// end. The same bound as the page rules' passes.
inline constexpr int kMaxEventDepth = kMaxRulePasses;

/// The refresh of HTML viewers (one for the whole program): the file the
/// refresh loads, the viewer's file when it was scheduled (also the index
/// page a Tag-1 viewer shows next), and the viewer.
struct MetaRefreshState {
  std::string RefreshTarget;
  std::string RefreshingFile;
  const Control* RefreshViewer = nullptr;
};
MetaRefreshState& metaRefreshState();

/// The target folder lies inside the folder at a folder boundary (case
/// ignored): C:\\Prog does not hold C:\\Program Files.
bool targetLiesInFolder(const std::string& target, const std::string& folder);

/// What a page asks of the dialog runtime that owns it.
class PageOwner {
 public:
  virtual ~PageOwner() = default;
  /// The hidden main form shows its tray icon.
  virtual bool trayIconVisible() const = 0;
  /// Restores the setup from the tray (shows the deferred page).
  virtual void restoreFromTray() = 0;
  /// A page was minimised while the tray icon shows.
  virtual void setMinimisedToTray() = 0;
  virtual PageWindow currentPageWindow() const = 0;
  /// The page timer's progress pump (only while automatic progress runs).
  virtual void pumpProgress() = 0;
  /// The screen's logical pixels per inch.
  virtual int screenDpi() const = 0;
  /// Pops up the hidden main form's feature menu for the node at the screen
  /// point (x, y); the menu's choice refreshes the page's feature texts
  /// through `refreshFeatureInfo`. False when there is no menu.
  virtual bool popupFeatureMenu(platform::forms::TreeView& tree, platform::forms::TreeNode& node,
                                int x, int y, std::function<void()> refreshFeatureInfo) = 0;
  /// The taskbar button's progress paused (a question or a browser is up)
  /// or going on again.
  virtual void pauseTaskbarProgress(bool pause) = 0;
};

/// What every page stands on; all must outlive the pages.
struct PageServices {
  ClassRegistry& registry;
  platform::forms::Desktop& desktop;
  platform::winpath::FileSystem& files;
  WizardScript& script;
  PageOwner& owner;
  TraceSink trace;
  /// The component table of the feature pages; null without one.
  ComponentTable* components = nullptr;
  /// Where program links start their programs; null: they start nothing.
  ProgramStarter* programs = nullptr;
  /// How the pages' text is measured; null: the fixed cell.
  const TextMetrics* metrics = nullptr;
};

/// Commands of the system menu.
enum SystemCommand : int {
  kScSize = 61440,
  kScMove = 61456,
  kScMinimize = 61472,
  kScMaximize = 61488,
  kScClose = 61536,
  kScRestore = 61728,
  kScAbout = 1025,  // the product information item of every page
};

/// Answers of a hit test.
enum HitTest : int { kHtClient = 1, kHtCaption = 2 };

/// The most bytes a page file may hold (pictures included); a larger one is
/// refused rather than read.
inline constexpr std::size_t kMaxPageFileBytes = 16 * 1024 * 1024;
/// The most bytes a page's rules file may hold.
inline constexpr std::size_t kMaxRulesFileBytes = 1024 * 1024;

/// The bytes of a page or rules file, never more than `limit` read (a file
/// that never ends, such as a device, is refused as too large): nothing when
/// it does not exist, WizardError("Cannot open file ...") when it cannot be
/// read or holds more than `limit` bytes.
std::optional<std::string> readPageFileBytes(platform::winpath::FileSystem& files,
                                             const std::string& path, std::size_t limit);

/// Published methods of the page host, the only handlers a page file can bind.
const std::vector<std::string>& publishedMethodNames();

class TPoolTemplate : public PageForm, public RulePage {
 public:
  /// `TPoolTemplate.Create`: the page of a page file (Windows path). Throws
  /// WizardError when the file cannot be read or is no page file.
  TPoolTemplate(PageServices& services, const std::string& pageFile);
  ~TPoolTemplate() override;

  // ---- Fields ----

  /// `WindowIsActive`: the page window is the active window.
  bool WindowIsActive = false;
  /// `SeparatorShape`: the line under the glass top margin (page look).
  Control* SeparatorShape = nullptr;
  /// `MarginsScaled`: the glass margins were scaled by the screen's DPI.
  bool MarginsScaled = false;
  /// The page refuses every resize request even with a sizeable border
  /// (the glass setup of a page without composition).
  bool ResizeRefused = false;
  /// The flags given to SetWindowThemeAttribute for the frame (3: no
  /// caption text, no caption icon); 0 until FormShow sets them.
  int NonClientThemeFlags = 0;
  /// `CloseAllowed`: the runtime has hidden the page; a close is granted.
  bool CloseAllowed = false;
  /// `ResultCode`: -1 while undecided, else a PageResult.
  int ResultCode = -1;
  /// `ClickedName`: Name of the control whose custom action ended the page.
  std::string ClickedName;
  /// `SelectedFeature`: the feature last selected on the page ("a\b").
  std::string SelectedFeature;
  // `Rules` and the read-to-end hooks: RulePage (page_rules.h).

  /// The page file's name without its folder (also the page's Hint).
  const std::string& pageFileName() const override { return hint(); }
  const TextMetrics& textMetrics() const override {
    return services_.metrics ? *services_.metrics : defaultTextMetrics();
  }
  PageServices& services() const { return services_; }

  // ---- What the rules reach (RulePage) ----
  const std::vector<Control*>& ruleComponents() const override { return controls(); }
  void traceRule(const std::string& line) override;
  bool hasComponentProperty(std::string_view component, std::string_view property) const override;
  std::string componentPropertyText(std::string_view component,
                                    std::string_view property) const override;
  void setComponentPropertyText(std::string_view component, std::string_view property,
                                const std::string& value) override;

  // ---- Window behaviour ----

  /// `RecreateDialogWindow`: fresh creation parameters and system menu.
  void RecreateDialogWindow();
  int windowRecreations() const { return recreations_; }
  /// Every page has a taskbar button of its own (WS_EX_APPWINDOW).
  bool hasTaskbarButton() const { return true; }
  struct MenuItem {
    int command;
    std::string text;  // "-" for a separator
    bool grayed;
  };
  const std::vector<MenuItem>& systemMenu() const { return systemMenu_; }
  /// `WMSysCommand`: a command of the system menu.
  void sysCommand(int command, int shift = 0);
  /// `WMNCHitTest` for a point of the client area.
  int hitTest(int x, int y) const;
  /// `WMActivate`.
  void activated(bool active);
  /// The user closes the window (close box, taskbar menu, Alt+F4): asks
  /// `FormCloseQuery`; a granted close hides the page. False when refused.
  bool userClose();
  /// The page timers.
  platform::loop::Timer& Timer1() { return *timer1_; }
  platform::loop::Timer& MetaTimer() { return *metaTimer_; }

  /// Binds the control's OnClick to the published method `method` and
  /// remembers which one it was.
  void bindClick(Control& control, const std::string& method);
  /// The published method last bound by bindClick; "" for none.
  std::string boundClickMethod(const Control& control) const;

  // ---- Form events ----
  void FormCreate();
  void FormShow();
  void FormPaint() {}
  void FormCloseQuery(bool& canClose);
  void FormCanResize(int& newWidth, int& newHeight, bool& resize);
  void FormDestroy() {}
  void FormMouseDown(int button, int shift, int x, int y);
  void Timer1Timer();

  /// Scales the four glass margins (bottom, top, left, right) by the
  /// screen's DPI, once per page: the first of FormShow and the glass
  /// setup does it (`MarginsScaled`).
  void scaleGlassMargins();
  /// A glass margin ("GlassFrame.Top" ...) as a number.
  int glassMargin(const char* side) const;

  /// The published method of that name as an event handler; empty when
  /// the page host has none.
  platform::forms::EventHandler handlerFor(std::string_view method) {
    return resolveMethod(method);
  }

  // ---- Control events and Tag actions ----

  /// `RefreshFeatureInfoLabels`: the static texts and glow labels that
  /// show the selected feature's description and sizes, by Tag.
  void RefreshFeatureInfoLabels();
  /// `RefreshBoundControls`: the Tag-100 controls read their variables
  /// again (their change events are ignored meanwhile).
  void RefreshBoundControls();
  /// `SetTargetFolderFromBrowse`: the chosen folder into the Tag-2 edits.
  void SetTargetFolderFromBrowse(const std::string& folder);
  /// `SetCustomDirectoryEditText`: the chosen folder into the variable
  /// named after the control.
  void SetCustomDirectoryEditText(const std::string& folder, const std::string& controlName);

  // ---- The feature tree's menu ----

  /// `TreeView1MouseUp`: a release over the icon of the selected node of a
  /// component that is not locked pops up the feature menu there.
  void TreeView1MouseUp(Control& tree, int button, int shift, int x, int y);
  /// `TreeView1KeyUp`: the context-menu key does the same at the lower
  /// right corner of the selected node's text.
  void TreeView1KeyUp(Control& tree, int key, int shift);
  /// `PTShellList1Change`: an item's state changed (`itemStateChanged`)
  /// with an item selected whose path (`SelectedPath`) is no folder.
  void PTShellList1Change(Control& list, bool itemStateChanged);

  // ---- HTML viewers ----

  /// What the viewer shows (an empty document for a viewer never loaded).
  HtmlDocument& viewerDocument(const Control& viewer) { return viewers_[&viewer]; }
  /// Loads a file (Windows path) into the viewer; false when it cannot be
  /// read. A refresh in the document reaches `htmlLite1MetaRefresh` while
  /// the viewer's handlers are attached.
  bool LoadViewerFile(Control& viewer, const std::string& path);
  /// Shows source text in the viewer (no file).
  void LoadViewerSource(Control& viewer, const std::string& source);
  /// The viewer's handlers are attached (page preparation) or not.
  void setViewerHandlers(Control& viewer, bool attached) { viewerHandlers_[&viewer] = attached; }
  /// `htmlLite1HotSpotClick`: returns `handled`.
  bool htmlLite1HotSpotClick(Control& viewer, const std::string& link);
  /// `htmlLite1MetaRefresh`.
  void htmlLite1MetaRefresh(Control& viewer, int delaySeconds, const std::string& url);
  void MetaTimerTimer();
  /// The links the user's clicks handed on (sounds, programs, mail and
  /// web addresses), in order; programs are started through
  /// `PageServices::programs`, the others are never opened.
  const std::vector<LinkAction>& linkActions() const { return linkActions_; }
  /// The support folder with a trailing backslash (refresh targets).
  void setSupportFolder(const std::string& folder) { supportFolder_ = folder; }

  /// `ShownTargetDir` and `TargetDirTail`, set by FormShow.
  static const std::string& ShownTargetDir();
  static const std::string& TargetDirTail();

 private:
  platform::forms::EventHandler resolveMethod(std::string_view name);
  /// A document's title; empty, with a trace line naming the library, when
  /// the HTML library cannot be loaded.
  std::string viewerTitle(std::string_view source);
  /// The click handlers: the action of the sender's Tag.
  void tagAction(Control& sender);
  void choiceClicked(Control& sender, const char* handler);
  /// The value events; false when `method` is none of them.
  platform::forms::EventHandler valueEvent(std::string_view method);
  void storeValue(Control& sender, const std::string& value, std::string_view handler);
  void browseForFolder(Control& sender, bool customDirectory);
  void autoAdvance(Control& edit);
  void folderPicked(Control& sender, const std::string& value, std::string_view handler);
  void popupFeatureMenuAt(PageTreeView& tree, platform::forms::TreeNode& node, int x, int y);
  void resetSystemMenu();
  bool glassEnabled() const;
  bool outsideGlassInner(int x, int y) const;

  PageServices& services_;
  std::unique_ptr<platform::loop::Timer> timer1_;
  std::unique_ptr<platform::loop::Timer> metaTimer_;
  std::vector<MenuItem> systemMenu_;
  int recreations_ = 0;
  std::map<const Control*, std::string> boundClicks_;
  int eventDepth_ = 0;
  std::map<const Control*, HtmlDocument> viewers_;
  std::map<const Control*, bool> viewerHandlers_;
  std::vector<LinkAction> linkActions_;
  std::string supportFolder_;
};

/// `GetComponentPropertyText`: a published property of a component the
/// page owns, as text; "" when the component or property is not found. An
/// error of the property's reader passes to the caller.
std::string GetComponentPropertyText(const TPoolTemplate& page, std::string_view component,
                                     std::string_view property);
/// `SetComponentPropertyText`: sets it from text when the text differs
/// (case counts) from its current one; nothing when not found.
/// PropertyError when the property refuses the value.
void SetComponentPropertyText(TPoolTemplate& page, std::string_view component,
                              std::string_view property, const std::string& value);

}  // namespace setup::wizard
