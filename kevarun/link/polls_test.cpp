/*
 * Drives the polls, the receipt-number read and the socket close on a test bench with a simulated
 * register and clock. The bench scripts replies by request frame, then compares the frames sent,
 * the trace lines and the time that passed. A request with no scripted reply runs into its
 * time-out, which is how silence is tested. The socket tests use a fake port that records its
 * calls and can fail on demand.
 */
#include "kevarun/link/polls.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kevarun/basic/vb_error.h"
#include "kevarun/link/link_test_fixture.h"

namespace kevarun::testing {
namespace {

// Adds the polls and their state to the link bench, and notes when each frame goes out.
class PollBench : public LinkBench {
 public:
  // Notes the time before passing the frame on, so a send that then fails is still recorded. The
  // driver's own list holds frames without times.
  PollBench() {
    sendFrame = [this](const std::string& f) {
      sends.push_back({now(), f});
      return driver.SendFrame(f);
    };
  }

  /// Calls `poll` `times` times; the results joined ("111...0").
  std::string call(std::string (Polls::*poll)(), int times) {
    std::string results;
    for (int i = 0; i < times; ++i) results += (polls.*poll)();
    return results;
  }

  // Declared before polls, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  PollState pollState;
  Polls polls{context, exchange, pollState};
  std::vector<std::pair<std::int64_t, std::string>> sends;
};

// The counter starts at 0 and the first 721 calls raise it to 721; call 722 finds it no longer
// below 721, sends, and sets it to 1. From 1 it takes 720 counting calls to reach 721 again, so
// the next send is the 721st call after.
TEST_F(PollBench, PollingSendsOnThe722ndCallThenEvery721st) {
  answer("$1302!1", frameOf({"1302", "0"}), 10);
  EXPECT_EQ(std::string(721, '1'), call(&Polls::CmdPolling, 721));
  EXPECT_TRUE(driver.sent.empty());
  EXPECT_EQ("0", polls.CmdPolling());
  EXPECT_EQ(std::vector<std::string>{"$1302!1"}, driver.sent);
  EXPECT_EQ(std::string(720, '1') + "0", call(&Polls::CmdPolling, 721));
  EXPECT_EQ(2u, driver.sent.size());
}

TEST_F(PollBench, PollingStaysOutOfTheList) {
  trace.switches.FlagTraceLista = true;
  trace.switches.FlagTraceFile = true;
  // At the limit already, so the next call sends without 721 calls before it.
  pollState.ContatorePolling = 721;
  answer("$1302!1", frameOf({"1302", "0"}), 10);
  EXPECT_EQ("0", polls.CmdPolling());
  // The mark before the bar shows L for the list and F for the file. Both lines go to the file
  // alone, although the list switch was on before the call.
  EXPECT_EQ((std::vector<std::string>{"-F| S:$1302!1", "-F| R:" + frameOf({"1302", "0"})}),
            trace.lines);
  EXPECT_TRUE(trace.switches.FlagTraceLista);
  // The counter restarts at 1, not 0, which makes the later periods one call shorter than the
  // first.
  EXPECT_EQ(1, pollState.ContatorePolling);
}

// The error leaves the guarded block before the line that restores the list switch, so the switch
// stays off. The counter was reset before the send, so the next try comes a whole period later.
TEST_F(PollBench, PollingFailureIsTracedAndLeavesTheListSwitchOff) {
  trace.switches.FlagTraceLista = true;
  pollState.ContatorePolling = 721;
  driver.failSend = true;
  EXPECT_EQ("0", polls.CmdPolling());
  EXPECT_EQ("-F| -----> Errore in CmdPolling :  68", trace.lines.back());
  EXPECT_FALSE(trace.switches.FlagTraceLista);
}

// The result is "0" whether the call counts or sends, so only the frames sent tell the two apart.
// Calls 1 to 21 count up to 21 and call 22 sends; from 1, the next pair needs 20 counting calls
// and then the sending one.
TEST_F(PollBench, Polling100SendsAPairOnThe22ndCallThenEvery21st) {
  answer("#100", frameOf({"100", "0"}), 10);
  EXPECT_EQ(std::string(22, '0'), call(&Polls::CmdPolling100, 22));
  EXPECT_EQ((std::vector<std::string>{"#100", "#100"}), driver.sent);
  EXPECT_EQ(std::string(21, '0'), call(&Polls::CmdPolling100, 21));
  EXPECT_EQ(4u, driver.sent.size());
}

TEST_F(PollBench, Polling100PairIsSentEvenToASilentRegisterAndTracedNowhere) {
  trace.switches.FlagTraceLista = true;
  trace.switches.FlagTraceFile = false;
  pollState.ContatorePolling100 = 21;
  const std::int64_t start = now();
  EXPECT_EQ("0", polls.CmdPolling100());
  // Each waits its 3200 ms; the 200 ms pause between them blocks.
  ASSERT_EQ(2u, sends.size());
  // The first request goes out at once, the second after 3200 + 200 = 3400 ms, and its own wait
  // ends at 3400 + 3200 = 6600 ms.
  EXPECT_EQ(start, sends[0].first);
  EXPECT_EQ(start + 3200 + 200, sends[1].first);
  EXPECT_EQ(start + 6600, now());
  // The poll's time-out stays in the timer's interval afterwards, and that interval is what a
  // request without its own time-out waits.
  EXPECT_EQ(3200, main.RichiestaNome.interval());
  EXPECT_EQ((std::vector<std::string>{"--| S:#100", "--| S:#100"}), trace.lines);
  EXPECT_TRUE(trace.switches.FlagTraceLista);
  EXPECT_TRUE(trace.switches.FlagTraceFile);  // whatever the setting says
}

// ---- The receipt number ----

struct ReceiptCase {
  // One receipt-number read: the flags and the setting that choose the request, the scripted
  // replies, the frames that must go out in order, and the resulting line.
  const char* name;
  bool FlagFatturaOrdinaria;
  bool FlagDocumento10xx;
  bool rt;
  int Regola_20;
  /// Frames sent -> reply fields ({} for silence).
  std::vector<std::pair<std::string, std::vector<std::string_view>>> register_;
  std::vector<std::string> sent;
  const char* line;
};

class ReceiptTest : public PollBench, public ::testing::WithParamInterface<ReceiptCase> {};

// Expects both the exact requests and the line, so a needless second question fails even when the
// number comes out right.
TEST_P(ReceiptTest, Line) {
  const ReceiptCase& c = GetParam();
  pollState.FlagFatturaOrdinaria = c.FlagFatturaOrdinaria;
  pollState.FlagDocumento10xx = c.FlagDocumento10xx;
  pollState.FlagRT = c.rt;
  settings.Regola_20 = static_cast<std::int16_t>(c.Regola_20);
  pollState.RigaNumeroScontrino = "Numero Scontrino : -";
  for (const auto& [frame, reply] : c.register_) {
    std::string replyFrame;
    for (std::string_view field : reply) replyFrame += CODIFICACAMPO(field);
    answer(frame, replyFrame, 10);
  }
  // A frame decoded before: a silent register must not lend its number.
  registerSays(frameOf({"1302", "0", "", "", "777"}));
  advance(5);

  polls.LETTURANUMEROSCONTRINO();
  EXPECT_EQ(c.sent, driver.sent);
  EXPECT_EQ(c.line, pollState.RigaNumeroScontrino);
}

// Scripted replies are found by the request's text, so this must be built exactly as the code
// under test builds it.
const std::string kRequest1302 = "$1302" + CODIFICACAMPO("10") + CODIFICACAMPO("30");

// Receipt numbers stay text: "000125" keeps its zeros, " 0042-0007 " is only trimmed and blanks
// become "0". Invoice numbers are converted and reduced by 1, so "000125" gives 124. The 5300
// request needs both the RT flag and Regola_20 at 1. In the 10xx cases, a "0" at index 1 accepts
// the first reply (31 gives 30), while "5" leads to the second request, whose 9 gives 8. Silence
// at either request gives the dash and no further request.
INSTANTIATE_TEST_SUITE_P(
    Polls, ReceiptTest,
    ::testing::Values(
        ReceiptCase{"Receipt",
                    false,
                    false,
                    false,
                    1,
                    {{kRequest1302, {"1302", "0", "", "", "000125"}}},
                    {kRequest1302},
                    "Numero Scontrino : 000125"},
        ReceiptCase{"ReceiptBlankNumber",
                    false,
                    false,
                    false,
                    1,
                    {{kRequest1302, {"1302", "0", "", "", "   "}}},
                    {kRequest1302},
                    "Numero Scontrino : 0"},
        ReceiptCase{"ReceiptRt",
                    false,
                    false,
                    true,
                    1,
                    {{"$5300!6!3", {"5300", "0", "", "", " 0042-0007 "}}},
                    {"$5300!6!3"},
                    "Numero Scontrino : 0042-0007"},
        ReceiptCase{"ReceiptRtWithoutFullIdentifier",
                    false,
                    false,
                    true,
                    0,
                    {{kRequest1302, {"1302", "0", "", "", "9"}}},
                    {kRequest1302},
                    "Numero Scontrino : 9"},
        ReceiptCase{
            "ReceiptSilent", false, false, false, 1, {}, {kRequest1302}, "Numero Scontrino : -"},
        ReceiptCase{"Invoice",
                    true,
                    false,
                    false,
                    1,
                    {{"$1358!1!1", {"1358", "0", "", "", "000125"}}},
                    {"$1358!1!1"},
                    "Numero Scontrino : 124"},
        ReceiptCase{
            "InvoiceSilent", true, false, false, 1, {}, {"$1358!1!1"}, "Numero Scontrino : -"},
        ReceiptCase{
            "Invoice10xx",
            true,
            true,
            false,
            1,
            {{"$1090!8!3", {"1090", "0", "", "", "31"}}, {"$1090!8!5", {"1090", "0", "", "", "9"}}},
            {"$1090!8!3"},
            "Numero Scontrino : 30"},
        ReceiptCase{
            "Invoice10xxAskedAgain",
            true,
            true,
            false,
            1,
            {{"$1090!8!3", {"1090", "5", "", "", "31"}}, {"$1090!8!5", {"1090", "0", "", "", "9"}}},
            {"$1090!8!3", "$1090!8!5"},
            "Numero Scontrino : 8"},
        ReceiptCase{
            "Invoice10xxSilent", true, true, false, 1, {}, {"$1090!8!3"}, "Numero Scontrino : -"},
        ReceiptCase{"Invoice10xxSilentOnSecondAsk",
                    true,
                    true,
                    false,
                    1,
                    {{"$1090!8!3", {"1090", "5", "", "", "31"}}},
                    {"$1090!8!3", "$1090!8!5"},
                    "Numero Scontrino : -"}),
    [](const ::testing::TestParamInfo<ReceiptCase>& info) { return info.param.name; });

// The conversion fails before the line is assigned, so the caller gets error 13 and the earlier
// text survives.
TEST_F(PollBench, InvoiceNumberThatIsNoNumberGoesToTheCaller) {
  pollState.FlagFatturaOrdinaria = true;
  pollState.RigaNumeroScontrino = "Numero Scontrino : -";
  answer("$1358!1!1", frameOf({"1358", "0", "", "", "12a"}), 10);
  try {
    polls.LETTURANUMEROSCONTRINO();
    FAIL() << "no error";
  } catch (const VbError& e) {
    EXPECT_EQ(13, e.number());
  }
  EXPECT_EQ("Numero Scontrino : -", pollState.RigaNumeroScontrino);
}

// Nothing answers, so the wait lasts the whole 10000 ms set in the timer. Unlike the polls, this
// request follows the operator's trace switches and does appear in the list.
TEST_F(PollBench, ReceiptRequestUsesTheTimeOutInForceAndTheUsualTrace) {
  trace.switches.FlagTraceLista = true;
  main.RichiestaNome.setInterval(10000);
  const std::int64_t start = now();
  polls.LETTURANUMEROSCONTRINO();
  EXPECT_EQ(start + 10000, now());
  EXPECT_EQ("L-| S:" + kRequest1302, trace.lines.front());
}

// ---- The socket channel ----

class FakeClientSockets : public ClientSocketsPort {
 public:
  int NumeroClient() const override { return count; }
  void setNumeroClient(int n) override { count = n; }
  void closeClient(int i) override {
    // Recorded before the error is raised, so a failed close still shows in the calls.
    calls.push_back("close " + std::to_string(i));
    if (closeFails) throw VbError(kErrSocketState);
  }
  void unloadClient(int i) override { calls.push_back("unload " + std::to_string(i)); }

  int count = 0;
  bool closeFails = false;
  std::vector<std::string> calls;
};

// The close raises, yet the unload, the trace line, the count and the label colour must all
// follow, since each step is guarded on its own.
TEST_F(PollBench, SocketCloseClosesEachClientEvenWhenAStepFails) {
  settings.STCP_Abilitazione = 1;
  main.Label14.setForeColor(platform::forms::rgb(0, 255, 0));
  FakeClientSockets sockets;
  sockets.count = 1;
  sockets.closeFails = true;
  EXPECT_EQ(0, CHIUDICANALESOCKET(context, sockets));
  EXPECT_EQ((std::vector<std::string>{"close 1", "unload 1"}), sockets.calls);
  EXPECT_EQ(std::vector<std::string>{"-F| STCP : CLOSE  1"}, trace.lines);
  EXPECT_EQ(0, sockets.count);
  EXPECT_EQ(platform::forms::kButtonText, main.Label14.foreColor());
}

// With a count of 0 the loop body never runs, but the label is still reset after it.
TEST_F(PollBench, SocketCloseWithoutClientOnlyResetsTheIndicator) {
  settings.STCP_Abilitazione = 1;
  main.Label14.setForeColor(platform::forms::rgb(0, 255, 0));
  FakeClientSockets sockets;
  EXPECT_EQ(0, CHIUDICANALESOCKET(context, sockets));
  EXPECT_TRUE(sockets.calls.empty());
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_EQ(platform::forms::kButtonText, main.Label14.foreColor());
}

// The setting is tested before anything else, so even a loaded client, its count and the label
// colour stay untouched.
TEST_F(PollBench, SocketCloseDoesNothingWithTheChannelOff) {
  settings.STCP_Abilitazione = 0;
  main.Label14.setForeColor(platform::forms::rgb(0, 255, 0));
  FakeClientSockets sockets;
  sockets.count = 1;
  EXPECT_EQ(0, CHIUDICANALESOCKET(context, sockets));
  EXPECT_TRUE(sockets.calls.empty());
  EXPECT_EQ(1, sockets.count);
  EXPECT_EQ(platform::forms::rgb(0, 255, 0), main.Label14.foreColor());
}

}  // namespace
}  // namespace kevarun::testing
