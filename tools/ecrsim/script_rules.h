#pragma once
// Scripted misbehaviour of the register: answer late, not at all, twice, with
// a given result, or drop the link instead of answering, for one command code
// or for every command, forever or for the next N commands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ecrsim/frame_codec.h"

namespace ecrsim {

enum class RuleKind { kDelay, kSilent, kTwice, kResult, kDrop };

struct Rule {
  RuleKind kind = RuleKind::kSilent;
  /// Command code the rule applies to, compared by value ("2" matches
  /// "002"); empty for every command.
  std::string code;
  /// kDelay: milliseconds before the answer goes out.
  int delayMs = 0;
  /// kResult: the result field, and fields that follow it in the reply.
  std::string result;
  Fields extra;
  /// Commands the rule still applies to; -1 for every one.
  int remaining = -1;
};

/// What the rules decide for one command.
struct Decision {
  bool silent = false;
  bool drop = false;
  int copies = 1;
  int delayMs = 0;
  /// The reply fields after the code, when a result rule applies.
  std::optional<Fields> forcedTail;
};

/// The rules in force. For each kind the rule of the command's own code wins
/// over a rule for every command; of several for the same code the latest
/// added wins. Applying a counted rule uses up one of its commands.
class RuleSet {
 public:
  void add(Rule rule);
  /// Removes the rules of `code` ("" or "all": every rule).
  void clear(std::string_view code = "");
  Decision decide(std::string_view code);
  const std::vector<Rule>& rules() const { return rules_; }

 private:
  Rule* find(RuleKind kind, std::string_view code);
  std::vector<Rule> rules_;
};

/// The code as a command matches it: leading zeros dropped ("002" -> "2",
/// "000" -> "0"); "all" and "*" become "".
std::string normalizeCode(std::string_view code);

}  // namespace ecrsim
