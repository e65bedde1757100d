#include "kevarun/console/client_dispatcher.h"

#include "kevarun/console/client_messages.h"

namespace kevarun {

namespace {

/// `RichiestaNome`'s interval between exchanges, as the window starts it.
constexpr int kDefaultReplyTimeoutMs = 8000;
/// The pause before the answer goes out, without processing events.
constexpr int kAnswerPauseMs = 40;

/// Puts the frame switches back however the exchange ends.
struct FrameSwitches {
  LinkState& state;
  TraceFlags& flags;
  const bool traceFile = flags.FlagTraceFile;
  ~FrameSwitches() {
    state.FlagDatiRisposta1 = 0;
    flags.FlagTraceFile = traceFile;
  }
};

/// The first field of a joined reply ("1090" of "1090;0").
std::string firstField(const std::string& compact) {
  return compact.substr(0, compact.find(';'));
}

}  // namespace

ClientDispatcher::ClientDispatcher(ClientDispatcherParts parts) : p_(parts) {
  MainWindow& m = p_.link.Main;
  m.TimerInvioTCP.onTimer =
      p_.exchange.whenIdle(m.TimerInvioTCP, [this] { TimerInvioTCP_Timer(); });
}

ClientDispatcher::~ClientDispatcher() {
  p_.link.Main.TimerInvioTCP.onTimer = nullptr;
}

void ClientDispatcher::TimerInvioTCP_Timer() {
  MainWindow& m = p_.link.Main;
  m.TimerInvioTCP.setEnabled(false);
  trapErrors(p_.link.trace.fileOnlySink(), ErrorTail::timer("TIMERINVIOTCP"),
             [&] { dispatchOne(); });
  if (m.List5.listCount() > kSentFramesKept) m.List5.clear();
  m.TimerInvioTCP.setEnabled(true);
}

void ClientDispatcher::dispatchOne() {
  MainWindow& m = p_.link.Main;
  if (m.List4.listCount() == 0) return;
  const std::string F = m.List4.list(0);
  const int client = m.List4.itemData(0);
  m.List4.removeItem(0);
  if (!registerReady()) {
    p_.link.trace.fileLine(" STCP.....");
    return;
  }
  LinkState& s = p_.link.state;
  FrameSwitches switches{s, p_.link.trace.flags()};
  p_.link.trace.flags().FlagTraceFile = false;
  m.List5.addItem(F);
  const std::string code = frameCode(F);
  // The joined reply texts are built while a client frame is in flight.
  s.FlagDatiRisposta1 = 1;
  const bool answered = p_.exchange.INVIAEATTENDI({.Trama = F,
                                                   .Codice = code,
                                                   .Timeout = clientReplyTimeoutMs(code),
                                                   .trace = SendLine::with(true, false)});
  m.RichiestaNome.setInterval(kDefaultReplyTimeoutMs);
  p_.link.loop.sleep(kAnswerPauseMs);
  // Only the reply to this frame answers it: not a frame decoded before or
  // after it.
  const std::string& compact = s.frame.RispostaCompatta;
  const std::string line =
      answered && firstField(compact) == code ? compact + ";" : code + ";" + kNoReplyResult + ";";
  p_.Winsock1.sendToConnection(client, line);
  p_.link.trace.fileLine(" RTCP : " + line);
}

bool ClientDispatcher::registerReady() const {
  return p_.link.Main.Picture2.backColor() == palette::kLightGreen && !p_.FlagEstrazioneRapporti &&
         p_.connection.FlagProntoTCP && !p_.link.state.FlagBloccoPolling;
}

}  // namespace kevarun
