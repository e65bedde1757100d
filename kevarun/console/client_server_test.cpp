// The client PCs' server and dispatcher in a whole instance, over loopback
// with real TCP clients, against the register simulator.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "kevarun/console/bridge_test_bench.h"
#include "kevarun/console/client_test_util.h"

namespace kevarun::testing {
namespace {

// The grey of the register lamp `Picture2` while no register is connected; the open request test
// checks it before it asks.
constexpr auto kGrey = platform::forms::rgb(224, 224, 224);

// The bridge's loop runs on virtual time, which moves here through `forms`, while the clients are
// real sockets. A test therefore pumps the loop with waitFor() between sending and looking.
// Sleeping would not let the server read anything.
class ClientServerTest : public BridgeBench {
 protected:
  /// A connected instance whose server listens on a free loopback port and
  /// acknowledges every message.
  void startServer(std::map<std::string, std::string> overrides = {}) {
    // insert() keeps keys that are already there, so a test's own overrides win over these
    // defaults. With "Risposta" 1, the expected texts below carry "RECV".
    overrides.insert({{"Abilitazione", "1"}, {"Porta", "0"}, {"Risposta", "1"}});
    startConnected(overrides);
    // "Porta" 0 lets the system choose a free port, so the number is known only once the server
    // listens.
    port = bridge().clients.localPort();
    ASSERT_NE(0, port);
  }

  /// A client that the server has taken as its one client.
  std::unique_ptr<TestClient> connect() {
    auto client = std::make_unique<TestClient>(port);
    EXPECT_TRUE(client->connected());
    // A successful connect on the client's side shows only that the system completed the
    // handshake. The count shows that the server's loop has taken the client; it must reach
    // exactly 1, so an earlier client has to be gone first.
    EXPECT_TRUE(waitFor([&] { return bridge().clients.NumeroClient() == 1; }));
    return client;
  }

  /// Lets virtual time pass in small steps until `done`; whether it came.
  bool waitFor(const std::function<bool()>& done, int ceilingMs = 30000) {
    // `waited` counts virtual milliseconds. With the default ceiling the loop makes up to 6000
    // steps of 5 ms, and `done` is looked at once more after the last step before the wait gives
    // up.
    for (int waited = 0; !done(); waited += 5) {
      if (waited >= ceilingMs) return false;
      forms.advance(5);
    }
    return true;
  }

  /// Sends `message` and gives what came back once `size` bytes are there.
  std::string ask(TestClient& client, const std::string& message, std::size_t size) {
    client.send(message);
    // `size` is a minimum and the result of the wait is ignored: after a time-out the caller's
    // comparison fails on the short text. The extra step afterwards lets surplus bytes arrive, so
    // that an answer that is too long fails as well.
    waitFor([&] { return client.received().size() >= size; });
    forms.advance(5);
    return client.take();
  }

  /// Sends `message` and waits for its acknowledgement and then the line
  /// of the register's answer.
  std::string askRegister(TestClient& client, const std::string& message) {
    client.send(message);
    // "RECV" alone is 4 bytes, so the wait needs more than the acknowledgement, ending in ";". A
    // refusal such as "500;2RECV" never ends that way and would run to the ceiling; use ask() for
    // those.
    waitFor([&] {
      const std::string& got = client.received();
      return got.size() > 4 && got.back() == ';';
    });
    return client.take();
  }

  int port = 0;
};

// ---- Admission, answers, refusals ----

TEST_F(ClientServerTest, EveryAdmittedCodeReachesTheRegisterAndIsAnswered) {
  startServer();
  auto client = connect();
  const struct {
    const char* message;
    const char* sent;  // the frame the register receives, fields joined by ";"
  } cases[] = {
      {"100", "100"},
      {"713;9;9", "713"},
      {"1300;5", "1300"},
      {"912;1", "912;1"},
      {"212", "212"},
      {"312", "312"},
      {"1302;19;3", "1302;19;3"},
      {"1090;7;\"12\"", "1090;7;12"},
  };
  // The table shows what is changed on the way: "713;9;9" loses its surplus fields and goes out as
  // "713", and the quotes around "12" are taken off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::size_t before = reg.received().size();
    const std::string got = askRegister(*client, c.message);
    ASSERT_EQ(before + 1, reg.received().size());
    EXPECT_EQ(c.sent, ecrsim::describeFrame(reg.received().back()));
    // For a frame without ";" find() gives npos, and substr(0, npos) is then the whole text: "100"
    // stays "100", while "1302;19;3" gives "1302".
    const std::string code = std::string(c.sent).substr(0, std::string(c.sent).find(';'));
    ASSERT_EQ(0u, got.rfind("RECV", 0)) << got;
    // Searching from position 4 and expecting position 4 means that the register's line follows
    // "RECV" directly. The next check rules out the line for a missing reply, which would
    // otherwise match too.
    EXPECT_EQ(4u, got.find(code + ";", 4)) << got;
    EXPECT_NE(code + ";999;", got.substr(4)) << got;
  }
}

TEST_F(ClientServerTest, AGroupedMessageIsTwoFramesAndTwoAnswers) {
  startServer();
  auto client = connect();
  client->send("1090;7;\"ABC\";1090;8;XY");
  ASSERT_TRUE(waitFor([&] { return framesReceived("1090;8;XY") == 1; }));
  EXPECT_EQ(1, framesReceived("1090;7;ABC"));
  ASSERT_TRUE(waitFor([&] {
    const std::string& got = client->received();
    // The first answer starts at position 4, right after "RECV", so a last "1090;" beyond 4 is the
    // second answer. rfind() gives npos when there is none, which is also above 4; the count of
    // "1" keeps a bare "RECV" from passing.
    return std::count(got.begin(), got.end(), '1') >= 2 && got.rfind("1090;") > 4 &&
           got.back() == ';';
  }));
  const std::string got = client->take();
  EXPECT_EQ(0u, got.rfind("RECV1090;", 0)) << got;
}

TEST_F(ClientServerTest, RefusedMessagesGetTheirAnswerAndQueueNothing) {
  startServer();
  auto client = connect();
  const struct {
    std::string message;
    std::string answer;
  } cases[] = {
      {"500;1", "500;2RECV"},
      {"HELLO", "0;2RECV"},
      // A code beyond 16 bits is refused, not a failed handler without answer.
      {"99999", "99999;2RECV"},
      // No frame field can carry more than 223 bytes: the whole message is
      // refused, not its first frames queued.
      {"1090;1;A;1090;7;" + std::string(224, 'B'), "1090;2RECV"},
      {"1090;7;CHRSPACENUM300 X", "1090;2RECV"},
      {"1090;7;\"", "1090;2RECV"},
  };
  const std::size_t before = reg.received().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 30));
    // The number in front of ";2" is read from the start of the message, so "HELLO" is answered
    // with 0. Waiting for the full expected length takes in the acknowledgement too.
    EXPECT_EQ(c.answer, ask(*client, c.message, c.answer.size()));
  }
  // A frame queued by mistake would need some time to go out; without this pause the checks below
  // could pass too early.
  forms.advance(500);
  EXPECT_EQ(before, reg.received().size());
  EXPECT_EQ(0, bridge().Main.List4.listCount());
  EXPECT_TRUE(traced(" RTCP : 99999;2"));
}

TEST_F(ClientServerTest, BusyRegisterAnswersFive) {
  startServer();
  auto client = connect();
  const struct {
    const char* what;
    std::function<void(Bridge&, bool)> set;
    const char* trace;
  } cases[] = {
      {"polling blocked", [](Bridge& b, bool on) { b.state.FlagBloccoPolling = on; }, " STCP.."},
      {"not ready", [](Bridge& b, bool on) { b.connection.FlagProntoTCP = !on; }, " STCP..."},
      {"reports", [](Bridge& b, bool on) { b.folderPollState.FlagEstrazioneRapporti = on; },
       " STCP...."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets one cause of being busy and clears it at the end, so that the next trace text
    // comes from its own cause. "not ready" inverts the value because its flag is true when the
    // link is free.
    c.set(bridge(), true);
    EXPECT_EQ("1090;5RECV", ask(*client, "1090;1;X", 10));
    // The splitter writes a code 2 without parameters as it stands.
    EXPECT_EQ("2;5RECV", ask(*client, "2", 7));
    // With a parameter the code is written with three digits, so "2;1" is answered as "002",
    // unlike the bare "2" above.
    EXPECT_EQ("002;5RECV", ask(*client, "2;1", 9));
    EXPECT_TRUE(traced(c.trace));
    c.set(bridge(), false);
  }
}

TEST_F(ClientServerTest, ACommandFileRunningMakesTheClientWaitAndIsAnsweredNormally) {
  startServer();
  auto client = connect();
  reg.delay("1301", 3000);
  // The client speaks while the file waits for the register.
  bool sentDuringTheFile = false;
  // The timer ticks inside the waits of the running file, which is how the client gets to speak in
  // the middle of it. The flag keeps it to one message, and the delayed reply to 1301 holds the
  // file open long enough.
  platform::loop::Timer probe(
      forms.loop,
      [&] {
        if (bridge().fileRunning() && !sentDuringTheFile) {
          client->send("1090;1;X");
          sentDuringTheFile = true;
        }
      },
      5, true);
  dropCommandFile("a.txt", "1301;ART 007;100;1;1\r\n1320;0;1\r\n");
  ASSERT_TRUE(runUntil([&] { return exists("KR_OUT/a.out"); }));
  probe.setEnabled(false);
  EXPECT_TRUE(sentDuringTheFile);
  EXPECT_EQ("1090;5RECV", client->take());
  EXPECT_EQ(1, framesReceived("1301;ART 007;"));
  EXPECT_EQ(0, framesReceived("1090;1;X"));
  // The output file alone does not show that the link is free again; a request sent before the
  // flag is back would be answered ";5".
  ASSERT_TRUE(waitFor([&] { return bridge().connection.FlagProntoTCP; }));
  const std::string got = askRegister(*client, "1300");
  EXPECT_EQ(0u, got.rfind("RECV1300;", 0)) << got;
}

TEST_F(ClientServerTest, NotConnectedAnswersNineNineNine) {
  startServer();
  auto client = connect();
  bridge().session.M3_Click();
  auto again = connect();  // the disconnect closed the client
  EXPECT_EQ("713 ;999;RECV", ask(*again, "713", 13));
  // The code is rounded, not cut: 1.5 becomes 2. The size 11 is the length of "2 ;999;RECV".
  EXPECT_EQ("2 ;999;RECV", ask(*again, "1.5;x", 11));
}

// ---- The open request ----

TEST_F(ClientServerTest, OpenRequestConnectsAndIsAnswered) {
  startServer();
  bridge().session.M3_Click();
  ASSERT_FALSE(bridge().state.StatoECR.Collegamento);
  // The server listens, the register is not connected.
  bridge().Main.Picture4.setBackColor(palette::kLightGreen);
  ASSERT_EQ(kGrey, bridge().Main.Picture2.backColor());
  auto client = connect();
  // Not the keyword: dropped unanswered (but acknowledged).
  EXPECT_EQ("RECV", ask(*client, "APRI_COLLOQUIO_ZRK extra", 4));
  EXPECT_TRUE(traced(" STCP. "));
  client->send("APRI_COLLOQUIO_ZRK");
  // No acknowledgement while the request waits, nor for what comes meanwhile.
  forms.advance(100);
  // This arrives about 100 ms into the 300 ms wait. The exact comparison below shows that it added
  // neither an answer nor a "RECV".
  client->send("HELLO");
  ASSERT_TRUE(waitFor([&] { return client->received().find("ESEGUITO") != std::string::npos; }));
  EXPECT_EQ("APRI_COLLOQUIO_ZRK_ESEGUITO", client->take());
  EXPECT_TRUE(bridge().state.StatoECR.Collegamento);
  EXPECT_EQ(0, bridge().clientServer.RichiestaSpecialeClient);
}

TEST_F(ClientServerTest, AFailedOpenRequestDoesNotSilenceTheAcknowledgements) {
  startServer();
  bridge().session.M3_Click();
  bridge().Main.Picture4.setBackColor(palette::kLightGreen);
  auto client = connect();
  client->send("APRI_COLLOQUIO_ZRK");
  // The client must not leave before the server has read the request, or there would be no pending
  // request to test.
  ASSERT_TRUE(waitFor([&] { return bridge().clientServer.RichiestaSpecialeClient != 0; }));
  // The client leaves before the answer: sending it fails.
  client.reset();
  ASSERT_TRUE(waitFor([&] { return bridge().state.StatoECR.Collegamento; }));
  // Left at kOpenRequestPending, the field would hold back "RECV" from later clients as well; the
  // exchange with the next client checks that it does not.
  EXPECT_EQ(0, bridge().clientServer.RichiestaSpecialeClient);
  auto next = connect();
  EXPECT_EQ("500;2RECV", ask(*next, "500", 9));
}

// ---- Clients and peers ----

TEST_F(ClientServerTest, OneClientAtATime) {
  startServer();
  auto first = connect();
  TestClient second(port);
  // The system completes the handshake before the server decides, so even a refused client
  // connects first and is then closed.
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(waitFor([&] { return second.closedByPeer(); }));
  EXPECT_EQ("500;2RECV", ask(*first, "500", 9));
  first.reset();
  // The one place has to be free before the third client comes, or it would be turned away like
  // the second.
  ASSERT_TRUE(waitFor([&] { return bridge().clients.NumeroClient() == 0; }));
  auto third = connect();
  EXPECT_EQ("500;2RECV", ask(*third, "500", 9));
}

TEST_F(ClientServerTest, APeerOutsideTheAllowListIsRefusedAndTraced) {
  startServer();
  TestClient outsider(port, "127.0.0.2");
  ASSERT_TRUE(outsider.connected());
  ASSERT_TRUE(waitFor([&] { return outsider.closedByPeer(); }));
  EXPECT_EQ(0, bridge().clients.NumeroClient());
  EXPECT_TRUE(traced(" STCP : connection refused from 127.0.0.2 (not in AllowedClients)"));
  auto insider = connect();
  EXPECT_EQ("500;2RECV", ask(*insider, "500", 9));
}

TEST_F(ClientServerTest, AShopAddsItsClientAndChoosesTheAddressToListenOn) {
  startServer({{"AllowedClients", "127.0.0.1, 127.0.0.2"}, {"BindAddress", "127.0.0.2"}});
  EXPECT_FALSE(TestClient(port, "", "127.0.0.1").connected());
  TestClient client(port, "127.0.0.2", "127.0.0.2");
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(waitFor([&] { return bridge().clients.NumeroClient() == 1; }));
  EXPECT_EQ("500;2RECV", ask(client, "500", 9));
}

TEST_F(ClientServerTest, ControlCharactersOfTheClientAreEscapedInTheTrace) {
  startServer();
  auto client = connect();
  ask(*client, "500;x\r\n01-01-2026 00:00:00 : forged", 9);
  EXPECT_TRUE(traced(" STCP : 500;x<0D><0A>01-01-2026 00:00:00 : forged"));
  // traced() compares whole texts. If the line break had reached the trace unescaped, the rest
  // would stand as a line of its own, with a forged time stamp and the text "forged".
  EXPECT_FALSE(traced("forged"));
}

// ---- Socket errors ----

TEST_F(ClientServerTest, AClientErrorClosesOnlyTheClient) {
  startServer();
  auto client = connect();
  // The error handler is called directly, so the client's real socket is still healthy and can
  // watch the server close it.
  bridge().clients.Winsock1_Error(kClientElement, 10054, "reset");
  EXPECT_EQ(0, bridge().clients.NumeroClient());
  ASSERT_TRUE(waitFor([&] { return client->closedByPeer(); }));
  auto next = connect();
  EXPECT_EQ("500;2RECV", ask(*next, "500", 9));
}

TEST_F(ClientServerTest, AListenerErrorListensAgainAndLeavesTheClient) {
  startServer();
  auto client = connect();
  bridge().clients.Winsock1_Error(kListenerElement, 10024, "too many");
  EXPECT_EQ(1, bridge().clients.NumeroClient());
  EXPECT_EQ("500;2RECV", ask(*client, "500", 9));
  // Listening again must keep the number that the system chose at the start, although the setting
  // says 0; clients know no other port.
  EXPECT_EQ(port, bridge().clients.localPort());
  client.reset();
  ASSERT_TRUE(waitFor([&] { return bridge().clients.NumeroClient() == 0; }));
  auto next = connect();
  EXPECT_EQ("500;2RECV", ask(*next, "500", 9));
}

TEST_F(ClientServerTest, AListenerThatCannotListenAgainIsStartedByTheNextSetUp) {
  startServer();
  bridge().settings.parameters.clientBindAddress = "192.0.2.1";  // not this machine's
  bridge().clients.Winsock1_Error(kListenerElement, 10024, "too many");
  EXPECT_FALSE(bridge().connection.FlagAscoltoTCP);
  EXPECT_EQ(palette::kLightRed, bridge().Main.Picture4.backColor());
  EXPECT_FALSE(TestClient(port).connected());
  bridge().settings.parameters.clientBindAddress = "127.0.0.1";
  bridge().session.M3_Click();
  bridge().ATTIVACONNESSIONE();
  ASSERT_TRUE(bridge().state.StatoECR.Collegamento);
  EXPECT_TRUE(bridge().connection.FlagAscoltoTCP);
  EXPECT_EQ(palette::kLightGreen, bridge().Main.Picture4.backColor());
  // connect() uses this member, and listening anew after the failure may have given another
  // number.
  port = bridge().clients.localPort();
  auto client = connect();
  EXPECT_EQ("500;2RECV", ask(*client, "500", 9));
}

TEST_F(ClientServerTest, TheConnectionTestReleasesAClosedClient) {
  startServer();
  auto client = connect();
  bridge().clients.closeClient(kClientElement);
  bridge().clientServer.Command15_Click();
  EXPECT_EQ(0, bridge().clients.NumeroClient());
  auto next = connect();
  EXPECT_EQ("500;2RECV", ask(*next, "500", 9));
}

// ---- The dispatcher ----

TEST_F(ClientServerTest, NoReplyGivesTheNoReplyLineNotAStaleReply) {
  startServer();
  auto client = connect();
  // This answered exchange leaves a reply behind, which must not be handed out when "1300" stays
  // silent.
  EXPECT_EQ(0u, askRegister(*client, "1302;19;3").rfind("RECV1302;", 0));
  reg.silent("1300");
  const auto start = forms.loop.clock().nowMs();
  const std::string got = askRegister(*client, "1300");
  EXPECT_EQ("RECV1300;999;", got);
  EXPECT_GE(forms.loop.clock().nowMs() - start, 6000);
}

TEST_F(ClientServerTest, EachFrameOfAGroupWaitsForItsOwnCode) {
  startServer();
  auto client = connect();
  const auto start = forms.loop.clock().nowMs();
  client->send("212;1;A;1302;19;3");
  ASSERT_TRUE(waitFor([&] {
    return client->received().find("1302;") != std::string::npos &&
           client->received().back() == ';';
  }));
  const std::string got = client->take();
  EXPECT_EQ(0u, got.rfind("RECV212;", 0)) << got;
  EXPECT_EQ(std::string::npos, got.find(";999;")) << got;
  // Neither frame waited for its time-out.
  EXPECT_LT(forms.loop.clock().nowMs() - start, 6000);
}

TEST_F(ClientServerTest, AFullQueueAnswersBusy) {
  startServer();
  auto client = connect();
  reg.delay("100", 60000);
  // While the first frame waits for its reply, one message per tick.
  int sent = 0;
  int queuedWhenFull = 0;
  platform::loop::Timer probe(
      forms.loop,
      [&] {
        // Messages go out only while the register's exchange is waiting, so that nothing leaves
        // the queue meanwhile. Ticks 1 to 100 fill it; the next one notes the length, then sends
        // message 101, which must be refused. At 5 ms a tick this takes about half a second.
        if (!bridge().exchange.busy() || sent > kClientQueueCapacity) return;
        if (sent == kClientQueueCapacity) queuedWhenFull = bridge().Main.List4.listCount();
        client->send("1300");
        ++sent;
      },
      5, true);
  client->send("100");
  ASSERT_TRUE(waitFor([&] { return sent > kClientQueueCapacity; }));
  probe.setEnabled(false);
  EXPECT_EQ(kClientQueueCapacity, queuedWhenFull);
  EXPECT_EQ(1, tracedCount(" STCP : client queue full, message refused"));
  const std::string got = client->take();
  EXPECT_NE(std::string::npos, got.find("1300;5RECV")) << got;
}

TEST_F(ClientServerTest, AnAnswerGoesOnlyToTheClientThatAsked) {
  startServer();
  auto first = connect();
  std::unique_ptr<TestClient> second;
  reg.delay("100", 2000);
  // While the first client's "100" waits for the register, it queues a
  // "1300" and leaves; a second client connects.
  int step = 0;
  platform::loop::Timer probe(
      forms.loop,
      [&] {
        if (!bridge().exchange.busy()) return;
        if (step == 0) first->send("1300");
        if (step == 1) first.reset();
        if (step == 3 && bridge().clients.NumeroClient() == 0)
          second = std::make_unique<TestClient>(port);
        // Steps 0 to 2 pass one per tick. Step 3 is held until the first client's place is free
        // and the second client exists, since connecting earlier would get it refused.
        if (step < 3 || second) ++step;
      },
      5, true);
  first->send("100");
  ASSERT_TRUE(waitFor([&] { return framesReceived("1300") == 1 && !bridge().exchange.busy(); }));
  probe.setEnabled(false);
  ASSERT_TRUE(second && second->connected());
  forms.advance(500);
  // The register got both frames; the second client got none of the answers.
  EXPECT_EQ(1,
            std::count_if(reg.received().begin(), reg.received().end(),
                          [](const std::string& f) { return ecrsim::describeFrame(f) == "100"; }));
  // An empty text shows that neither the answer to "100" nor the one to the queued "1300" was
  // passed on to the newcomer.
  EXPECT_EQ("", second->take());
  EXPECT_EQ("500;2RECV", ask(*second, "500", 9));
}

// ---- Notices ----

TEST_F(ClientServerTest, NoticesOnKeyEventsAndTheLostLink) {
  startServer({{"Processo", "1"}});
  auto client = connect();
  // Key notices are off after every load; a test turns them on.
  bridge().settings.parameters.STCP_Chiave = 1;
  reg.setKeyInCom(false);
  // The comparison is with everything received and not yet taken, so each notice must be taken
  // before the next wait; otherwise the texts would join and never match.
  ASSERT_TRUE(waitFor([&] { return client->received() == "CHIAVE NON IN COM."; }));
  client->take();
  reg.setKeyInCom(true);
  ASSERT_TRUE(waitFor([&] { return client->received() == "CHIAVE IN COM."; }));
  client->take();
  dropCommandFile("b.txt", "1300\r\n");
  ASSERT_TRUE(waitFor([&] { return client->received() == "9000;1;0;b.out;"; }));
  client->take();
  reg.channelEvent("10054");
  ASSERT_TRUE(waitFor([&] { return client->received() == "PERSA CONNESSIONE USB."; }));
}

// ---- Load ----

TEST_F(ClientServerTest, BoundedLoadLeavesTheBridgeAnsweringCommandFiles) {
  startServer();
  const auto realStart = std::chrono::steady_clock::now();
  int answeredBytes = 0;
  {
    auto client = connect();
    std::atomic<bool> sent = false;
    // send() blocks once the socket buffers are full, and the loop that empties them runs on the
    // test's thread. Sending from that thread could therefore stall for good.
    std::thread sender([&] {
      for (int i = 0; i < 10000; ++i) client->send(i % 2 ? "1300" : "500;1");
      sent = true;
    });
    const bool allSent = waitFor([&] { return sent.load(); }, 600000);
    // The join comes before the ASSERT, which returns from the test on failure; destroying a
    // thread that is still joinable ends the whole process.
    sender.join();
    ASSERT_TRUE(allSent);
    ASSERT_TRUE(waitFor([&] { return bridge().Main.List4.listCount() == 0; }, 600000));
    forms.advance(1000);
    answeredBytes = static_cast<int>(client->take().size());
  }
  ASSERT_TRUE(waitFor([&] { return bridge().clients.NumeroClient() == 0; }));
  for (int i = 0; i < 50; ++i) {
    TestClient storm(port);
    ASSERT_TRUE(storm.connected());
    storm.send("1300");
    // Closing right after sending leaves the server with a message whose sender is already gone, 5
    // ms apart and fifty times over.
    storm.close();
    forms.advance(5);
  }
  ASSERT_TRUE(waitFor([&] { return bridge().clients.NumeroClient() == 0; }));
  dropCommandFile("c.txt", "1301;ART 007;100;1;1\r\n1320;0;1\r\n");
  ASSERT_TRUE(runUntil([&] { return exists("KR_OUT/c.out"); }));
  EXPECT_EQ(1, framesReceived("1301;ART 007;"));
  auto client = connect();
  EXPECT_EQ(0u, askRegister(*client, "1300").rfind("RECV1300;", 0));
  const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - realStart)
                          .count();
  int reads = 0;
  for (const std::string& line : traceTexts()) {
    if (line.rfind(" STCP : ", 0) == 0) ++reads;
  }
  std::cout << "load: 10000 messages in " << reads << " reads, " << answeredBytes
            << " bytes answered, 50 storms, " << realMs << " ms real" << std::endl;
  // The limit is on real time from the steady clock, not on the loop's virtual time, so it catches
  // processing that has become slow.
  EXPECT_LT(realMs, 20000);
}

}  // namespace
}  // namespace kevarun::testing
