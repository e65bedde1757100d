/*
 * Stores named texts in a hash table behind a recursive mutex and expands "$NAME$" references in
 * texts. Each public operation on the table holds a scoped lock, which the caller may already hold
 * on the same thread. Expansion takes no lock of its own: it looks up each name through
 * TryGetValue and works on a private copy of the text. One replacement budget and one completeness
 * flag pass by reference through the whole expansion, including the nested one made for quoted
 * operands.
 */
#include "setup/variables/variable_manager.h"

namespace setup {

namespace {

constexpr double kStoreLoadFactor = 2.0;

// One operand of the condition grammar: between double quotes, an inner
// double quote doubled.
std::string quotedOperand(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

TVariableManager::TVariableManager(bool caseSensitive, bool lockReads)
    : lockReads_(lockReads), table_(caseSensitive, 0, kStoreLoadFactor) {}

void TVariableManager::Lock(bool forWriting) const {
  // Unlock repeats this condition, so a pair must pass the same flag. With lockReads_ off,
  // Lock(false) followed by Unlock(true) would release a mutex that was never taken.
  if (forWriting || lockReads_) lock_.lock();
}

void TVariableManager::Unlock(bool forWriting) const {
  if (forWriting || lockReads_) lock_.unlock();
}

namespace {

// Lock() and Unlock() around one scope.
class StoreLock {
 public:
  StoreLock(const TVariableManager& store, bool forWriting)
      : store_(store), forWriting_(forWriting) {
    store_.Lock(forWriting_);
  }
  ~StoreLock() { store_.Unlock(forWriting_); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  const TVariableManager& store_;
  bool forWriting_;
};

}  // namespace

void TVariableManager::SetValue(std::string_view name, std::string_view value) {
  StoreLock lock(*this, true);
  table_.Put(name, value);
}

std::string TVariableManager::GetValue(std::string_view name) const {
  return TryGetValue(name).value_or(std::string());
}

std::optional<std::string> TVariableManager::TryGetValue(std::string_view name) const {
  // The result is returned as a string of its own, so the caller can use it after the lock is
  // gone.
  StoreLock lock(*this, false);
  return table_.TryGetValue(name);
}

bool TVariableManager::Exists(std::string_view name) const {
  StoreLock lock(*this, false);
  return table_.ContainsKey(name);
}

void TVariableManager::Remove(std::string_view name) {
  StoreLock lock(*this, true);
  table_.RemoveHashed(name, table_.hash(name));
}

void TVariableManager::Clear() {
  StoreLock lock(*this, true);
  table_.Clear();
}

std::vector<std::string> TVariableManager::SaveToStrings() const {
  // Held until the walk ends: a change to the table in between would break the enumeration.
  StoreLock lock(*this, false);
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(table_.count()) * 2);
  for (TPairEnumerator e = table_.GetEnumerator(); e.MoveNext();) {
    lines.push_back(e.currentKey());
    lines.push_back(e.currentValue());
  }
  return lines;
}

std::int64_t TVariableManager::count() const {
  StoreLock lock(*this, false);
  return table_.count();
}

Expansion TVariableManager::ExpandWhole(std::string_view text) const {
  int budget = kMaxExpansionReplacements;
  Expansion expansion;
  expansion.text = expandWithBudget(text, false, budget, expansion.complete);
  return expansion;
}

Expansion TVariableManager::ExpandQuotedWhole(std::string_view text) const {
  int budget = kMaxExpansionReplacements;
  Expansion expansion;
  expansion.text = expandWithBudget(text, true, budget, expansion.complete);
  return expansion;
}

// Replaces references from left to right in a working copy. With quoted set, each value is first
// expanded by a nested plain call; that call passes false, so the recursion is one level deep.
std::string TVariableManager::expandWithBudget(std::string_view text, bool quoted, int& budget,
                                               bool& complete) const {
  std::string result(text);
  std::size_t start = 0;
  for (;;) {
    std::size_t open = result.find('$', start);
    if (open == std::string::npos) return result;
    std::size_t close = result.find('$', open + 1);
    std::string_view name;
    if (close != std::string::npos)
      name = std::string_view(result).substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    // The name stays empty for "$$" and for a "$" without a partner, and neither is looked up. The
    // name is a view into result, so it must not be used after the replace below.
    if (!name.empty()) value = TryGetValue(name);
    // In "$B$A$" with B undefined, open is 0 and the name has one character, so the scan goes on
    // at 2, the "$" that opens "$A$".
    if (!value) {
      // The closing "$" of an unknown name may open the next reference.
      start = open + name.size() + 1;
      continue;
    }
    // Tested only once a defined reference is waiting, so a text that needs exactly the permitted
    // number of replacements still counts as complete.
    if (budget <= 0) {
      complete = false;
      return result;
    }
    --budget;
    std::string inserted = quoted ? quotedOperand(expandWithBudget(*value, false, budget, complete))
                                  : std::move(*value);
    std::size_t referenceLength = close - open + 1;
    // The reference is part of result, so subtracting its length first cannot go below zero. The
    // test comes before the replace, so the text returned never had to exceed the bound.
    if (result.size() - referenceLength + inserted.size() > kMaxExpandedLength) {
      complete = false;
      return result;
    }
    result.replace(open, referenceLength, inserted);
    // A plain value is scanned again from its first character; a quoted
    // operand is complete and sealed.
    start = quoted ? open + inserted.size() : open;
  }
}

}  // namespace setup
