/*
 * Keeps the rule list and turns it into one decision per command. Codes are normalized both when
 * stored and when looked up, so find() can compare plain strings. decide() asks for the kinds in
 * order of precedence and charges each counted rule it applies.
 */
#include "tools/ecrsim/script_rules.h"

#include <algorithm>

namespace ecrsim {

std::string normalizeCode(std::string_view code) {
  if (code == "all" || code == "*") return "";
  std::size_t p = 0;
  while (p + 1 < code.size() && code[p] == '0') ++p;
  return std::string(code.substr(p));
}

void RuleSet::add(Rule rule) {
  rule.code = normalizeCode(rule.code);
  rules_.push_back(std::move(rule));
}

void RuleSet::clear(std::string_view code) {
  const std::string key = normalizeCode(code);
  if (key.empty()) {
    rules_.clear();
    return;
  }
  std::erase_if(rules_, [&](const Rule& r) { return r.code == key; });
}

Rule* RuleSet::find(RuleKind kind, std::string_view code) {
  Rule* any = nullptr;
  // Walks from newest to oldest, so the first own-code match is the latest added; a catch-all is
  // only remembered meanwhile.
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if (it->kind != kind || it->remaining == 0) continue;
    if (it->code == code) return &*it;
    if (it->code.empty() && any == nullptr) any = &*it;
  }
  return any;
}

Decision RuleSet::decide(std::string_view code) {
  const std::string key = normalizeCode(code);
  Decision d;
  auto use = [&](RuleKind kind) -> Rule* {
    Rule* r = find(kind, key);
    if (r != nullptr && r->remaining > 0) --r->remaining;
    return r;
  };
  // A drop or a silence skips the later lookups, so their counted rules are not used up.
  if (use(RuleKind::kDrop) != nullptr) d.drop = true;
  if (!d.drop && use(RuleKind::kSilent) != nullptr) d.silent = true;
  if (!d.drop && !d.silent) {
    if (Rule* r = use(RuleKind::kResult)) {
      Fields tail{r->result};
      tail.insert(tail.end(), r->extra.begin(), r->extra.end());
      d.forcedTail = std::move(tail);
    }
    if (use(RuleKind::kTwice) != nullptr) d.copies = 2;
    if (Rule* r = use(RuleKind::kDelay)) d.delayMs = r->delayMs;
  }
  // Spent rules go only now, since the pointers from use() point into rules_.
  std::erase_if(rules_, [](const Rule& r) { return r.remaining == 0; });
  return d;
}

}  // namespace ecrsim
