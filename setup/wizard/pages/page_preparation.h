#pragma once
// Page preparation and release: before a page shows, every control is
// connected to the page host's handlers, its design text translated and
// expanded, a control bound to a script variable (its Hint) shows that
// variable's value, and controls with a special Tag get their built-in
// content (progress text, readme and licence, HTML page, movie, feature
// tree, default install folder). The rows below are data: each names the
// class it matches (and every class derived from it), the handlers it
// attaches, the text flow, and what the bound value and the Tag do. One
// control can match several rows; each matching row applies in table order.
//
// Release detaches what preparation attached, so a hidden page no longer
// reacts, and puts the read-to-end hooks' handling back.
//
// Main thread only.

#include <string>
#include <vector>

#include "setup/wizard/pages/page_look.h"
#include "setup/wizard/pages/page_text_table.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup {
class ComponentTable;
}

namespace setup::wizard {

class FlashMovies;

/// What preparation reads besides the page.
struct PreparationContext {
  WizardScript& script;
  PageTextTable& texts;
  platform::winpath::FileSystem& files;
  /// The support folder with one trailing backslash.
  std::string supportFolder;
  const TextMetrics& metrics;
  /// The component table of the feature pages; null: feature trees and
  /// lists stay as designed.
  ComponentTable* components = nullptr;
  TraceSink trace;
  /// The movie frames' operations; null: frames show no movie.
  FlashMovies* flash = nullptr;
};

/// How a row treats a control's design text.
enum class TextFlow { None, Caption, Items, Edit, MaskEdit, Memo, TreeNodes };

/// When a row's handler is attached.
enum class AttachWhen { Always, Bound, Tag1OrBound, Tag1 };

struct RowHandler {
  const char* event;   // "OnClick"
  const char* method;  // "Button1Click"
  AttachWhen when = AttachWhen::Always;
};

struct RowControl;

/// One row of the preparation table.
struct PreparationRow {
  int number;
  /// The class it matches, with its descendants.
  const char* className;
  std::vector<RowHandler> handlers;
  TextFlow text = TextFlow::None;
  /// Applies the bound value (the control is bound and its variable is
  /// defined); may be null.
  void (*bound)(RowControl& row, const std::string& value) = nullptr;
  /// The Tag behaviour and whatever else the row does last; may be null.
  void (*other)(RowControl& row) = nullptr;
};

/// The rows in their order.
const std::vector<PreparationRow>& preparationRows();

/// The rows that apply to a control (its class or a base of it), in order.
std::vector<const PreparationRow*> rowsMatching(const Control& control);

/// A control under preparation, with what its rows need.
struct RowControl {
  TPoolTemplate& page;
  Control& control;
  PreparationContext& context;
  /// The nearest existing folder of TARGETDIR (with a trailing backslash).
  const std::string& targetBase;
  /// The Hint names a defined variable (or the Hint is empty).
  bool bound = false;
  bool boundDefined = false;
};

/// `TargetBase`: the nearest existing folder of TARGETDIR.
std::string TargetBase(WizardScript& script, platform::winpath::FileSystem& files);

/// The bound value of a control: nothing when unbound or when the
/// variable is not defined.
std::optional<std::string> BoundValue(const WizardScript& script, const Control& control);

/// `PrepareWizardDialog` on one page (the runtime checks the silent run).
void PreparePage(TPoolTemplate& page, PreparationContext& context);
/// `ReleaseWizardDialog` on one page.
void ReleasePage(TPoolTemplate& page, PreparationContext& context);

/// The support file loaded into a read-only memo, rich edit or viewer:
/// the first of the names that exists in the support folder; none when
/// none does.
std::optional<std::string> FindSupportFile(PreparationContext& context,
                                           const std::vector<std::string>& names);

}  // namespace setup::wizard
