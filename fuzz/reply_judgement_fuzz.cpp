// The judgement of a register reply: any command line and any reply frame,
// with any answers to the follow-up requests ("#100", "$1033") or none, in
// virtual time. A failing step raises its run-time error; nothing else.

#include <deque>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/command_fields.h"
#include "kevarun/commands/reply_judgement.h"
#include "kevarun/link/frame.h"
#include "kevarun/link/frame_handler.h"
#include "platform/forms/desktop.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"

namespace {

using namespace kevarun;

class QuietTrace : public LinkTrace {
 public:
  void SCRIVITRACE(bool, bool, std::string_view, int) override {}
  TraceFlags& flags() override { return flags_; }

 private:
  TraceFlags flags_;
};

class QuietConsole : public ConsolePort,
                     public ConsoleServices,
                     public CommandFilesPort,
                     public LinkServices,
                     public MainWindowHost {
 public:
  void Termina() override {}
  void sendToClient(const std::string&) override {}
  void timerLampChanged(int, bool) override {}
  void TRIPLOBEEP() override {}
  int EseguiDaMenu(int) override { return 0; }
  void Command2_Click() override {}
  void M3_Click() override {}
  void dropQueuedCommandFiles() override {}
  void GESTIONEFILESTATUS(int) override {}
  std::vector<std::string> CodiciCassetto(const std::string&) override { return {}; }
  std::string programFolder() const override { return "C:\\KR"; }
  bool fileExists(const std::string&) override { return false; }
  void traceFileOnly(const std::string&) override {}
  bool flagErrore() const override { return false; }
  void setFlagErrore(bool) override {}
  int primoPiano() const override { return 0; }
  void tripleBeep() override {}
};

/// The status request as one "$1033" exchange.
class StatusRequest : public CommandsPort {
 public:
  explicit StatusRequest(Exchange& exchange) : exchange_(exchange) {}
  void INVIO1033() override {
    exchange_.INVIAEATTENDI({.Trama = "$1033", .Codice = "1033", .Timeout = 5000});
  }
  void VISUALIZZAZIONE1033(const std::string&) override {}
  void INVIO1033RECOVERY(std::string&) override {}
  void VISUALIZZAZIONE1033RECOVERY(const std::string&) override {}

 private:
  Exchange& exchange_;
};

/// One instance's link and command processing around the judgement; the
/// register answers each frame sent with the next of `answers` (none left:
/// no answer).
struct World {
  World() {
    main.load();
    settings.ComPort = 20;
  }

  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  // A wait always has a timer to reach: no virtual wait can hang.
  platform::loop::Timer ceiling{loop, [] {}, 24 * 3600 * 1000, true};
  platform::forms::ScriptedPrompter prompter;
  platform::forms::Desktop desktop{loop, prompter};
  QuietConsole console;
  MainWindow main{desktop, console};
  ParametriConfigurazione settings;
  ElencoMessaggi messages;
  QuietTrace trace;
  LinkState state;
  LinkContext context{loop, state, main, settings, messages, trace, console};
  std::deque<std::string> answers;
  Exchange exchange{context, [this](const std::string&) {
                      if (answers.empty()) return true;
                      std::string frame = std::move(answers.front());
                      answers.pop_front();
                      loop.post([this, frame] { handler.ZenC1_FRAMEMESSAGE(0, frame); });
                      return true;
                    }};
  FrameHandler handler{context, exchange, console, console};
  CommandsState commands;
  StatusState status;
  PollState polls;
  StatusRequest statusRequest{exchange};
  CommandEnvironment env{context, exchange, commands, status, polls, statusRequest, console};
  ReplyJudgement judgement{env};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  World world;
  world.commands.NumeroLinea = in.ConsumeIntegralInRange<std::int16_t>(0, 1100);
  const CampiComando campi = ASSEGNACOMANDO(in.ConsumeRandomLengthString(128), fuzz::nullSink());
  ANALISIRISPOSTA(world.state.frame, in.ConsumeRandomLengthString(128), "0", fuzz::nullSink());
  for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) {
    world.answers.push_back(in.ConsumeRandomLengthString(128));
  }
  RetryFlags retry;
  try {
    for (int round = 0; round < 3; ++round) {
      if (world.judgement.judge(campi, retry) != Verdict::kRetry) break;
    }
  } catch (const VbError&) {
    // A step's run-time error (a line out of the tables: 9).
  }
  return 0;
}
