// The judgement of a register reply: any command line and a reply frame,
// with answers to the follow-up requests ("#100", "$1033") or none, in
// virtual time, then the status display that decodes the last status reply.
// Most frames are made as the register makes them ("<code>!<result>..."
// with a result the judgement tells apart) so that every branch and the
// status decoding are reached; the rest are any bytes. A failing step
// raises its run-time error, nothing else; a judgement asks for the same
// frame again at most twice (once for 996, once for 38/39 or detail 22).

#include <deque>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/command_fields.h"
#include "kevarun/commands/reply_judgement.h"
#include "kevarun/commands/status_request.h"
#include "kevarun/link/frame.h"
#include "kevarun/link/frame_handler.h"
#include "kevarun/link/status_decoding.h"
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
  void M3_Click() override {}
  void sendToClient(const std::string&) override {}
  void timerLampChanged(int, bool) override {}
  void TRIPLOBEEP() override {}
  int EseguiDaMenu(int) override { return 0; }
  void Command2_Click() override {}
  void dropQueuedCommandFiles() override {}
  void GESTIONEFILESTATUS(int) override {}
  std::vector<std::string> CodiciCassetto(const std::string&) override { return {}; }
  std::string programFolder() const override { return "C:\\KR"; }
  bool fileExists(const std::string&) override { return false; }
  void traceFileOnly(const std::string&) override {}
  bool FlagErrore() const override { return false; }
  void setFlagErrore(bool) override {}
  int PrimoPiano() const override { return 0; }
  void tripleBeep() override {}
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
  StatusDecoder decoder{context, exchange, status, [](const std::string&) { return true; }};
  StatusRequest statusRequest{context, exchange, status, decoder, console};
  CommandEnvironment env{context, exchange, commands, status, polls, statusRequest, console};
  ReplyJudgement judgement{env};
};

/// A reply frame: mostly "<code>!<result><rest>" with one of the results the
/// judgement tells apart, else any bytes.
std::string replyFrame(FuzzedDataProvider& in, const std::string& code) {
  static constexpr int kResults[] = {0,  1,   2,   3,   5,   6,   7,   8,   9,   38,
                                     39, 101, 130, 131, 140, 888, 996, 997, 998, 999};
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeRandomLengthString(128);
  return code + "!" + std::to_string(in.PickValueInArray(kResults)) +
         in.ConsumeRandomLengthString(64);
}

/// A follow-up request's answer: its own code and any fields, or any bytes.
std::string answerFrame(FuzzedDataProvider& in) {
  static constexpr const char* kCodes[] = {"#100!0", "$1033!0", "$1033!996", "#612!0",
                                           "#612!999"};
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeRandomLengthString(128);
  return std::string(in.PickValueInArray(kCodes)) + in.ConsumeRandomLengthString(64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kCommands[] = {"1020", "1021", "1080", "1090", "1322", "1352",
                                              "122",  "212",  "312",  "5300", "713"};
  FuzzedDataProvider in(data, size);
  World world;
  world.commands.NumeroLinea = in.ConsumeIntegralInRange<std::int16_t>(0, 1100);
  const std::string command = in.ConsumeBool() ? std::string(in.PickValueInArray(kCommands))
                                               : in.ConsumeRandomLengthString(8);
  const CampiComando campi =
      ASSEGNACOMANDO(command + ";" + in.ConsumeRandomLengthString(64), fuzz::nullSink());
  const std::string code = (command.size() >= 4 ? "$" : "#") + command;
  ANALISIRISPOSTA(world.state.frame, replyFrame(in, code), "0", fuzz::nullSink());
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) {
    world.answers.push_back(answerFrame(in));
  }
  const bool showStatus = in.ConsumeBool();
  RetryFlags retry;
  int retries = 0;
  try {
    for (int round = 0; round < 4; ++round) {
      if (world.judgement.judge(campi, retry) != Verdict::kRetry) break;
      ++retries;
    }
  } catch (const VbError&) {
    // A step's run-time error (a line out of the tables: 9).
  }
  fuzz::check(retries <= 2);
  // The display after a command file decodes the status reply the
  // judgement asked for (its errors are traced, never raised).
  if (showStatus) world.statusRequest.VISUALIZZAZIONE1033("2");
  return 0;
}
