#pragma once
// The page look: what page preparation does so that a page suits the
// machine it runs on. Fonts may be forced to one character set named by the
// script (CHARSET_OVERRIDE); a page designed with a glass frame gets its
// margins scaled to the screen's DPI once, and a separator line under the
// glass top margin where the glass itself cannot be shown; controls are
// double-buffered when the glass is active; memos get scroll bars only when
// their text needs them; Tag-2 edits complete folder names.
//
// Whether glass can be shown comes from the OS facts in force (Windows
// version, visual themes, desktop composition). Text is measured through a
// TextMetrics (text_metrics.h).
//
// Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/wizard_port.h"
#include "setup/wizard/pages/page_classes.h"
#include "setup/wizard/pictures/text_metrics.h"

namespace setup::wizard {

class TPoolTemplate;

/// One of the 19 GDI character sets a script may name.
struct CharsetName {
  const char* name;
  int value;
};
/// The 19 character sets, in the order of their values.
const std::vector<CharsetName>& charsetNames();
/// The set of a name, ASCII letters compared ignoring case; none when the
/// name is none of the 19.
std::optional<int> charsetOfName(std::string_view name);
/// The name of a set's value ("" when none has it).
std::string charsetNameOf(int value);

/// `CharsetOverrideActive`: CHARSET_OVERRIDE (read afresh, references
/// expanded, doubled backslashes collapsed) names one of the 19 sets.
bool CharsetOverrideActive(const WizardScript& script);
/// `CharsetOverrideValue`: that set's number; 0 when it names none.
int CharsetOverrideValue(const WizardScript& script);

/// `IsGlassActive`: Windows 6.0 or later, the form's glass frame enabled,
/// and desktop composition on (or, with `force`, visual themes on).
bool IsGlassActive(const Control& form, bool force);

/// `GetAverageCharSize`: the average width of the 62 letters and digits
/// and their height; both 0 without a screen.
TextExtent GetAverageCharSize(const TextMetrics& metrics, const Control& fontOwner);

/// The scroll bars of a memo ("ssNone", "ssHorizontal", "ssVertical",
/// "ssBoth") that FitMemoScrollBars chooses, from the bars it has, the
/// width and height its text needs (width -1: the memo wraps words) and
/// the client size with both bars present.
std::string fitScrollBars(const std::string& current, int neededWidth, int neededHeight,
                          int clientWidth, int clientHeight);

/// The client size of a memo with both scroll bars present.
struct ClientSize {
  int width;
  int height;
};
ClientSize memoClientWithBothBars(const PageMemo& memo);

/// `FitMemoScrollBars`: gives the memo the scroll bars its text needs.
void FitMemoScrollBars(PageMemo& memo, const TextMetrics& metrics);

/// `EnableFolderAutoComplete`: typing in the edit offers folder names.
void EnableFolderAutoComplete(PageEdit& edit);

/// The colour of the separator line: where glass is themed but not
/// composited, and where there is no glass at all.
inline constexpr const char* kThemedSeparatorColor = "$00D6BFA9";  // RGB(169, 191, 214)
inline constexpr const char* kPlainSeparatorColor = "$00DFDFDF";   // RGB(223, 223, 223)
inline constexpr const char* kSeparatorName = "KolvSmartShape";

/// The page glass setup (for a page whose glass frame is enabled).
void SetupPageGlass(TPoolTemplate& page);

/// The look of a page for a user without a window: its glass frame, its
/// glass-look buttons' captions (accelerator marks hidden, as a window
/// shows them until Alt is pressed) with their states, and its glow
/// labels' bounds; one line each, "" when the page has none of them.
std::string describePageLook(const TPoolTemplate& page);

/// The look part of page preparation, on every component of the page in
/// order: the character set override and the double buffering of the
/// kinds that take them, the glass setup of the page, then the memos'
/// scroll bars.
void ApplyPageLook(TPoolTemplate& page, const TextMetrics& metrics);

/// The character set override and the double buffering that the
/// preparation row of `rowClass` gives a control (of that class or one
/// derived from it); nothing for a row without them. Each row applies
/// these before anything else it does.
void ApplyLookColumns(Control& control, std::string_view rowClass, const WizardScript& script);
/// The page's own look, once its controls are done: its font's character
/// set, its glass setup, then the memos' scroll bars.
void ApplyPageOwnLook(TPoolTemplate& page, const TextMetrics& metrics);

}  // namespace setup::wizard
