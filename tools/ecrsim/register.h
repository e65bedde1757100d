#pragma once
// The simulated fiscal register: takes the bridge's command frames, answers
// them from its state (commands.h holds the command table), sends events on
// its own, and misbehaves on request (script_rules.h). Transport-free: a test
// hands it frames directly; Endpoint (endpoint.h) puts it on an event loop
// with delays, and the ecrsim program on TCP or a pseudo-terminal.
//
// Not thread-safe: one thread (the loop's) uses it.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ecrsim/frame_codec.h"
#include "tools/ecrsim/model_profile.h"
#include "tools/ecrsim/register_state.h"
#include "tools/ecrsim/script_rules.h"

namespace ecrsim {

/// A frame the register sends, `delayMs` after the command that caused it.
struct Outgoing {
  std::string frame;
  int delayMs = 0;
};

/// Everything the register does about one received frame.
struct Response {
  std::vector<Outgoing> frames;
  /// Drop the link instead of (or after) answering.
  bool dropLink = false;
};

class Register {
 public:
  /// A fresh register of the "basic" profile, or of `model`.
  Register();
  explicit Register(const ModelProfile& model);

  /// The reply frames for one command frame, scripted delays ignored (a late
  /// reply is still returned; a silent or dropped one is not). Unsolicited
  /// frames the command caused wait in pullUnsolicited().
  std::vector<std::string> receive(const std::string& frame);
  /// The same with the delays and the drop, for a transport.
  Response respond(const std::string& frame);

  /// Frames the register sent on its own since the last call, oldest first.
  std::vector<std::string> pullUnsolicited();
  bool hasUnsolicited() const { return !outbox_.empty(); }
  /// True once after dropLink() or a drop rule: the transport closes the link.
  bool takeDropRequest();

  // Scripting. `code` is a command code ("1033", "2" matches "002") or ""
  // / "all" for every command; `count` the number of commands it applies
  // to, -1 for every one.
  void delay(std::string_view code, int ms, int count = -1);
  void silent(std::string_view code, int count = -1);
  void twice(std::string_view code, int count = -1);
  /// Answers `result` (then `extra` fields) without acting on the command.
  void forceResult(std::string_view code, std::string result, int count = -1, Fields extra = {});
  /// Drops the link when such a command comes, without answering it.
  void dropOn(std::string_view code, int count = -1);
  void clearRules(std::string_view code = "");
  RuleSet& rules() { return rules_; }

  // Events the register sends on its own.
  void sendEvent(const Fields& fields);
  /// "414": the drawer key, with the model's first drawer code by default.
  void drawerKey(std::optional<std::string> code = std::nullopt);
  /// "514" with a detail: "1"/"2" key, "99" switch-off, "100".."102",
  /// "10053", "10054" link lost.
  void channelEvent(std::string detail);
  /// "1214".."1217" with a text.
  void notice(int code, std::string text);
  /// The link goes down now (the transport closes it).
  void dropLink();

  // State.
  RegisterState& state() { return state_; }
  const RegisterState& state() const { return state_; }
  /// Becomes a fresh register of `model` (counters, tables and rules kept).
  void setModel(const ModelProfile& model);
  /// Puts the register in a fiscal state with an open document that suits
  /// it: of `documentType` (-1: 1 for receipts, 2 for a non-fiscal receipt,
  /// 1 otherwise), opened by a 10xx command when `family10xx`.
  void setFiscalState(int state, int subState = 0, int documentType = -1, bool family10xx = false);
  /// Key position; sends the "514" event "1" or "2".
  void setKeyInCom(bool inCom);
  /// Switch off (event "514" "99", then silence) or on.
  void setPowered(bool on);

  /// How many received frames the log keeps; past it the older half goes.
  static constexpr std::size_t kReceivedLogLimit = 100000;
  /// Frames received, as they came (the latest kReceivedLogLimit at most), and what was wrong with the ones that
  /// could not be read.
  const std::vector<std::string>& received() const { return received_; }
  const std::vector<std::string>& errors() const { return errors_; }
  /// Command codes received, in order (field 1 of each readable frame).
  std::vector<std::string> receivedCodes() const;

 private:
  Fields execute(const Fields& command);
  RegisterState state_;
  RuleSet rules_;
  std::deque<std::string> outbox_;
  std::vector<std::string> received_;
  std::vector<std::string> errors_;
  bool dropRequested_ = false;
};

}  // namespace ecrsim
