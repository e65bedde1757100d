#pragma once
// Page rules: the lines of a page's rules file (page file + ".kivf"), each
// "when a property of a component has (or has not) this text, set a
// property of a component to that text", evaluated in file order after
// every change on the page.
//
// A rule line, read left to right with exact, case-sensitive separators:
//   4 characters not read (the designer writes "IF ("), the condition
//   component up to ".", its property up to the operator (" <> " when that
//   text occurs anywhere after the first 4 characters, else " = "), the
//   condition value up to ")  THEN  ", the target component up to ".", its
//   property up to " := ", the target value up to ";" (the rest ignored).
// A value "X.Y" where the page has a component X with a property Y stands
// for that property's current text (Edit1.Text); any other value is literal.
//
// Evaluation is bounded: setting a property may fire a control event whose
// handler evaluates the rules again; evaluations nested deeper than
// kMaxRuleNesting are skipped (and traced once per outermost evaluation), so
// rules that keep setting each other's targets end.
//
// The rules reach their page only through RulePage, which the page host
// (TPoolTemplate, pool_template.h) implements.

#include <string>
#include <string_view>
#include <vector>

#include "setup/wizard/page_classes.h"

namespace setup::wizard {

/// Evaluations of one page's rules that may run inside one another.
inline constexpr int kMaxRuleNesting = 8;
/// The read-to-end mark of a memo or rich edit: its MaxLength.
inline constexpr int kReadToEndMark = 2147483647;

struct DialogRule {
  bool negate = false;
  std::string conditionComponent;
  std::string conditionProperty;
  std::string conditionValue;
  std::string targetComponent;
  std::string targetProperty;
  std::string targetValue;
};

/// What the rules keep on their page and reach of it.
class RulePage {
 public:
  virtual ~RulePage() = default;

  /// `Rules`: the lines of the rules file.
  std::vector<std::string> Rules;
  /// The read-to-end hooks: the hooked controls, their names and their own
  /// handling as it was before the hook.
  PageMemo* HookedMemo = nullptr;
  PageMemo* HookedRichEdit = nullptr;
  std::string HookedMemoName;
  std::string HookedRichEditName;
  PageMemo::WindowProc SavedMemoWindowProc;
  PageMemo::WindowProc SavedRichEditWindowProc;

  /// The page file's name without its folder.
  virtual const std::string& pageFileName() const = 0;
  /// A line of the page's trace; nothing when it has none.
  virtual void traceRule(const std::string& line) = 0;
  /// The page owns a component of that name (letter case ignored) that has
  /// the published property.
  virtual bool hasComponentProperty(std::string_view component,
                                    std::string_view property) const = 0;
  /// `GetComponentPropertyText` and `SetComponentPropertyText` of the page.
  virtual std::string componentPropertyText(std::string_view component,
                                            std::string_view property) const = 0;
  virtual void setComponentPropertyText(std::string_view component, std::string_view property,
                                        const std::string& value) = 0;
};

/// `ParseDialogRule`. A separator that is missing leaves its field empty and
/// its length is taken off the front of the rest all the same.
DialogRule ParseDialogRule(const std::string& line);

/// `ResolvePropertyReference`: the value, or the current text of the
/// property it names; an error of the property's reader keeps the value.
std::string ResolvePropertyReference(const RulePage& page, const std::string& value);

/// `ApplyDialogRules`: every rule of the page, in order. A value the target
/// property refuses skips that rule (traced) and the others still run.
void ApplyDialogRules(RulePage& page);

/// Hooks a read-only memo or rich edit of the page (the first of each kind
/// only): its scrolling, paging, keys and wheel then check whether the end of
/// its text is in view, set the read-to-end mark when it is and apply the
/// rules. A control without a vertical scroll bar gets the mark at once.
void HookReadToEnd(RulePage& page, PageMemo& control);
/// Puts the hooked controls' own handling back (the mark stays).
void UnhookReadToEnd(RulePage& page);

}  // namespace setup::wizard
