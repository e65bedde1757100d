/*
 * Builds a wizard page in two loads, first a built-in frame and then the page file, and answers
 * the events of both. Event names in either stream pass through resolveMethod, which turns them
 * into handlers on the page. A click ends in tagAction, which leaves its decision in ResultCode
 * and applies the page's rules again. Each showing works out the target folder anew and keeps it
 * in two strings shared by all pages. A user's close passes through userClose and FormCloseQuery,
 * and hides the page only once CloseAllowed is set.
 */
#include "setup/wizard/pages/pool_template.h"

#include <cfenv>
#include <cmath>
#include <map>

#include "platform/forms/prompter.h"
#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "setup/variables/runtime_messages.h"
#include "setup/wizard/pages/aero_png_controls.h"
#include "setup/wizard/pages/glass_controls.h"
#include "setup/wizard/pages/page_font.h"
#include "setup/wizard/pages/page_look.h"
#include "setup/wizard/pages/page_rules.h"

namespace setup::wizard {

using platform::forms::EventArgs;
using platform::forms::EventHandler;
using platform::forms::PropertyKind;

namespace {

constexpr int kPageTimerMs = 1000;
/// SetWindowThemeAttribute's WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON.
constexpr int kNoCaptionTextNorIcon = 3;
constexpr const char* kCancelQuestion = "Are you sure you want to cancel?";
constexpr const char* kCancelContext = "ShowDesign";

/// Set by the page shown last; read by the folder actions of the page events.
std::string& shownTargetDir() {
  static std::string dir;
  return dir;
}
// The part of the target folder below its deepest existing folder. For C:\Apps\Acme\Bin with only
// C:\Apps present it is Acme\Bin.
std::string& targetDirTail() {
  static std::string tail;
  return tail;
}

/// The host's own classes: the page's frame and its two components.
void ensureHostClasses(ClassRegistry& registry) {
  // TPoolTemplate is derived from TForm, so the page classes must be registered first. Both
  // lookups make repeated calls harmless, which matters because the constructor and FormCreate
  // each call this for every page.
  if (!registry.find("TForm")) registerPageClasses(registry);
  if (registry.find("TPoolTemplate")) return;
  registry.define("TPoolTemplate", "TForm");
  // A component without a visible side still needs a control to carry its name and properties, so
  // a hidden widget stands for it.
  auto nonVisual = [](Form& form, const std::string& name) -> Control& {
    Control& made = form.add<PageWidget>(name);
    made.setVisible(false);
    return made;
  };
  registry.define("TRFDesigner", "TComponent")
      .stored("ClearBeforeLoad", PropertyKind::Boolean, "True")
      .stored("ShowNonVisual", PropertyKind::Boolean, "True")
      .factory(nonVisual);
  registry.define("TShellResources", "TComponent").factory(nonVisual);
}

/// The name part of a Windows or host path.
std::string fileNameOf(const std::string& path) {
  // A colon is no separator here, unlike in pageFolderOf: "Q:Welcome.dfm" comes back whole, and a
  // path ending in a separator gives an empty name.
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
/// The folder part with its last separator, a drive's colon counting as one
/// ("Q:" gives "Q:").
std::string pageFolderOf(const std::string& path) {
  // "Q:\Pages\Welcome.dfm" gives "Q:\Pages\". A bare file name gives an empty string, on which
  // FolderScope leaves the current folder as it is.
  std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// Restores the current folder however the construction ends.
class FolderScope {
 public:
  // The old folder is read before anything changes, even when there is no folder to switch to, so
  // the destructor has a folder to return to.
  FolderScope(platform::winpath::FileSystem& files, const std::string& folder)
      : files_(files), saved_(files.currentDirectory()) {
    if (folder.empty()) return;
    try {
      files_.setCurrentDirectory(folder);
    } catch (const std::exception&) {
      // The read that follows reports the missing folder.
    }
  }
  // An exception leaving a destructor would end the program, so a failed return to the old folder
  // is dropped.
  ~FolderScope() {
    try {
      files_.setCurrentDirectory(saved_);
    } catch (const std::exception&) {
    }
  }
  FolderScope(const FolderScope&) = delete;
  FolderScope& operator=(const FolderScope&) = delete;

 private:
  platform::winpath::FileSystem& files_;
  std::string saved_;
};

/// The taskbar button's progress paused while a question or a browser is
/// up, however it ends.
class TaskbarPause {
 public:
  // Copying is deleted because a copy would let the progress go on at its own end, while the first
  // object still means it to be paused.
  explicit TaskbarPause(PageOwner& owner) : owner_(owner) { owner_.pauseTaskbarProgress(true); }
  ~TaskbarPause() { owner_.pauseTaskbarProgress(false); }
  TaskbarPause(const TaskbarPause&) = delete;
  TaskbarPause& operator=(const TaskbarPause&) = delete;

 private:
  PageOwner& owner_;
};

/// Rounds to the nearest integer, halves to even.
int roundHalfEven(double value) {
  // nearbyint follows the thread's current rounding mode, so that mode is set for the one call and
  // then put back. 4.5 gives 4 and 7.5 gives 8, where std::round would give 5 for the first.
  int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<int>(rounded);
}

}  // namespace

// A name listed here without a branch of its own in resolveMethod still binds: its handler then
// only applies the page's rules. The order of the names has no effect on what they resolve to.
const std::vector<std::string>& publishedMethodNames() {
  static const std::vector<std::string> names = {"FormCreate",
                                                 "FormShow",
                                                 "FormPaint",
                                                 "FormCloseQuery",
                                                 "FormCanResize",
                                                 "FormDestroy",
                                                 "FormMouseDown",
                                                 "Timer1Timer",
                                                 "Button1Click",
                                                 "BitBtn1Click",
                                                 "SpeedButton1Click",
                                                 "RzBmpButton1Click",
                                                 "AeroButton1Click",
                                                 "AeroBackButton1Click",
                                                 "AeroPngButton1Click",
                                                 "Label1Click",
                                                 "GlowLabel1Click",
                                                 "Image1Click",
                                                 "Shape1MouseUp",
                                                 "Edit1Change",
                                                 "MaskEdit1Change",
                                                 "MaskEdit1KeyUp",
                                                 "Memo1Change",
                                                 "RichEdit1Change",
                                                 "CheckBox1Click",
                                                 "RadioButton1Click",
                                                 "ListBox1Click",
                                                 "ComboBox1Click",
                                                 "ComboBox1Change",
                                                 "TrackBar1Change",
                                                 "CheckListBox1Click",
                                                 "CheckListBox1ClickCheck",
                                                 "TreeView1Change",
                                                 "TreeView1MouseUp",
                                                 "TreeView1KeyUp",
                                                 "FileListBox1Change",
                                                 "DirectoryListBox1Change",
                                                 "DriveComboBox1Change",
                                                 "PTShellTree1Change",
                                                 "PTShellList1Change",
                                                 "PTShellList1FolderChanged",
                                                 "PTShellCombo1Change",
                                                 "htmlLite1HotSpotClick",
                                                 "htmlLite1MetaRefresh",
                                                 "MetaTimerTimer"};
  return names;
}

// ---- Creation ----

TPoolTemplate::TPoolTemplate(PageServices& services, const std::string& pageFile)
    : PageForm(services.desktop, ""), services_(services) {
  // The host classes must be defined before the lookup on the next line can find TPoolTemplate.
  ensureHostClasses(services.registry);
  setPublishedClass(services.registry.find("TPoolTemplate"));
  // Both loads below use this context, so an event name in the frame and one in the page file
  // resolve to methods of this same object.
  PageLoadContext context{services.registry,
                          [this](std::string_view name) { return resolveMethod(name); },
                          services.trace};
  {
    // Held to the end of the block, so the page's folder is current while the frame is loaded, the
    // file is read and its controls are set up. A throw from any of these also brings the old
    // folder back.
    FolderScope folder(services.files, pageFolderOf(pageFile));
    // The frame every page file is loaded into.
    StreamComponent frame;
    frame.className = "TPoolTemplate";
    auto ident = [](const char* text) {
      StreamValue v;
      v.type = ValueType::Ident;
      v.text = text;
      return v;
    };
    auto integer = [](int n) {
      StreamValue v;
      v.type = ValueType::Int32;
      v.integer = n;
      return v;
    };
    StreamValue caption;
    caption.type = ValueType::String;
    caption.text = "PoolTemplate";
    // The six form events are bound here, by name, so they work on a page whose file mentions none
    // of them.
    frame.properties = {{"ClientWidth", integer(462)},
                        {"ClientHeight", integer(181)},
                        {"BorderStyle", ident("bsDialog")},
                        {"Caption", caption},
                        {"Position", ident("poScreenCenter")},
                        {"OnCanResize", ident("FormCanResize")},
                        {"OnCloseQuery", ident("FormCloseQuery")},
                        {"OnCreate", ident("FormCreate")},
                        {"OnDestroy", ident("FormDestroy")},
                        {"OnPaint", ident("FormPaint")},
                        {"OnShow", ident("FormShow")}};
    StreamComponent designer;
    designer.className = "TRFDesigner";
    designer.name = "Designer";
    StreamValue no;
    no.type = ValueType::False;
    designer.properties = {{"ClearBeforeLoad", no}};
    StreamComponent shellResources;
    shellResources.className = "TShellResources";
    shellResources.name = "ShellResources";
    // The children are made with the frame, so Designer already exists when its ShowNonVisual is
    // changed before the page file is loaded.
    frame.children = {designer, shellResources};
    loadPageTree(*this, frame, context);
    // The frame has just bound this to FormCreate. It runs before the page file is read, so a
    // create handler finds none of the file's controls.
    if (onCreate) onCreate();

    std::optional<std::string> bytes =
        readPageFileBytes(services.files, pageFile, kMaxPageFileBytes);
    // Only a missing file gives an empty result. An unreadable or oversized one has already thrown
    // a WizardError with its own reason.
    if (!bytes) throw WizardError("Cannot open file \"" + pageFile + "\". The file does not exist");
    try {
      // The designer does not show non-visual components on the page.
      platform::forms::setPropertyText(*find("Designer"), "ShowNonVisual", "False");
      // This load adds the file's components to those of the frame. Fonts, glass and button images
      // come after it because they work on controls that must already be there.
      loadPageTree(*this, readPageFile(*bytes), context);
      applyPageFontsAndColours(*this);
      glassControlsLoaded(*this);
      for (Control* c : controls()) {
        if (auto* back = dynamic_cast<AeroBackButton*>(c))
          back->LoadBackImages(services.owner.screenDpi());
        if (auto* button = dynamic_cast<AeroPngButton*>(c)) button->UpdateGlassBuffering();
      }
    } catch (const PageStreamError& e) {
      // The trace line gets the detail and the byte offset; the error passed on carries just the
      // message. As the constructor is left by a throw, the destructor does not run and onDestroy
      // is not called.
      if (services.trace) {
        services.trace("page file " + pageFile + ": " + e.what() + " (" + e.detail() + " at byte " +
                       std::to_string(e.offset()) + ")");
      }
      throw WizardError(e.what());
    }
  }
  // The timers are made after the load, so a refused page file leaves none behind. Both callbacks
  // hold a pointer to this page and must not outlive it.
  metaTimer_ = std::make_unique<platform::loop::Timer>(
      services.desktop.loop(), [this] { MetaTimerTimer(); }, 0, false);
  timer1_ = std::make_unique<platform::loop::Timer>(
      services.desktop.loop(), [this] { Timer1Timer(); }, kPageTimerMs, true);
  // pageFileName() returns the hint, so the page's hint must not be given another text later.
  setHint(fileNameOf(pageFile));
  HookedMemo = nullptr;
  HookedRichEdit = nullptr;
  SeparatorShape = nullptr;
  // The forms model's close box unloads a form; a page is only ever hidden.
  onQueryUnload = [this](int& cancel, platform::forms::UnloadMode mode) {
    if (mode != platform::forms::UnloadMode::FormControlMenu) return;
    cancel = 1;
    userClose();
  };
  load();
  resetSystemMenu();
}

// onDestroy runs while the timers and all members still exist. The timers are then dropped by hand
// because, in reverse declaration order, the maps and lists declared after them would go first,
// with the timers still able to call the page.
TPoolTemplate::~TPoolTemplate() {
  if (onDestroy) onDestroy();
  timer1_.reset();
  metaTimer_.reset();
}

// ---- Published methods ----

EventHandler TPoolTemplate::resolveMethod(std::string_view name) {
  // Method names are compared without regard to ASCII case, so "formshow" in a page file binds
  // FormShow.
  auto is = [&](const char* method) { return platform::text::equalsNoCaseAscii(name, method); };
  auto notify = [](std::function<void()> f) -> EventHandler {
    return [f](Control&, EventArgs&) { f(); };
  };
  if (is("FormCreate")) return notify([this] { FormCreate(); });
  if (is("FormShow")) return notify([this] { FormShow(); });
  if (is("FormPaint")) return notify([this] { FormPaint(); });
  if (is("FormDestroy")) return notify([this] { FormDestroy(); });
  if (is("Timer1Timer")) return notify([this] { Timer1Timer(); });
  if (is("FormCloseQuery")) {
    return [this](Control&, EventArgs& a) {
      // An event may come without a place for the answer. The method needs a reference all the
      // same, so it writes to a local that is thrown away.
      bool ignored = true;
      FormCloseQuery(a.allow ? *a.allow : ignored);
    };
  }
  if (is("FormCanResize")) {
    return [this](Control&, EventArgs& a) {
      bool ignored = true;
      FormCanResize(a.x, a.y, a.allow ? *a.allow : ignored);
    };
  }
  if (is("FormMouseDown")) {
    return [this](Control&, EventArgs& a) { FormMouseDown(a.button, a.shift, a.x, a.y); };
  }
  // These share one handler, as the sender's Tag and not the method name picks the action. A mouse
  // release on a shape counts as a click.
  for (const char* click :
       {"Button1Click", "BitBtn1Click", "SpeedButton1Click", "RzBmpButton1Click",
        "AeroButton1Click", "AeroBackButton1Click", "AeroPngButton1Click", "Label1Click",
        "GlowLabel1Click", "Image1Click", "Shape1MouseUp"}) {
    if (is(click)) return [this](Control& sender, EventArgs&) { tagAction(sender); };
  }
  if (is("CheckBox1Click") || is("RadioButton1Click")) {
    // The lambda keeps only the pointer, which stays valid because both names are string literals.
    const char* handler = is("CheckBox1Click") ? "CheckBox1Click" : "RadioButton1Click";
    return [this, handler](Control& sender, EventArgs&) { choiceClicked(sender, handler); };
  }
  // The loop below accepts any published name, so every handler with work of its own has to be
  // tried before it; otherwise the event would do no more than apply the rules.
  if (EventHandler handler = valueEvent(name)) return handler;
  for (const std::string& known : publishedMethodNames()) {
    // The value events of the other controls and the HTML viewer's events
    // keep the page's rules current; their own actions belong to those
    // controls' events.
    if (is(known.c_str())) return [this](Control&, EventArgs&) { ApplyDialogRules(*this); };
  }
  return nullptr;
}

void TPoolTemplate::tagAction(Control& sender) {
  // Reset before the preparing check, so even a click that is then ignored clears an earlier
  // decision.
  ResultCode = -1;
  if (PagePreparing()) return;
  switch (tagOf(sender)) {
    case 1:
      ResultCode = kPageNext;
      break;
    case 2:
      ResultCode = kPageBack;
      break;
    case 3: {
      // The pause ends with this case's block, so the progress goes on again before the rules are
      // applied.
      TaskbarPause pause(services_.owner);
      WizardScript& script = services_.script;
      // The style is the sum of the button, icon and default values. The second button of a Yes/No
      // box is No, so pressing Enter at once does not cancel.
      auto box = platform::forms::MessageBoxRequest::fromStyle(
          script.runtimeMessage(kCancelQuestion),
          static_cast<int>(platform::forms::MsgButtons::YesNo) +
              static_cast<int>(platform::forms::MsgIcon::Question) +
              static_cast<int>(platform::forms::MsgDefault::Second),
          script.wizardCaption());
      // Only Yes cancels. The button is disabled so that it cannot be clicked again, and any other
      // answer leaves ResultCode at -1, so the page stays undecided.
      if (services_.desktop.prompter().messageBox(box) == platform::forms::Answer::Yes) {
        script.SetVariable("KOLV_IsCancelled", "TRUE", kCancelContext);
        sender.setEnabled(false);
        ResultCode = kPageCancel;
      }
      break;
    }
    case 4:
    // Both tags open the folder choice and leave ResultCode at -1. Tag 6 asks for the custom
    // directory form, Tag 4 for the plain one.
    case 6: {
      TaskbarPause pause(services_.owner);
      browseForFolder(sender, tagOf(sender) == 6);
      break;
    }
    case 5:
      ResultCode = kPageCustom;
      // Set for this tag alone and not cleared by other clicks, so it has meaning only together
      // with kPageCustom.
      ClickedName = sender.name();
      break;
    default:
      break;
  }
  ApplyDialogRules(*this);
}

void TPoolTemplate::choiceClicked(Control& sender, const char* handler) {
  WizardScript& script = services_.script;
  // The control's hint names the variable: a checked control with the hint InstallDocs sets
  // INSTALLDOCS to TRUE. A control without a hint stores nothing.
  auto store = [&](Control& c, bool checked) {
    if (!c.hint().empty())
      script.DefineVariable(platform::text::upper(c.hint()), checked ? "TRUE" : "FALSE", handler);
  };
  if (auto* box = dynamic_cast<PageCheckBox*>(&sender)) {
    store(*box, box->isChecked());
  } else {
    // Choosing one radio button also clears others, so the state of each TRzRadioButton on the
    // page is written and not just the sender's. Otherwise the variable of the button left behind
    // would stay TRUE.
    for (Control* c : controls()) {
      if (auto* radio = dynamic_cast<PageRadioButton*>(c);
          radio && isPageClass(*radio, "TRzRadioButton")) {
        store(*radio, radio->value());
      }
    }
  }
  ApplyDialogRules(*this);
}

void TPoolTemplate::bindClick(Control& control, const std::string& method) {
  // The name is remembered only when the binding succeeds, and a later successful binding replaces
  // it, so boundClickMethod reports what is in force.
  if (platform::forms::bindEvent(control, "OnClick", resolveMethod(method)))
    boundClicks_[&control] = method;
}

std::string TPoolTemplate::boundClickMethod(const Control& control) const {
  auto found = boundClicks_.find(&control);
  return found == boundClicks_.end() ? std::string() : found->second;
}

// ---- Form events ----

void TPoolTemplate::FormCreate() {
  MarginsScaled = false;
  ensureHostClasses(services_.registry);
}

void TPoolTemplate::FormShow() {
  resetSystemMenu();
  WizardScript& script = services_.script;
  std::string& shown = shownTargetDir();
  // Without a TARGETDIR the shared string is emptied, so a folder from an earlier page does not
  // linger; the loop is then skipped and the tail cleared.
  shown = script.VariableDefined("TARGETDIR")
              ? script.NormalizePath(script.GetVariable("TARGETDIR"))
              : "";
  std::string f = shown;
  // Climbs from the target to the nearest existing folder. The last backslash is removed first,
  // since pageFolderOf would otherwise return the same folder again. On a missing drive, "Q:\"
  // becomes "Q:" and then "Q:\" again; the equality check ends the loop there.
  while (!f.empty() && !services_.files.isDirectory(f)) {
    std::string parent = f;
    if (parent.back() == '\\') parent.pop_back();
    parent = pageFolderOf(parent);
    if (!parent.empty() && parent.back() != '\\') parent += '\\';
    if (parent == f) break;
    f = parent;
  }
  std::string& tail = targetDirTail();
  if (f.empty()) {
    tail.clear();
  } else {
    // One more character is skipped when the folder found has no trailing backslash. When the
    // whole target exists, n therefore passes its end and the tail is empty; for "C:\Apps\" in
    // "C:\Apps\Acme", n is 8 and the tail is "Acme".
    std::size_t n = f.size() + (f.back() == '\\' ? 0 : 1);
    tail = n < shown.size() ? shown.substr(n) : "";
  }
  // Scaled before the margin test below, so that test and later hit tests read the same scaled
  // numbers.
  scaleGlassMargins();
  bool sheet = platform::forms::propertyText(*this, "GlassFrame.SheetOfGlass") == "True";
  if (glassEnabled() && (glassMargin("GlassFrame.Top") > 0 || sheet) &&
      platform::machine::osFacts().visualThemes) {
    NonClientThemeFlags = kNoCaptionTextNorIcon;
  }
  for (Control* c : controls()) {
    auto* edit = dynamic_cast<PageEdit*>(c);
    if (!edit || !isPageClass(*edit, "TEdit")) continue;
    int tag = tagOf(*edit);
    // A Tag-100 edit qualifies only if its hint is the name of another component found on the
    // page. The hint is checked for being empty before it is looked up.
    if (tag == 2 || (tag == 100 && !edit->hint().empty() && find(edit->hint()))) {
      EnableFolderAutoComplete(*edit);
    }
  }
  platform::forms::setPropertyText(*this, "DoubleBuffered",
                                   IsGlassActive(*this, false) ? "True" : "False");
}

void TPoolTemplate::scaleGlassMargins() {
  // Scaling multiplies the stored margin in place, so a second run would scale it twice: 20 at 144
  // DPI becomes 30, and would then become 45.
  if (MarginsScaled) return;
  MarginsScaled = true;
  int dpi = services_.owner.screenDpi();
  for (const char* side :
       {"GlassFrame.Bottom", "GlassFrame.Top", "GlassFrame.Left", "GlassFrame.Right"}) {
    // 96 DPI leaves a margin unchanged. At 120 DPI a margin of 15 gives 18.75, stored as 19; at
    // 144 DPI a margin of 3 gives 4.5, stored as 4.
    int scaled = roundHalfEven(static_cast<double>(glassMargin(side)) * dpi / 96.0);
    platform::forms::setPropertyText(*this, side, std::to_string(scaled));
  }
}

void TPoolTemplate::FormCloseQuery(bool& canClose) {
  // The incoming value is ignored. A refused close instead brings the setup back into view: from
  // the tray if its icon shows, otherwise by restoring the current page, if its window handle
  // still finds a form.
  canClose = CloseAllowed;
  if (canClose) return;
  PageOwner& owner = services_.owner;
  if (owner.trayIconVisible()) {
    owner.restoreFromTray();
    return;
  }
  if (Form* current = services_.desktop.formByHandle(owner.currentPageWindow())) {
    current->setWindowState(platform::forms::WindowState::Normal);
    current->show();
  }
}

void TPoolTemplate::FormCanResize(int&, int&, bool& resize) {
  // Resizing is off whatever the border; ResizeRefused says the same of a
  // page that the glass setup made sizeable.
  resize = false;
}

void TPoolTemplate::FormMouseDown(int, int, int x, int y) {
  // A press on the glass margins starts a window drag; the headless model
  // has nothing to drag.
  (void)x;
  (void)y;
}

void TPoolTemplate::Timer1Timer() {
  // Off while the progress is pumped, so a tick falling due meanwhile cannot enter this method
  // again.
  timer1_->setEnabled(false);
  if (services_.script.automaticProgress()) services_.owner.pumpProgress();
  timer1_->setEnabled(true);
}

// The reference is to the shared string, so its text changes when the next page is shown; copy it
// to keep a value.
const std::string& TPoolTemplate::ShownTargetDir() {
  return shownTargetDir();
}
const std::string& TPoolTemplate::TargetDirTail() {
  return targetDirTail();
}

// ---- Window behaviour ----

void TPoolTemplate::RecreateDialogWindow() {
  // There is no native window to rebuild in the headless model. The count lets windowRecreations()
  // show that it was asked for.
  ++recreations_;
  resetSystemMenu();
}

void TPoolTemplate::resetSystemMenu() {
  // The last field greys an entry. Separators carry command 0, which sysCommand does not act on.
  systemMenu_ = {
      {kScRestore, "&Restore", false},
      {kScMove, "&Move", false},
      {kScSize, "&Size", false},
      {kScMinimize, "Mi&nimize", false},
      {kScMaximize, "Ma&ximize", false},
      {0, "-", false},
      {kScClose, "&Close\tAlt+F4", true},
      {0, "-", false},
      {kScAbout, "About " + std::string(kMakerName) + std::string(kWizardWord) + "...", false}};
}

void TPoolTemplate::sysCommand(int command, int shift) {
  if (command == kScAbout) {
    std::string text = services_.script.wizardCaption() + "\r\n\r\nInstallation wizard.";
    services_.desktop.messageBox(text, static_cast<int>(platform::forms::MsgIcon::Information),
                                 services_.script.wizardCaption());
    (void)shift;
  } else if (command == kScMinimize) {
    setWindowState(platform::forms::WindowState::Minimized);
    if (services_.owner.trayIconVisible()) {
      // The page hidden is the one the owner calls current, which need not be this one. The owner
      // is told afterwards, so that it knows the setup was minimised to the tray.
      if (Form* current = services_.desktop.formByHandle(services_.owner.currentPageWindow()))
        current->hide();
      services_.owner.setMinimisedToTray();
    }
  } else if (command == kScRestore) {
    setWindowState(platform::forms::WindowState::Normal);
  } else if (command == kScClose) {
    // Greying the menu entry does not stop the command itself, so it takes the same path as the
    // close box and can be refused.
    userClose();
  }
}

bool TPoolTemplate::glassEnabled() const {
  return platform::forms::propertyText(*this, "GlassFrame.Enabled") == "True";
}

int TPoolTemplate::glassMargin(const char* side) const {
  return platform::forms::parseIntegerText(platform::forms::propertyText(*this, side), side);
}

bool TPoolTemplate::outsideGlassInner(int x, int y) const {
  if (platform::forms::propertyText(*this, "GlassFrame.SheetOfGlass") == "True") return true;
  int left = glassMargin("GlassFrame.Left");
  int top = glassMargin("GlassFrame.Top");
  int right = width() - glassMargin("GlassFrame.Right");
  int bottom = height() - glassMargin("GlassFrame.Bottom");
  // The inner edges belong to the inside. With a width of 400 and side margins of 10, x = 9 and x
  // = 391 are on the glass, while 10 and 390 are not.
  return x < left || x > right || y < top || y > bottom;
}

int TPoolTemplate::hitTest(int x, int y) const {
  // The right and bottom limits are exclusive. A point outside the client area is answered as
  // client too, so it never starts a drag.
  bool inClient = x >= 0 && y >= 0 && x < width() && y < height();
  if (glassEnabled() && inClient && outsideGlassInner(x, y)) return kHtCaption;
  return kHtClient;
}

void TPoolTemplate::activated(bool active) {
  WindowIsActive = active;
}

bool TPoolTemplate::userClose() {
  // Starts as true, so a page without a close handler would be hidden at once. A granted close
  // only hides the page; the object stays alive for its owner.
  bool canClose = true;
  if (onCloseQuery) onCloseQuery(canClose);
  if (canClose) hide();
  return canClose;
}

// ---- Page files ----

std::optional<std::string> readPageFileBytes(platform::winpath::FileSystem& files,
                                             const std::string& path, std::size_t limit) {
  constexpr std::size_t kChunk = 1024 * 1024;
  // Only builds the error; each caller throws it, so all refusals begin with the same words.
  auto refuse = [&](const std::string& why) {
    return WizardError("Cannot open file \"" + path + "\". " + why);
  };
  try {
    if (!files.exists(path)) return std::nullopt;
    std::unique_ptr<platform::winpath::OpenFile> file =
        files.openFile(path, platform::winpath::OpenMode::Read);
    std::string bytes;
    // Refuses a file of known size before any of it is read. A file of exactly the limit is
    // accepted.
    if (file->size() > limit)
      throw refuse("It holds more than " + std::to_string(limit) + " bytes");
    // A device reports no size: the reading itself is bounded.
    for (std::string chunk; !(chunk = file->read(kChunk)).empty();) {
      // Checked before the chunk is added, so the collected bytes never pass the limit, and an
      // endless source is given up after at most about one chunk too many. An empty chunk marks
      // the end.
      if (bytes.size() + chunk.size() > limit)
        throw refuse("It holds more than " + std::to_string(limit) + " bytes");
      bytes += chunk;
    }
    return bytes;
  } catch (const platform::winpath::FileError& e) {
    throw refuse(e.what());
  }
}

// ---- Properties by name ----

namespace {

/// The page's components in order, the first owned one of that name that
/// has the property.
Control* componentWithProperty(const TPoolTemplate& page, std::string_view component,
                               std::string_view property) {
  std::string wanted = platform::text::upper(component);
  for (Control* c : page.controls()) {
    if (platform::text::upper(c->name()) != wanted) continue;
    if (platform::forms::hasProperty(*c, property)) return c;
  }
  return nullptr;
}

}  // namespace

std::string GetComponentPropertyText(const TPoolTemplate& page, std::string_view component,
                                     std::string_view property) {
  // A missing component and an empty property both give an empty string; hasComponentProperty
  // tells the two apart.
  Control* c = componentWithProperty(page, component, property);
  return c ? platform::forms::propertyText(*c, property) : std::string();
}

void SetComponentPropertyText(TPoolTemplate& page, std::string_view component,
                              std::string_view property, const std::string& value) {
  Control* c = componentWithProperty(page, component, property);
  // An equal text is not written again, so the property's setter does not run for nothing. The
  // comparison is exact: "true" over "True" is still written.
  if (!c || platform::forms::propertyText(*c, property) == value) return;
  platform::forms::setPropertyText(*c, property, value);
}

void TPoolTemplate::traceRule(const std::string& line) {
  // The trace sink is optional, so it is tested before the call.
  if (services_.trace) services_.trace(line);
}

bool TPoolTemplate::hasComponentProperty(std::string_view component,
                                         std::string_view property) const {
  return componentWithProperty(*this, component, property) != nullptr;
}

std::string TPoolTemplate::componentPropertyText(std::string_view component,
                                                 std::string_view property) const {
  // Forwards to the free function, so rules reaching the page through RulePage and code holding a
  // TPoolTemplate find the same component.
  return GetComponentPropertyText(*this, component, property);
}

void TPoolTemplate::setComponentPropertyText(std::string_view component, std::string_view property,
                                             const std::string& value) {
  SetComponentPropertyText(*this, component, property, value);
}

}  // namespace setup::wizard
