/*
 * Fits a page to the machine and the script: character set, double buffering, glass frame,
 * separator line and memo scroll bars. A table of control classes says which of the first two a
 * control takes. ApplyPageLook runs that table over all controls and ends with ApplyPageOwnLook;
 * ApplyLookColumns applies the row of one class to a single control, for a caller that does its
 * own walk. The page's own look comes last, so that memos are measured after the fonts have been
 * changed. The page remembers its separator, which keeps a second pass from adding another.
 */
#include "setup/wizard/pages/page_look.h"

#include <cmath>

#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "setup/wizard/pages/glass_controls.h"
#include "setup/wizard/pages/page_text_table.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup::wizard {

namespace {

constexpr std::string_view kCharsetVariable = "CHARSET_OVERRIDE";
// GetAverageCharSize divides by the length of this string, so the sample and the divisor change
// together.
constexpr std::string_view kAverageCharSample =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
/// A system scroll bar's breadth and a single border's, in pixels.
constexpr int kScrollBarBreadth = 17;
constexpr int kSingleBorder = 2;
// Pixels added to both width and height when SetupPageGlass replaces a bsSingle border.
constexpr int kUnresizableGrowth = 10;

bool lookComposition() {
  return platform::machine::osFacts().desktopComposition;
}
bool lookThemes() {
  return platform::machine::osFacts().visualThemes;
}
bool lookBeforeVista() {
  return platform::machine::osFacts().majorVersion < 6;
}

/// What the look does to one kind of control: set its font's character
/// set (Cs), make it double-buffered on glass (Db). A row matches its class
/// and the classes derived from it; `except` is a derived class the row
/// leaves out.
struct LookRow {
  const char* className;
  bool charset;
  bool doubleBuffer;
  // Null when the row leaves out no derived class.
  const char* except;
};

// A control may match several rows, and each one is applied in this order, so for double buffering
// the last match wins. TAeroButton is left out of the TButton row and has its own below: it takes
// the character set but its DoubleBuffered is not touched.
const std::vector<LookRow>& lookTable() {
  static const std::vector<LookRow> rows = {
      {"TFileListBox", true, true, nullptr},
      {"TPTShellList", true, true, nullptr},
      {"TDirectoryListBox", true, true, nullptr},
      {"TPTShellTree", true, true, nullptr},
      {"TFilterComboBox", true, false, nullptr},
      {"TDriveComboBox", true, true, nullptr},
      {"TPTShellCombo", true, true, nullptr},
      {"TLabel", true, false, nullptr},
      {"TGlowLabel", true, false, nullptr},
      {"TPanel", true, true, nullptr},
      {"TGroupBox", true, true, nullptr},
      {"TStaticText", true, true, nullptr},
      {"TPageControl", true, false, nullptr},
      {"TGauge", true, false, nullptr},
      {"TButton", true, true, "TAeroButton"},
      {"TAeroButton", true, false, nullptr},
      {"TRzBmpButton", true, true, nullptr},
      {"TTabSheet", false, true, nullptr},
      {"TSpeedButton", true, false, nullptr},
      {"TBitBtn", true, true, nullptr},
      {"TMemo", true, true, nullptr},
      {"TRichEdit", true, false, nullptr},
      {"TRzCheckBox", true, false, nullptr},
      {"TRzRadioButton", true, false, nullptr},
      {"TListBox", true, true, nullptr},
      {"THTMLViewer", true, true, nullptr},
      {"TFlashFrame", true, true, nullptr},
      {"TAnimate", false, true, nullptr},
      {"TTreeView", true, true, nullptr},
      {"TCheckListBox", true, true, nullptr},
      {"TComboBox", true, true, nullptr},
      {"TEdit", true, true, nullptr},
      {"TMaskEdit", true, true, nullptr},
  };
  return rows;
}

// Only the exact text "True" counts; any other text reads as false.
bool lookFlag(const Control& c, std::string_view property) {
  return platform::forms::propertyText(c, property) == "True";
}

/// The character set override on one control: the HTML viewer keeps it in
/// its own CharSet, the others in their font.
void forceCharset(Control& control, const std::string& name) {
  const char* property = isPageClass(control, "THTMLViewer") ? "CharSet" : "Font.Charset";
  platform::forms::setPropertyText(control, property, name);
}

// Draws the line as a shape one pixel high across the page, at the glass top margin. It uses the
// margin and width of this moment, so scaling and growing must be done before the call. TShape has
// to be registered with a factory, since neither lookup is checked. Pen and brush get the same
// colour so that border and filling look alike.
void addSeparator(TPoolTemplate& page, const char* color) {
  const platform::forms::ClassInfo* shapeClass = page.services().registry.find("TShape");
  Control& line = (*shapeClass->findFactory())(page, kSeparatorName);
  dynamic_cast<platform::forms::Published&>(line).setPublishedClass(shapeClass);
  line.setTop(page.glassMargin("GlassFrame.Top"));
  line.setLeft(0);
  line.setWidth(page.width());
  line.setHeight(1);
  platform::forms::setPropertyText(line, "Pen.Color", color);
  platform::forms::setPropertyText(line, "Brush.Color", color);
  // Setting this is what stops SetupPageGlass from adding a second line.
  page.SeparatorShape = &line;
}

}  // namespace

const std::vector<CharsetName>& charsetNames() {
  static const std::vector<CharsetName> names = {
      {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
      {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
      {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
      {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
      {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
      {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
      {"OEM_CHARSET", 255}};
  return names;
}

// The whole name must match, with no trimming: "greek_charset" gives 161, but the same name with a
// space in front gives none.
std::optional<int> charsetOfName(std::string_view name) {
  for (const CharsetName& c : charsetNames()) {
    if (platform::text::equalsNoCaseAscii(name, c.name)) return c.value;
  }
  return std::nullopt;
}

std::string charsetNameOf(int value) {
  for (const CharsetName& c : charsetNames()) {
    if (c.value == value) return c.name;
  }
  return {};
}

namespace {
// An undefined variable, an empty value and an unknown name all give none, so callers need only
// one test.
std::optional<int> overrideCharset(const WizardScript& script) {
  if (!script.VariableDefined(kCharsetVariable)) return std::nullopt;
  // References are expanded first, so doubled backslashes that come in through a variable are
  // collapsed too.
  std::string value =
      CollapseDoubleBackslashes(script.ExpandVariables(script.GetVariable(kCharsetVariable)));
  if (value.empty()) return std::nullopt;
  return charsetOfName(value);
}
}  // namespace

bool CharsetOverrideActive(const WizardScript& script) {
  return overrideCharset(script).has_value();
}

int CharsetOverrideValue(const WizardScript& script) {
  // 0 is also the number of ANSI_CHARSET, so only CharsetOverrideActive can tell that set from no
  // override.
  return overrideCharset(script).value_or(0);
}

bool IsGlassActive(const Control& form, bool force) {
  if (lookBeforeVista()) return false;
  if (!lookFlag(form, "GlassFrame.Enabled")) return false;
  // `force` asks for visual themes instead of composition, not in addition to it. SetupPageGlass
  // uses the difference to find machines that have themes but no composition.
  return force ? lookThemes() : lookComposition();
}

TextExtent GetAverageCharSize(const TextMetrics& metrics, const Control& fontOwner) {
  std::optional<TextExtent> extent = metrics.textExtent(fontOwner, kAverageCharSample);
  if (!extent) return {};
  // Only the width is divided, as the sample is one line. A sample 372 pixels wide gives 372 / 62
  // = 6 per character, and fractions are kept.
  return {extent->width / static_cast<double>(kAverageCharSample.size()), extent->height};
}

// Bars are only ever added, never taken away: a memo that starts with "ssBoth" keeps both. Width
// is judged first and height works on that result. With "ssNone", a need of 311 by 80 and a client
// of 279 by 79, the first step gives "ssHorizontal" and the second "ssBoth".
std::string fitScrollBars(const std::string& current, int neededWidth, int neededHeight,
                          int clientWidth, int clientHeight) {
  std::string bars = current;
  if (neededWidth != -1) {
    if (bars == "ssNone" && neededWidth >= clientWidth)
      bars = "ssHorizontal";
    else if (bars == "ssVertical" && neededWidth >= clientWidth)
      bars = "ssBoth";
  }
  // The bar comes one pixel early: a needed height of 78 in a client of 79 already gets it.
  if (bars == "ssNone" && neededHeight + 1 >= clientHeight)
    bars = "ssVertical";
  else if (bars == "ssHorizontal" && neededHeight + 1 >= clientHeight)
    bars = "ssBoth";
  return bars;
}

// The border counts on both sides. A bordered memo of 300 by 100 leaves 300 - 4 - 17 = 279 by 100
// - 4 - 17 = 79.
ClientSize memoClientWithBothBars(const PageMemo& memo) {
  int border = platform::forms::propertyText(memo, "BorderStyle") == "bsNone" ? 0 : kSingleBorder;
  return {memo.width() - 2 * border - kScrollBarBreadth,
          memo.height() - 2 * border - kScrollBarBreadth};
}

void FitMemoScrollBars(PageMemo& memo, const TextMetrics& metrics) {
  TextExtent cell = GetAverageCharSize(metrics, memo);
  bool wraps = lookFlag(memo, "WordWrap");
  std::vector<std::string> lines = memo.lines();
  // Stays -1 for a memo that wraps, which tells fitScrollBars to leave the width out.
  int neededWidth = -1;
  if (!wraps) {
    std::size_t longest = 0;
    for (const std::string& line : lines) {
      // The first longest line counts; a later one of equal length does not.
      if (line.size() > longest) longest = line.size();
    }
    // An estimate from the average character, not a measurement of the line: 50 characters at 6.2
    // pixels give 310, plus 1. An empty memo, or a cell of size 0, needs a width of 1.
    neededWidth = static_cast<int>(std::trunc(static_cast<double>(longest) * cell.width)) + 1;
  }
  // A memo that wraps needs the rows its long lines are drawn in, not
  // only its lines: a few long clauses may take more than the memo shows.
  const std::size_t rows = wraps ? static_cast<std::size_t>(memo.rowCount()) : lines.size();
  int neededHeight = static_cast<int>(std::trunc(static_cast<double>(rows) * cell.height));
  // The size with both bars is used whatever bars the memo has now. One bar takes room from the
  // other direction, and counting both from the start makes a second pass unnecessary.
  ClientSize client = memoClientWithBothBars(memo);
  memo.scrollBars =
      fitScrollBars(memo.scrollBars, neededWidth, neededHeight, client.width, client.height);
}

void EnableFolderAutoComplete(PageEdit& edit) {
  edit.folderAutoComplete = true;
}

// Works in three cases. With themes but no composition, the page grows if needed, its margins are
// scaled and it gets the themed line. Before Windows 6 or without themes, a white page turns grey
// and gets the plain line, with the margins unscaled. With themes and composition both on, nothing
// is changed.
void SetupPageGlass(TPoolTemplate& page) {
  if (IsGlassActive(page, true) && !lookComposition()) {
    if (platform::forms::propertyText(page, "BorderStyle") == "bsSingle" &&
        page.glassMargin("GlassFrame.Top") > 0) {
      // Marks the page before its bsSingle border is replaced, as the border itself no longer
      // shows it afterwards. A page 497 wide becomes 507. On a second call the border is
      // bsSizeable, so the page does not grow again.
      page.ResizeRefused = true;
      platform::forms::setPropertyText(page, "BorderStyle", "bsSizeable");
      page.setWidth(page.width() + kUnresizableGrowth);
      page.setHeight(page.height() + kUnresizableGrowth);
    }
    // Must come before the separator, which is placed at the scaled top margin.
    page.scaleGlassMargins();
    if (!page.SeparatorShape && page.glassMargin("GlassFrame.Top") != 0)
      addSeparator(page, kThemedSeparatorColor);
  } else if (lookBeforeVista() || !lookThemes()) {
    if (platform::forms::propertyText(page, "Color") == "clWhite")
      platform::forms::setPropertyText(page, "Color", "clBtnFace");
    if (!page.SeparatorShape && page.glassMargin("GlassFrame.Top") != 0)
      addSeparator(page, kPlainSeparatorColor);
  }
}

std::string describePageLook(const TPoolTemplate& page) {
  std::string out;
  // Depends only on the page's own setting, so the margins are listed even where the machine
  // cannot show glass.
  if (lookFlag(page, "GlassFrame.Enabled")) {
    out += "Glass frame: left " + std::to_string(page.glassMargin("GlassFrame.Left")) + ", top " +
           std::to_string(page.glassMargin("GlassFrame.Top")) + ", right " +
           std::to_string(page.glassMargin("GlassFrame.Right")) + ", bottom " +
           std::to_string(page.glassMargin("GlassFrame.Bottom")) + "\n";
  }
  for (const Control* c : page.controls()) {
    if (!c->visible()) continue;
    if (const auto* button = dynamic_cast<const AeroButton*>(c)) {
      AeroButton::Drawing d = button->draw(false, false, true);
      out += button->name() + ": \"" + d.caption + "\" (" + aeroButtonStateName(d.state) +
             (d.onGlass ? ", on glass" : "") + ")\n";
    } else if (const auto* label = dynamic_cast<const GlowLabel*>(c)) {
      // Gives position, then size, for example "Title: 10,60 200x13", with the glow size added in
      // brackets only while the glow is active.
      out += label->name() + ": " + std::to_string(label->left()) + "," +
             std::to_string(label->top()) + " " + std::to_string(label->width()) + "x" +
             std::to_string(label->height()) +
             (label->GlowActive() ? " (glow " + std::to_string(label->glowSize) + ")" : "") + "\n";
    }
  }
  return out;
}

namespace {
void applyLookRow(Control& control, const LookRow& row, const std::optional<int>& charset,
                  bool glass) {
  // The excluded class skips the whole row, character set and double buffering alike.
  if (row.except && isPageClass(control, row.except)) return;
  if (row.charset && charset) forceCharset(control, charsetNameOf(*charset));
  // Written in both directions: without active glass the property is set to "False", even if the
  // page file had set it to "True".
  if (row.doubleBuffer)
    platform::forms::setPropertyText(control, "DoubleBuffered", glass ? "True" : "False");
}
}  // namespace

void ApplyLookColumns(Control& control, std::string_view rowClass, const WizardScript& script) {
  for (const LookRow& row : lookTable()) {
    // The row is picked by exact name, not by the control's class, so the caller must pass the
    // name of a row that suits the control. A name without a row changes nothing.
    if (rowClass != row.className) continue;
    applyLookRow(control, row, overrideCharset(script), IsGlassActive(control.form(), false));
  }
}

void ApplyPageOwnLook(TPoolTemplate& page, const TextMetrics& metrics) {
  std::optional<int> charset = overrideCharset(page.services().script);
  // Set before the memos are measured below, since a new character set can change the size of the
  // text.
  if (charset) platform::forms::setPropertyText(page, "Font.Charset", charsetNameOf(*charset));
  if (lookFlag(page, "GlassFrame.Enabled")) SetupPageGlass(page);
  for (Control* control : page.controls()) {
    // The cast gives access to the memo's lines and bars; the class check leaves out any PageMemo
    // that is not published as a TMemo or a class derived from it.
    if (auto* memo = dynamic_cast<PageMemo*>(control); memo && isPageClass(*memo, "TMemo"))
      FitMemoScrollBars(*memo, metrics);
  }
}

void ApplyPageLook(TPoolTemplate& page, const TextMetrics& metrics) {
  // Override and glass state are read once here, so all controls of the page get the same values.
  std::optional<int> charset = overrideCharset(page.services().script);
  bool glass = IsGlassActive(page, false);
  for (Control* control : page.controls()) {
    // Keeps this component out of the table only; the memo pass in ApplyPageOwnLook does not look
    // at names.
    if (control->name() == "cmpFormDesigner") continue;
    for (const LookRow& row : lookTable()) {
      // There is no break after a match, so a control derived from several listed classes takes
      // every matching row.
      if (isPageClass(*control, row.className)) applyLookRow(*control, row, charset, glass);
    }
  }
  // Runs after the loop, so a separator added by the glass setup does not go through the table.
  ApplyPageOwnLook(page, metrics);
}

}  // namespace setup::wizard
