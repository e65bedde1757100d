#pragma once
// Test bench for command execution and its judgement: the link bench (a
// virtual-time loop, the main window, a fake driver whose frames reach the
// real exchange and frame handler) with the command-processing state, the
// real status request and a fake console.
//
// Verbs: replies(frame, {...}) scripts the register's answer to successive
// sends of one frame ("" for silence); run(line) splits a line and executes it
// as line 1; reply(code, result, detail) builds a reply frame.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kevarun/commands/command_fields.h"
#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/console_services.h"
#include "kevarun/commands/reply_judgement.h"
#include "kevarun/commands/run_command.h"
#include "kevarun/commands/status_request.h"
#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun::testing {

class FakeConsoleServices : public ConsoleServices {
 public:
  int EseguiDaMenu(int kind) override {
    calls.push_back("EseguiDaMenu");
    if (onMenu) onMenu();
    return 0;
  }
  void Command2_Click() override { calls.push_back("Command2_Click"); }
  void M3_Click() override { calls.push_back("Termina"); }

  std::vector<std::string> calls;
  std::function<void()> onMenu;
};

class CommandBench : public LinkBench {
 public:
  CommandBench() {
    state.StatoECR.Collegamento = true;
    state.PosizioneChiave = "COM";
    status.StatoCartaSP = "OK";
    sendFrame = [this](const std::string& frame) {
      driver.sent.push_back(frame);
      auto it = queued_.find(frame);
      if (it == queued_.end() || it->second.empty()) return true;
      const auto [text, afterMs] = it->second.front();
      it->second.pop_front();
      if (!text.empty()) driver.deliver(text, afterMs);
      return true;
    };
  }

  /// The register answers successive sends of `frame` with these replies
  /// (each after `afterMs`); "" is a send left without reply, and so is every
  /// send beyond the list.
  void replies(const std::string& frame, std::vector<std::string> texts, int afterMs = 100) {
    for (std::string& text : texts) queued_[frame].push_back({std::move(text), afterMs});
  }

  /// A reply frame: code, result and the fields after them (index 2 on).
  static std::string reply(const std::string& code, const std::string& result,
                           std::vector<std::string> more = {}) {
    std::string frame = CODIFICACAMPO(code) + CODIFICACAMPO(result);
    for (const std::string& field : more) frame += CODIFICACAMPO(field);
    return frame;
  }

  /// The frame of a command line as RUNCMD sends it (no quotes, no "!1").
  std::string frameOfLine(const std::string& line) {
    const CampiComando c = ASSEGNACOMANDO(line, nullSink());
    std::string frame;
    for (int i = 0; i <= c.UltimoCampoComando; ++i) frame += CODIFICACAMPO(c[i]);
    return frame;
  }

  /// The status reply "$1033" with `detail` at index 3.
  static std::string statusReply(const std::string& detail) {
    return reply("1033", "0", {"41", detail, "000000000000"});
  }

  /// Splits `line` and runs it as line `numeroLinea`; returns the fields as
  /// RUNCMD left them.
  CampiComando run(const std::string& line, int lineNumber = 1) {
    CampiComando fields = ASSEGNACOMANDO(line, trace.fileOnlySink());
    commands.NumeroLinea = static_cast<std::int16_t>(lineNumber);
    runner.RUNCMD(fields, line);
    return fields;
  }

  /// Virtual milliseconds that `line` takes to run.
  std::int64_t durationOf(const std::string& line) {
    const std::int64_t start = now();
    run(line);
    return now() - start;
  }

  const std::string& lineResult(int n = 1) const { return commands.EsitiLinee[n]; }
  const std::string& lineData(int n = 1) const { return commands.DatiLinee[n]; }

  /// The trace lines that contain `text`.
  std::vector<std::string> traced(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  CommandsState commands;
  StatusState status;
  PollState polls;
  StatusDecoder decoder{context, exchange, status, [](const std::string&) { return false; }};
  StatusRequest statusRequest{context, exchange, status, decoder, services};
  FakeConsoleServices consoleServices;
  CommandEnvironment env{context, exchange,      commands,       status,
                         polls,   statusRequest, consoleServices};
  CommandRunner runner{env};
  ReplyJudgement judgement{env};

 private:
  static TraceSink nullSink() {
    return [](const std::string&) {};
  }

  std::map<std::string, std::deque<std::pair<std::string, int>>> queued_;
};

}  // namespace kevarun::testing
