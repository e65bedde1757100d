#pragma once
// What a folder watch saw of the files of a folder, name by name: how often
// each was opened, closed after writing, closed without writing and
// changed, and when it last closed or changed. From that the intake tells
// whether a writer is still at a file, whoever the writer is: a process of
// another user is invisible in /proc, but its opens and closes show here.
//
// A name keeps what was seen of it across a rename between watched names
// (the writer's "write aside, then rename in") and loses it when the file
// is deleted or moved out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/loop/clock.h"

namespace kevarun {

/// What the watch saw of one name.
struct NameActivity {
  int opens = 0;
  int closesAfterWrite = 0;
  int closesWithoutWrite = 0;
  int changes = 0;
  /// Opens not closed yet. A close when none is counted belongs to an open
  /// from before the watch began: the count stays at 0.
  int openNow = 0;
  /// Written to since its last close after writing, or written to with no
  /// such close seen yet.
  bool changedSinceClose = false;
  /// When (the clock's milliseconds) it last closed, changed, had its
  /// attributes set or came into the folder.
  std::int64_t lastEventMs = 0;

  /// The watch saw the file opened: it knows its writers.
  bool seenOpen() const { return opens > 0; }
  /// No writer holds it open, nothing was written since its last close, and
  /// that close (and every later change) lies `settleMs` back.
  bool done(std::int64_t nowMs, int settleMs) const {
    return openNow == 0 && !changedSinceClose && nowMs - lastEventMs >= settleMs;
  }
};

/// Loop thread only. The clock must outlive it.
class FolderActivity {
 public:
  explicit FolderActivity(const platform::loop::Clock& clock) : clock_(clock) {}

  void opened(const std::string& name) {
    NameActivity& a = at(name);
    ++a.opens;
    ++a.openNow;
  }
  void closed(const std::string& name, bool afterWrite) {
    NameActivity& a = at(name);
    ++(afterWrite ? a.closesAfterWrite : a.closesWithoutWrite);
    if (a.openNow > 0) --a.openNow;
    // A reader's close ends no writing (and the kernel counts two opens in
    // a row as one, so the writer may still hold the file).
    if (afterWrite) a.changedSinceClose = false;
  }
  /// Its bytes were written.
  void changed(const std::string& name) {
    NameActivity& a = at(name);
    ++a.changes;
    a.changedSinceClose = true;
  }
  /// Made, or its attributes or times set: the settle time starts again.
  void touched(const std::string& name) { at(name); }
  /// Moved in from a folder outside the watch: nothing is known of it but
  /// the time it came.
  void arrived(const std::string& name) {
    names_[name] = {};
    at(name);
  }
  /// Renamed between two watched names. Still the file it was: a writer
  /// that holds it open holds it under its new name, and its last close
  /// stays its last close.
  void renamed(const std::string& from, const std::string& to) {
    const auto it = names_.find(from);
    if (it == names_.end()) {
      arrived(to);
      return;
    }
    const NameActivity moved = it->second;
    names_.erase(it);
    names_[to] = moved;
  }
  /// Deleted or moved out.
  void gone(const std::string& name) { names_.erase(name); }
  /// Forgets everything (the watch can no longer be trusted).
  void clear() { names_.clear(); }

  /// What was seen of `name`; nothing when the watch saw nothing of it.
  std::optional<NameActivity> find(const std::string& name) const {
    const auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return it->second;
  }

 private:
  NameActivity& at(const std::string& name) {
    NameActivity& activity = names_[name];
    activity.lastEventMs = clock_.nowMs();
    return activity;
  }

  const platform::loop::Clock& clock_;
  std::map<std::string, NameActivity> names_;
};

}  // namespace kevarun
