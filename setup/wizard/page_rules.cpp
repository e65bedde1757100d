/*
 * Evaluates the text rules of a wizard page and decides when a long text counts as read to its
 * end. ApplyDialogRules compares a property's current text with the expected one and writes the
 * target, all through RulePage; a write may fire an event that comes back into it, so a stack
 * shared by all pages counts the nesting. The read-to-end hooks wrap a control's message handling,
 * mark it once its end is in view and then run the same rules.
 */
#include "setup/wizard/page_rules.h"

namespace setup::wizard {

namespace {

constexpr const char* kNegated = " <> ";
constexpr const char* kEquals = " = ";
constexpr const char* kThen = ")  THEN  ";
constexpr const char* kAssign = " := ";
constexpr std::size_t kLeadIn = 4;

/// Takes the field before `separator` off the front of `rest`.
std::string takeField(std::string& rest, std::string_view separator) {
  // A missing separator still costs its length: with "1) THEN C.D := 2;" left and the nine
  // characters of kThen not found, "1) THEN C" is dropped and the next field starts at ".D".
  std::size_t at = rest.find(separator);
  std::string field = at == std::string::npos ? std::string() : rest.substr(0, at);
  std::size_t drop = field.size() + separator.size();
  rest.erase(0, std::min(drop, rest.size()));
  return field;
}

/// How deep rule evaluations of each page run inside one another.
struct Nesting {
  RulePage* page;
  int depth;
};
// One list for all pages and without a lock, so rules must be evaluated on one thread.
std::vector<Nesting>& nestings() {
  static std::vector<Nesting> stack;
  return stack;
}

int depthOf(RulePage& page) {
  int depth = 0;
  for (const Nesting& n : nestings()) {
    if (n.page == &page) ++depth;
  }
  return depth;
}

// Pops its entry on every way out, exceptions included. A copy would pop twice, hence no copying.
class NestingScope {
 public:
  explicit NestingScope(RulePage& page) { nestings().push_back({&page, 0}); }
  ~NestingScope() { nestings().pop_back(); }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
};

void trace(RulePage& page, const std::string& line) {
  page.traceRule(line);
}

}  // namespace

DialogRule ParseDialogRule(const std::string& line) {
  DialogRule rule;
  std::string rest = line.size() > kLeadIn ? line.substr(kLeadIn) : std::string();
  rule.negate = rest.find(kNegated) != std::string::npos;
  rule.conditionComponent = takeField(rest, ".");
  rule.conditionProperty = takeField(rest, rule.negate ? kNegated : kEquals);
  rule.conditionValue = takeField(rest, kThen);
  rule.targetComponent = takeField(rest, ".");
  rule.targetProperty = takeField(rest, kAssign);
  rule.targetValue = takeField(rest, ";");
  return rule;
}

std::string ResolvePropertyReference(const RulePage& page, const std::string& value) {
  std::size_t dot = value.find('.');
  if (dot == std::string::npos) return value;
  std::string component = value.substr(0, dot);
  std::string property = value.substr(dot + 1);
  if (!page.hasComponentProperty(component, property)) return value;
  try {
    return page.componentPropertyText(component, property);
  } catch (const std::exception&) {
    return value;
  }
}

void ApplyDialogRules(RulePage& page) {
  if (depthOf(page) >= kMaxRuleNesting) {
    // Only the first refusal of a run of nested evaluations is traced.
    if (depthOf(page) == kMaxRuleNesting) {
      trace(page, page.pageFileName() + ": rules keep setting each other's targets; evaluation stopped after " +
                      std::to_string(kMaxRuleNesting) + " nested passes");
    }
    NestingScope overflow(page);
    return;
  }
  NestingScope scope(page);
  // A handler run by a rule may not change the rule list under us.
  const std::vector<std::string> rules = page.Rules;
  for (const std::string& line : rules) {
    DialogRule rule = ParseDialogRule(line);
    std::string expected = ResolvePropertyReference(page, rule.conditionValue);
    std::string current;
    try {
      // An unreadable condition counts as empty text: " = " with no value then holds, and so does
      // " <> x".
      current = page.componentPropertyText(rule.conditionComponent, rule.conditionProperty);
    } catch (const std::exception&) {
      current.clear();
    }
    bool equal = current == expected;
    if (equal == rule.negate) continue;
    std::string value = ResolvePropertyReference(page, rule.targetValue);
    try {
      // If this fires an event that evaluates the rules, that nested pass finishes before the next
      // line here is read.
      page.setComponentPropertyText(rule.targetComponent, rule.targetProperty, value);
    } catch (const std::exception& e) {
      trace(page, page.pageFileName() + ": rule \"" + line + "\" not applied: " + e.what());
    }
  }
}

// ---- Read-to-end hooks ----

namespace {

void readToEndHook(RulePage& page, PageMemo*& hooked, const PageMemo::WindowProc& saved,
                   int message, int param) {
  // The control handles the message first, so the scroll position read below is the new one.
  if (saved) saved(message, param);
  PageMemo* control = hooked;
  if (!control || control->maxLength() == kReadToEndMark) return;
  if (message != PageMemo::kKeyDown && message != PageMemo::kVScroll &&
      message != PageMemo::kMouseWheel) {
    return;
  }
  PageMemo::ScrollInfo info = control->verticalScroll();
  int d = info.max - info.pos;
  // The end is in view when what lies below the position fits in one page: max 100, pos 80 and
  // page 20 give d = 20, which counts; pos 79 gives 21, which does not.
  if (d < 0 || info.page >= d) {
    // Marked before the rules run, so that a rule reading the mark sees it and messages sent
    // meanwhile return early.
    control->setMaxLength(kReadToEndMark);
    ApplyDialogRules(page);
  }
}

}  // namespace

void HookReadToEnd(RulePage& page, PageMemo& control) {
  bool rich = isPageClass(control, "TRichEdit");
  PageMemo*& hooked = rich ? page.HookedRichEdit : page.HookedMemo;
  if (hooked) return;
  hooked = &control;
  (rich ? page.HookedRichEditName : page.HookedMemoName) = control.name();
  PageMemo::WindowProc& saved = rich ? page.SavedRichEditWindowProc : page.SavedMemoWindowProc;
  // The handler keeps references into the page, so the page must not be destroyed while the hook
  // is in place.
  saved = control.setWindowProc([&page, &hooked, &saved](int message, int param) {
    readToEndHook(page, hooked, saved, message, param);
  });
  if (!control.hasVerticalScrollBar()) control.setMaxLength(kReadToEndMark);
}

void UnhookReadToEnd(RulePage& page) {
  if (page.HookedMemo) page.HookedMemo->setWindowProc(page.SavedMemoWindowProc);
  if (page.HookedRichEdit) page.HookedRichEdit->setWindowProc(page.SavedRichEditWindowProc);
  page.HookedMemo = nullptr;
  page.HookedRichEdit = nullptr;
  page.SavedMemoWindowProc = nullptr;
  page.SavedRichEditWindowProc = nullptr;
}

}  // namespace setup::wizard
