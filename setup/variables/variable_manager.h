#pragma once
// `TVariableManager`: the store of script variables. Every value a script, a
// wizard page, an engine job or a plug-in reads or writes is a named text
// here. Names ignore case (the table's case-insensitive mode) and keep the
// spelling of the put that created them; values are 8-bit texts; a variable
// may hold the empty text; the empty name is never stored.
//
// The store knows nothing of the command line, silent runs or protected
// names: those rules live in ScriptVariables (script_variables.h), which most
// code calls instead.
//
// Locking: one recursive mutex (`lock_`, the original's critical section)
// guards the table. Each call below takes it for its own work only and
// releases it on every exit, errors included. With lockReads (the only
// configuration the program uses) readers take it too. Nothing else is
// locked while it is held, so it is never part of a lock-order cycle; it may
// be taken inside a job's publish (platform/loop/job.h).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/variables/string_hash_table.h"

namespace setup {

/// Bounds of one expansion. A cycle ("$A$" is "$B$" and "$B$" is "$A$") or a
/// value that holds its own reference beside other text would otherwise
/// expand for ever; expansion stops after this many replacements, or before
/// a replacement that would make the text longer than the length bound, and
/// leaves the references not yet replaced as they stand.
inline constexpr int kMaxExpansionReplacements = 10000;
inline constexpr std::size_t kMaxExpandedLength = 16 * 1024 * 1024;

/// One expansion, and whether it is whole: false when a bound stopped it
/// and references are left unexpanded.
struct Expansion {
  std::string text;
  bool complete = true;
};

class TVariableManager {
 public:
  /// `TVariableManager.Create`: an empty store whose table is
  /// (caseSensitive, capacity 0, load factor 2.0). With lockReads, readers
  /// take the lock as writers do.
  TVariableManager(bool caseSensitive, bool lockReads);
  TVariableManager(const TVariableManager&) = delete;
  TVariableManager& operator=(const TVariableManager&) = delete;

  /// Enter or leave the lock when forWriting or lockReads; otherwise nothing.
  /// For callers that read and write several variables as one step through
  /// Table(); every Lock is paired with an Unlock of the same flag on the same
  /// thread. The lock is recursive: the calls below may run inside it.
  void Lock(bool forWriting) const;
  void Unlock(bool forWriting) const;
  /// The table itself. REQUIRES: Lock held (forWriting for a change).
  TStringHashTable& Table() { return table_; }
  const TStringHashTable& Table() const { return table_; }

  /// `SetValue` and `StoreValue` (the two behave the same): creates the
  /// variable or replaces its value. The empty name is ignored. Throws
  /// CollectionModifiedError while the table is enumerated by a caller that
  /// holds the lock on this thread (no other thread can get in then).
  void SetValue(std::string_view name, std::string_view value);
  void StoreValue(std::string_view name, std::string_view value) { SetValue(name, value); }
  /// The value, or "" when the name is empty or undefined.
  std::string GetValue(std::string_view name) const;
  /// The value, or nothing when undefined: the test and the read as one step.
  std::optional<std::string> TryGetValue(std::string_view name) const;
  /// False for the empty name.
  bool Exists(std::string_view name) const;
  /// Removes the variable when it exists; nothing otherwise.
  void Remove(std::string_view name);
  /// Removes every variable (the table returns to no buckets).
  void Clear();
  /// Every variable in the table's enumeration order: its name (as first
  /// spelled), then its value, as two lines; an empty store gives no line.
  /// Takes the lock for the whole walk, so writers of other threads wait
  /// rather than break it.
  std::vector<std::string> SaveToStrings() const;
  /// The number of variables.
  std::int64_t count() const;

  /// `Expand`: replaces each reference (a name between two "$") to a defined
  /// variable by its value and scans the inserted value again, so references
  /// inside values expand too. A reference to an undefined name stays, and its
  /// closing "$" may open the next reference ("$B$A$" with only A = "x" gives
  /// "$Bx"); a "$" without a closing one is text. Each lookup takes the lock
  /// on its own, so another thread may change a variable between two
  /// references of one text. Bounded (kMaxExpansionReplacements,
  /// kMaxExpandedLength).
  std::string Expand(std::string_view text) const { return ExpandWhole(text).text; }
  /// Expand, saying whether a bound stopped it.
  Expansion ExpandWhole(std::string_view text) const;
  /// `ExpandQuoted`, the form the condition evaluator reads: each reference to
  /// a defined variable becomes one quoted operand: the value, expanded as
  /// Expand does, with every double quote doubled (the condition grammar's
  /// escape), between two double quotes. The scan goes on after the operand,
  /// so nothing in a value (a quote, a "$", a nested reference) can change
  /// what the condition tests. Bounded as Expand, with one budget for the
  /// whole text.
  std::string ExpandQuoted(std::string_view text) const { return ExpandQuotedWhole(text).text; }
  /// ExpandQuoted, saying whether a bound stopped it.
  Expansion ExpandQuotedWhole(std::string_view text) const;

 private:
  std::string expandWithBudget(std::string_view text, bool quoted, int& budget,
                               bool& complete) const;

  mutable std::recursive_mutex lock_;  // guards table_
  bool lockReads_;
  TStringHashTable table_;
};

/// Holds the store's lock for a scope and gives its table: the one-step
/// read-modify-write of the job progress and cancel bookkeeping.
///   LockedTable locked(store, true);
///   if (const std::string* v = locked->Lookup(name, locked->hash(name))) ...
///   locked->Put(name, "TRUE");
class LockedTable {
 public:
  LockedTable(TVariableManager& store, bool forWriting) : store_(store), forWriting_(forWriting) {
    store_.Lock(forWriting_);
  }
  ~LockedTable() { store_.Unlock(forWriting_); }
  LockedTable(const LockedTable&) = delete;
  LockedTable& operator=(const LockedTable&) = delete;

  TStringHashTable& table() { return store_.Table(); }
  TStringHashTable* operator->() { return &store_.Table(); }

 private:
  TVariableManager& store_;
  bool forWriting_;
};

}  // namespace setup
