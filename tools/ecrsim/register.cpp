/*
 * Turns one command frame into zero or more reply frames. respond() logs and decodes the frame,
 * looks at the power state and then at the scripted rules; a command that no rule has settled goes
 * to execute(), which checks the key and the printer before it runs the handler found in the
 * command table. Events take a separate path: those of a handler and those of the scripting calls
 * pass through sendEvent() into outbox_ and wait there for pullUnsolicited().
 */
#include "tools/ecrsim/register.h"

#include <stdexcept>

#include "tools/ecrsim/commands.h"

namespace ecrsim {
Register::Register() : Register(*findProfile("basic")) {}

Register::Register(const ModelProfile& model) : state_(RegisterState::fresh(model)) {}

std::vector<std::string> Register::receive(const std::string& frame) {
  std::vector<std::string> out;
  for (Outgoing& o : respond(frame).frames) out.push_back(std::move(o.frame));
  return out;
}

Response Register::respond(const std::string& frame) {
  // The log serves tests and "show"; a long run keeps only its recent part.
  if (received_.size() >= kReceivedLogLimit) {
    // Half the log goes at once, 50000 of 100000 frames, so the costly shift of the rest comes
    // once in 50000 commands and not with each one.
    received_.erase(received_.begin(), received_.begin() + kReceivedLogLimit / 2);
  }
  // Logged before decoding, so received() also shows unreadable frames and those sent while the
  // register is switched off.
  received_.push_back(frame);
  Response response;
  std::optional<Fields> fields = decodeFields(frame);
  if (!fields) {
    errors_.push_back("unreadable frame: " + describeFrame(frame));
    return response;
  }
  // Checked before the rules, so a command that a switched-off register ignores does not use up a
  // counted rule.
  if (!state_.poweredOn) return response;
  const Decision d = rules_.decide((*fields)[0]);
  if (d.drop) {
    response.dropLink = true;
    return response;
  }
  if (d.silent) return response;
  Fields reply;
  // The handler, the key check and the printer check are all skipped. The code is repeated as it
  // came and the tail follows: result "8" with extra fields "" and "11" for 1082 gives 1082;8;;11.
  if (d.forcedTail) {
    reply = {(*fields)[0]};
    reply.insert(reply.end(), d.forcedTail->begin(), d.forcedTail->end());
  } else {
    reply = execute(*fields);
  }
  std::string encoded;
  try {
    encoded = encodeFrame(reply);
  } catch (const std::invalid_argument&) {
    // The handler may have run by now; its changes and events stand, and only the answer is
    // replaced.
    errors_.push_back("reply field too long for " + (*fields)[0]);
    encoded = encodeFrame({(*fields)[0], result::kBadArgument});
  }
  // All copies carry the same delay, counted from the command, so a doubled reply is due twice at
  // the same moment.
  for (int i = 0; i < d.copies; ++i) response.frames.push_back({encoded, d.delayMs});
  return response;
}

Fields Register::execute(const Fields& fields) {
  const Command command(fields);
  // The lookup goes by number, so "002" finds command 2, while the reply still carries the code as
  // it was received.
  const int code = static_cast<int>(leadingNumber(command.code()));
  // 512 turns the key, so it must pass in any position; otherwise no command could bring the
  // register back.
  if (!state_.keyInCom && code != 512) return command.reply(result::kKeyNotInCom);
  const CommandInfo* info = findCommand(code);
  // A code outside the table is accepted and does nothing: 9876;1 is answered 9876;0.
  if (info == nullptr) return command.ok();
  Effects effects;
  Fields reply;
  const PrinterState& printer = state_.printer;
  if (info->prints && !printer.readyToPrint(state_.model)) {
    const bool journalOpen = state_.model.electronicJournal && printer.journalOpen;
    // Monitor and an open fiscal report do not count as being inside a document, so a paper end
    // there refuses the command outright.
    const bool midDocument =
        state_.fiscalState != kMonitor && state_.fiscalState != kFiscalReportOpen;
    if (printer.coverOpen || printer.clamOpen || journalOpen) {
      return command.reply(result::kCoverOpen);
    }
    // Only a receipt paper end inside a document gets past this point. A sale from Monitor without
    // paper is answered 7 and changes nothing.
    if (printer.receiptPaper != kLevelEnd || !midDocument) {
      return command.reply(result::kPaperEnd);
    }
    // The command is carried out in full and only its result changes: 1323 answers 997, 1030
    // answers 998. The flag leaves the print waiting for a resume command. A refusal by the
    // handler passes through unchanged.
    reply = info->handler(state_, command, effects);
    if (reply[1] == result::kOk) {
      state_.printToResume = true;
      reply[1] = code >= 1300 && code <= 1399 ? result::kInterrupted13xx : result::kInterrupted;
    }
  } else {
    reply = info->handler(state_, command, effects);
  }
  for (const Fields& event : effects.events) sendEvent(event);
  return reply;
}

std::vector<std::string> Register::pullUnsolicited() {
  std::vector<std::string> out(outbox_.begin(), outbox_.end());
  outbox_.clear();
  return out;
}

bool Register::takeDropRequest() {
  const bool was = dropRequested_;
  dropRequested_ = false;
  return was;
}

void Register::delay(std::string_view code, int ms, int count) {
  rules_.add({RuleKind::kDelay, std::string(code), ms, {}, {}, count});
}

void Register::silent(std::string_view code, int count) {
  rules_.add({RuleKind::kSilent, std::string(code), 0, {}, {}, count});
}

void Register::twice(std::string_view code, int count) {
  rules_.add({RuleKind::kTwice, std::string(code), 0, {}, {}, count});
}

void Register::forceResult(std::string_view code, std::string result, int count, Fields extra) {
  rules_.add({RuleKind::kResult, std::string(code), 0, std::move(result), std::move(extra), count});
}

void Register::dropOn(std::string_view code, int count) {
  rules_.add({RuleKind::kDrop, std::string(code), 0, {}, {}, count});
}

void Register::clearRules(std::string_view code) {
  rules_.clear(code);
}

// An event that cannot be encoded is noted in errors_ and not thrown, since an exception leaving
// execute() would lose the reply to the command as well.
void Register::sendEvent(const Fields& fields) {
  try {
    outbox_.push_back(encodeFrame(fields));
  } catch (const std::invalid_argument&) {
    errors_.push_back("event field too long");
  }
}

void Register::drawerKey(std::optional<std::string> code) {
  if (!code) {
    code = state_.model.drawerKeyCodes.empty() ? "0" : state_.model.drawerKeyCodes.front();
  }
  sendEvent({"414", *code});
}

void Register::channelEvent(std::string detail) {
  sendEvent({"514", std::move(detail)});
}

void Register::notice(int code, std::string text) {
  sendEvent({std::to_string(code), std::move(text)});
}

void Register::dropLink() {
  dropRequested_ = true;
}

// Built aside because the old state is still being read. What is not copied starts afresh:
// document, printer, key and power. insert() leaves existing keys alone, so the new register's
// preset values win and only the other old entries are added.
void Register::setModel(const ModelProfile& model) {
  RegisterState next = RegisterState::fresh(model);
  next.receiptNumber = state_.receiptNumber;
  next.invoiceNumber = state_.invoiceNumber;
  next.closingCounter = state_.closingCounter;
  next.dailyTotal = state_.dailyTotal;
  next.grandTotal = state_.grandTotal;
  next.values.insert(state_.values.begin(), state_.values.end());
  next.reports = state_.reports;
  state_ = std::move(next);
}

void Register::setFiscalState(int state, int subState, int documentType, bool family10xx) {
  state_.fiscalState = state;
  state_.subState = subState;
  // Lines, sales and amounts of an earlier document must not leak into the new state. In Monitor
  // the type stays 0, which 1300 reports as no document.
  state_.document = Document{};
  if (state == kMonitor) return;
  state_.document.family10xx = family10xx && state == kDocumentOpen;
  state_.document.type = documentType >= 0 ? documentType : (state == kNonFiscalOpen ? 2 : 1);
}

// The event goes out on each call, even when the key is already in that position.
void Register::setKeyInCom(bool inCom) {
  state_.keyInCom = inCom;
  channelEvent(inCom ? "1" : "2");
}

void Register::setPowered(bool on) {
  // Only a real switch-off is announced. The event is queued and can still be pulled while the
  // register is off.
  if (!on && state_.poweredOn) channelEvent("99");
  state_.poweredOn = on;
}

std::vector<std::string> Register::receivedCodes() const {
  std::vector<std::string> codes;
  for (const std::string& frame : received_) {
    if (std::optional<Fields> f = decodeFields(frame)) codes.push_back((*f)[0]);
  }
  return codes;
}

}  // namespace ecrsim
