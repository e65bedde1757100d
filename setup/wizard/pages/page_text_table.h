#pragma once
// `PageTextTable`: the design text of every control of every page, as it
// was when the page was first prepared (or its translation then), so that
// each later preparation and each progress refresh starts again from it and
// not from the text an earlier expansion left in the control.
//
// Keys are the page file name, ".", and the control's Name
// ("Welcome.dfm.Label1"; the page itself is "Welcome.dfm.Welcome.dfm"),
// compared ignoring case. The first text stored under a key stays for the
// whole run; FreeDialogRuntime empties the table.
//
// The text flows below are what page preparation applies to each kind of
// control. Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"
#include "setup/interpreter/wizard_port.h"
#include "setup/variables/string_hash_table.h"

namespace setup::wizard {

/// `CollapseDoubleBackslashes`: every pair of backslashes becomes one, left
/// to right without overlap; a text that began with two keeps its leading
/// pair (a UNC path).
std::string CollapseDoubleBackslashes(std::string_view text);

class PageTextTable {
 public:
  /// The script must outlive the table.
  explicit PageTextTable(WizardScript& script);

  /// `StoreDesignControlText`: stores the text (or, with a language
  /// current, its translation when there is one) the first time only.
  void StoreDesignControlText(std::string_view pageFile, std::string_view control,
                              std::string_view text);
  /// `GetDesignControlText`: the stored text, "" when none.
  std::string GetDesignControlText(std::string_view pageFile, std::string_view control) const;
  /// `GetLocalizedControlText`: the translation, else the stored text.
  std::string GetLocalizedControlText(std::string_view pageFile, std::string_view control) const;
  /// `RefreshControlCaption`: the control's published Caption becomes the
  /// stored text expanded, when that differs from it; a control without a
  /// published Caption is left alone.
  void RefreshControlCaption(platform::forms::Control& control, std::string_view pageFile) const;
  /// Empties the table.
  void Clear();
  std::int64_t count() const { return table_.count(); }

  // ---- Text flows of page preparation ----

  /// Captions (labels, panels, group boxes, static texts, buttons, tab
  /// sheets, check boxes, radio buttons, the page): the text to show.
  std::string captionFlow(std::string_view pageFile, std::string_view control,
                          std::string_view current);
  /// Items of lists and combo boxes: the caption flow on the lines joined
  /// with CR LF, then the empty items dropped.
  std::vector<std::string> itemsFlow(std::string_view pageFile, std::string_view control,
                                     const std::vector<std::string>& items);
  /// Single-line and masked edits: the stored (or translated) text, not
  /// expanded.
  std::string editFlow(std::string_view pageFile, std::string_view control,
                       std::string_view current);
  /// Memos and rich edits: the stored text as it is.
  std::string memoFlow(std::string_view pageFile, std::string_view control,
                       std::string_view current);
  /// The page caption's maker suffix: removed (its first occurrence) when
  /// the title-only flag is set, else appended when missing.
  std::string withCaptionSuffix(std::string_view caption) const;

 private:
  static std::string keyOf(std::string_view pageFile, std::string_view control);
  bool languageCurrent() const { return !script_.currentLanguage().empty(); }

  WizardScript& script_;
  TStringHashTable table_;
};

}  // namespace setup::wizard
