#include "setup/wizard/pages/page_rules.h"

#include <unordered_map>

#include "platform/text/casefold.h"

namespace setup::wizard {

namespace {

constexpr const char* kNegated = " <> ";
constexpr const char* kEquals = " = ";
constexpr const char* kThen = ")  THEN  ";
constexpr const char* kAssign = " := ";
constexpr std::size_t kLeadIn = 4;

/// Takes the field before `separator` off the front of `rest`.
std::string takeField(std::string& rest, std::string_view separator) {
  std::size_t at = rest.find(separator);
  std::string field = at == std::string::npos ? std::string() : rest.substr(0, at);
  std::size_t drop = field.size() + separator.size();
  rest.erase(0, std::min(drop, rest.size()));
  return field;
}

/// A page whose rules are being evaluated, and whether an event asked for
/// them again meanwhile.
struct Evaluation {
  RulePage* page;
  bool again;
};
std::vector<Evaluation>& evaluations() {
  static std::vector<Evaluation> running;
  return running;
}

/// The evaluation of `page` running now, or null.
Evaluation* runningEvaluation(const RulePage& page) {
  for (Evaluation& e : evaluations()) {
    if (e.page == &page) return &e;
  }
  return nullptr;
}

class EvaluationScope {
 public:
  explicit EvaluationScope(RulePage& page) { evaluations().push_back({&page, false}); }
  ~EvaluationScope() { evaluations().pop_back(); }
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;
  Evaluation& evaluation() { return evaluations().back(); }
};

/// The page's components by upper-cased name, in page order: rules name
/// components, and a page may have many. Made once per evaluation (rules
/// add no components).
class ComponentIndex {
 public:
  explicit ComponentIndex(const RulePage& page) {
    for (Control* c : page.ruleComponents()) byName_[platform::text::upper(c->name())].push_back(c);
  }
  /// The first component of that name (ignoring case) that has the
  /// property; null when none.
  Control* find(std::string_view component, std::string_view property) const {
    auto found = byName_.find(platform::text::upper(component));
    if (found == byName_.end()) return nullptr;
    for (Control* c : found->second) {
      if (platform::forms::hasProperty(*c, property)) return c;
    }
    return nullptr;
  }

 private:
  std::unordered_map<std::string, std::vector<Control*>> byName_;
};

std::string resolveReference(const ComponentIndex& index, const std::string& value) {
  std::size_t dot = value.find('.');
  if (dot == std::string::npos) return value;
  std::string property = value.substr(dot + 1);
  Control* c = index.find(std::string_view(value).substr(0, dot), property);
  if (!c) return value;
  try {
    return platform::forms::propertyText(*c, property);
  } catch (const std::exception&) {
    return value;
  }
}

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
  if (value.find('.') == std::string::npos) return value;
  return resolveReference(ComponentIndex(page), value);
}

namespace {

/// One pass over the rules (the lines of the page and their parsed form), in
/// order.
void applyRulesOnce(RulePage& page, const ComponentIndex& index,
                    const std::vector<std::string>& lines, const std::vector<DialogRule>& rules) {
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const DialogRule& rule = rules[i];
    const std::string& line = lines[i];
    std::string expected = resolveReference(index, rule.conditionValue);
    std::string current;
    if (Control* c = index.find(rule.conditionComponent, rule.conditionProperty)) {
      try {
        current = platform::forms::propertyText(*c, rule.conditionProperty);
      } catch (const std::exception&) {
        current.clear();
      }
    }
    bool equal = current == expected;
    if (equal == rule.negate) continue;
    Control* target = index.find(rule.targetComponent, rule.targetProperty);
    if (!target) continue;
    std::string value = resolveReference(index, rule.targetValue);
    try {
      // Unchanged values are not written, so their events do not fire.
      if (platform::forms::propertyText(*target, rule.targetProperty) != value)
        platform::forms::setPropertyText(*target, rule.targetProperty, value);
    } catch (const std::exception& e) {
      trace(page, page.pageFileName() + ": rule \"" + line + "\" not applied: " + e.what());
    }
  }
}

}  // namespace

int ApplyDialogRules(RulePage& page) {
  if (Evaluation* running = runningEvaluation(page)) {
    running->again = true;  // after the pass that runs now
    return 0;
  }
  EvaluationScope scope(page);
  // A handler run by a rule may not change the rule list under us.
  const std::vector<std::string> lines = page.Rules;
  std::vector<DialogRule> rules;
  rules.reserve(lines.size());
  for (const std::string& line : lines) rules.push_back(ParseDialogRule(line));
  const ComponentIndex index(page);
  int passes = 0;
  do {
    if (passes == kMaxRulePasses) {
      trace(page, page.pageFileName() +
                      ": rules keep setting each other's targets; evaluation "
                      "stopped after " +
                      std::to_string(kMaxRulePasses) + " passes");
      break;
    }
    scope.evaluation().again = false;
    applyRulesOnce(page, index, lines, rules);
    ++passes;
  } while (scope.evaluation().again);
  return passes;
}

// ---- Read-to-end hooks ----

namespace {

void readToEndHook(RulePage& page, PageMemo*& hooked, const PageMemo::WindowProc& saved,
                   int message, int param) {
  if (saved) saved(message, param);
  PageMemo* control = hooked;
  if (!control || control->maxLength() == kReadToEndMark) return;
  if (message != PageMemo::kKeyDown && message != PageMemo::kVScroll &&
      message != PageMemo::kMouseWheel) {
    return;
  }
  // Read to its end once the last row is in view (a page of rows ending
  // one row short of the end does not count).
  if (control->endInView()) {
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
  saved = control.setWindowProc([&page, &hooked, &saved](int message, int param) {
    readToEndHook(page, hooked, saved, message, param);
  });
  // Without a scroll bar all the text shows, unless its rows are more than
  // fit: then the keys must still bring its end into view.
  if (!control.hasVerticalScrollBar() && control.endInView()) control.setMaxLength(kReadToEndMark);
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
