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
// handler asks for the rules again. While a page's rules run, such a request
// is not run inside the pass: it asks for one more pass after it. So one
// ApplyDialogRules runs passes until a pass changes nothing that asks again,
// at most kMaxRulePasses of them, and fires at most one event per rule and
// pass; its cost is linear in the page's size (component names are looked up
// in an index made once per evaluation). Rules that keep setting each other's
// targets are cut at the limit, traced once per evaluation; a later
// evaluation runs in full again.
//
// The rules reach their page only through RulePage, which the page host
// (TPoolTemplate, pool_template.h) implements.

#include <string>
#include <string_view>
#include <vector>

#include "setup/wizard/pages/page_classes.h"

namespace setup::wizard {

/// Passes over a page's rules that one evaluation runs at most.
inline constexpr int kMaxRulePasses = 32;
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

  /// The page's components, in page order: rules find them by name.
  virtual const std::vector<platform::forms::Control*>& ruleComponents() const = 0;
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

/// `ApplyDialogRules`: every rule of the page, in order, in passes as the
/// top of this file says. A value the target property refuses skips that
/// rule (traced) and the others still run. Returns the passes run: 0 when
/// the page's rules are running already (one more pass is then asked for).
int ApplyDialogRules(RulePage& page);

/// Hooks a read-only memo or rich edit of the page (the first of each kind
/// only): its scrolling, paging, keys and wheel then check whether the last
/// row of its text is in view, set the read-to-end mark when it is and
/// apply the rules. A control without a vertical scroll bar whose rows all
/// show gets the mark at once.
void HookReadToEnd(RulePage& page, PageMemo& control);
/// Puts the hooked controls' own handling back (the mark stays).
void UnhookReadToEnd(RulePage& page);

}  // namespace setup::wizard
