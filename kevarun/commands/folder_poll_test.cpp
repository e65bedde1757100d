/*
 * Drives the folder poll over a virtual clock, a temporary machine and fake ports, then checks
 * what ran, what is left on disk, and what was traced and shown. A test arranges files, settings
 * and hooks in the fixture, then either calls `tick()` directly or arms the window's timers and
 * advances the clock. The fake ports read the fixture's fields at the moment they are called, so
 * an answer, a file's fate or the state of the output folder can change between two ticks. Runs
 * started by the fixture's poll and by one from `makePoll` collect in the same `ran` list, which
 * is how a file run twice across a restart shows up. Expected times are sums of the poll's own
 * pauses; `FreqTimer` counts only where the timer starts the tick.
 */
#include "kevarun/commands/folder_poll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kevarun/link/link_test_fixture.h"
#include "platform/forms/program_end.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

namespace wp = platform::winpath;
using platform::forms::kBlack;

// The separator as it stands in a traced line: one blank, then sixty dashes. The "LF|" or "-F|"
// prefix is added where it is compared.
const std::string kDash = " " + std::string(60, '-');

// Notes each drawer and disconnect request under a short name, then runs the test's hook. The note
// comes first, so it is kept even when the hook throws, as the "program end" row below makes
// `onDisconnect` do.
class FakeConsoleServices : public ConsoleServices {
 public:
  int EseguiDaMenu(int) override { return 0; }
  void Command2_Click() override {
    calls.push_back("Command2_Click");
    if (onDrawer) onDrawer();
  }
  void M3_Click() override {
    calls.push_back("Termina");
    if (onDisconnect) onDisconnect();
  }
  std::vector<std::string> calls;
  std::function<void()> onDrawer;
  std::function<void()> onDisconnect;
};

/// The end of the program at an instant of the test's choosing, as a kill
/// would end it: nothing of the program's error handling sees it.
struct Killed {};

/// The machine's files, failing chosen paths, and killing the program at the
/// n-th change on the way in from the external folder (a path on drive E: or
/// in the arriving folder): before the change, or, for a copy, halfway
/// through it.
class KillingFileSystem : public wp::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  /// 0: never.
  void killAtChange(int n) {
    killAt_ = n;
    // Restarting the count makes n relative to this call: changes made in an earlier round do not
    // bring the next kill forward.
    changes_ = 0;
  }

  void setAttributes(std::string_view p, std::uint32_t a) override {
    // The check comes before the real operation, so a kill leaves the disk as it was before this
    // change. The other overrides keep the same order.
    change(p);
    FaultyFileSystem::setAttributes(p, a);
  }
  void createFolder(std::string_view p) override {
    change(p);
    FaultyFileSystem::createFolder(p);
  }
  void deleteFile(std::string_view p) override {
    change(p);
    FaultyFileSystem::deleteFile(p);
  }
  void moveFile(std::string_view f, std::string_view t) override {
    // Both ends are passed because a rename out of the arriving folder ends in the input folder;
    // the source alone puts it on the way in. It still counts as one change.
    change(f, t);
    FaultyFileSystem::moveFile(f, t);
  }
  void moveEntry(std::string_view folder, std::string_view hostName, std::string_view t) override {
    change(folder, t);
    FaultyFileSystem::moveEntry(folder, hostName, t);
  }
  void copyFile(std::string_view f, std::string_view t, bool failIfExists) override {
    // Returns normally unless the kill is due, in which case half the target has been written and
    // the real copy below is never reached.
    copy(f, t);
    FaultyFileSystem::copyFile(f, t, failIfExists);
  }
  void copyFileExact(std::string_view f, std::string_view t, bool failIfExists) override {
    copy(f, t);
    FaultyFileSystem::copyFileExact(f, t, failIfExists);
  }

 private:
  static bool onTheWayIn(std::string_view path) {
    // The drive is matched at the start of the path, the arriving folder anywhere in it. A delete
    // of C:\KR\KR_IN\A.TXT matches neither, so disposing of a file after its run uses up no
    // number.
    return path.rfind("E:\\", 0) == 0 || path.find("\\InArrivo") != std::string_view::npos;
  }
  /// True when the kill falls on this change.
  bool due(std::string_view a, std::string_view b) {
    // Paths off the way in, and calls made while the kill is switched off, leave the counter
    // alone. The n-th kill therefore falls on the n-th relevant change, however many other
    // operations lie between.
    if (killAt_ == 0 || !(onTheWayIn(a) || onTheWayIn(b))) return false;
    // Equality rather than "at least" lets one setting kill once: changes after the n-th pass even
    // if the counter is not reset.
    return ++changes_ == killAt_;
  }
  void change(std::string_view a, std::string_view b = {}) {
    if (due(a, b)) throw Killed{};
  }
  void copy(std::string_view from, std::string_view to) {
    if (!due(from, to)) return;
    // Works on `inner()`, so this read and write meet neither the injected faults nor the counter.
    // A 26-byte command file leaves its first 13 bytes in the target, which looks like a file but
    // lacks its last line.
    const std::string bytes = inner().readFile(from).value_or("");
    inner().writeFile(to, bytes.substr(0, bytes.size() / 2));
    throw Killed{};
  }

  int killAt_ = 0;
  int changes_ = 0;
};

/// The link bench with a temporary machine (program folder C:\KR, input
/// folder C:\KR\KR_IN, external IN folder E:\IN), the poll and a fake run
/// that notes the files it is given.
class FolderPollTest : public testing::LinkBench {
 public:  // table rows reach the bench through plain functions
  FolderPollTest() {
    // The blanks around the extension here and the drive letter below are deliberate: the poll has
    // to trim them, as the trace "Trovato file(s) su E" shows.
    settings.EstensioneIN = " TXT ";
    settings.FreqTimer = 500;
    settings.LetteraFolder = " E ";
    settings.DelayCopyFolder = "300";
    settings.ComPort = 1;
    state.StatoECR.Collegamento = true;
    // Starts True so that giving the flag back can be told from leaving it False.
    connection.FlagProntoTCP = true;
    // Only the interval is set; the timer stays as it was, so a test that calls `tick()` is not
    // disturbed by a second tick before the first has ended and re-armed.
    main.RicercaFileInFolder.setInterval(settings.FreqTimer);
    tm.mkdir("drive_c/KR/KR_IN");
  }

  void dropFile(const std::string& name, const std::string& bytes = "x") {
    tm.put("drive_c/KR/KR_IN/" + name, bytes);
  }
  void dropExternal(const std::string& name, const std::string& bytes = "x") {
    tm.put("drive_e/IN/" + name, bytes);
  }
  /// The files (not the folders) of a folder below the machine root.
  std::vector<std::string> hostNames(const std::string& relative) const {
    std::vector<std::string> out;
    // A folder that was never made reads as an empty one. The tests can then ask for the marked
    // and arriving folders even when no external file has caused them to exist.
    if (!std::filesystem::exists(tm.root() + "/" + relative)) return out;
    for (const auto& e : std::filesystem::directory_iterator(tm.root() + "/" + relative)) {
      // Leaves out subfolders such as the arriving folder inside the input folder, which would
      // otherwise look like a waiting file.
      if (!e.is_directory()) out.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> inputFiles() const { return hostNames("drive_c/KR/KR_IN"); }
  std::vector<std::string> externalFiles() const { return hostNames("drive_e/IN"); }
  /// What is on its way in: marked on the external folder, or copied to the
  /// arriving folder.
  std::vector<std::string> onTheWayIn() const {
    // Looks in this instance's folder alone; what another instance has marked, in InCorso_2 for
    // example, does not count as on the way.
    std::vector<std::string> out = hostNames("drive_e/IN/InCorso");
    for (const std::string& name : hostNames("drive_c/KR/KR_IN/InArrivo")) out.push_back(name);
    return out;
  }

  void tick() { poll.RicercaFileInFolder_Timer(); }
  /// Virtual milliseconds one tick takes.
  std::int64_t timedTick() {
    // The handler is called directly, so the result holds the tick's own pauses and no
    // `FreqTimer`. A tick that stops before its first pause gives 0.
    const std::int64_t start = now();
    tick();
    return now() - start;
  }
  /// Trace lines, in order, that start with `prefix` ("-F|    " for the
  /// external folder's lines).
  std::vector<std::string> tracedWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  wp::TempMachine tm;
  // The poll works through this wrapper, while the fixture puts and reads files through `tm`.
  // Injected faults and kills therefore hit the program under test and not the checks. It refers
  // to `tm.fs()`, so `tm` has to be declared before it.
  KillingFileSystem files{tm.fs()};
  NomiIstanza names = *instanceNames("1");
  CommandsState commands;
  ConnectionState connection;
  PollState polls;
  StatusState status;
  FolderPollState pollState;
  Polls keepAlive{context, exchange, polls};
  FakeConsoleServices consoleServices;

  /// Names of the files run, and what each held when it ran.
  std::vector<std::string> ran;
  std::vector<std::string> ranBytes;
  std::function<void(const std::string& path)> onRun;
  int closes = 0;
  int connects = 0;
  std::function<void()> onConnect;
  /// What the runs answer, and what their disposal reports instead of
  /// deleting the file.
  RunAnswer answer = RunAnswer::published;
  // While set, disposal returns this value and leaves the file where it is, whatever the run
  // answered.
  std::optional<InputFileFate> fate;
  /// Files an earlier run left in progress, those answered, and how.
  std::vector<std::string> interrupted;
  std::vector<std::string> answeredInterrupted;
  // Returned by the fake answering, which empties `interrupted` even when this is `missing`; a
  // later tick then finds nothing waiting.
  RunAnswer interruptedAnswer = RunAnswer::published;
  /// What the output folder's probe says; the marker's calls; the lines for
  /// the operator.
  bool outputTakesFiles = true;
  std::vector<int> markers;
  std::vector<std::string> alerts;

  /// The poll's ports: the fake run, disposal and the rest above.
  FolderPollPorts ports() {
    // Designated initializers have to follow the order in which the ports are declared. The intake
    // ports are left empty, so each listed file is admitted and runs in place: a path seen by a
    // run is C:\KR\KR_IN\A.TXT, not one in an in-progress folder.
    return {.LEGGIESEGUIFILE =
                [this](const std::string& path) {
                  // The name goes in before the hook is called, so inside `onRun` the size of
                  // `ran` already counts the current file: 1 during the first run.
                  ran.push_back(ESTRAISOLONOME(path));
                  ranBytes.push_back(tm.fs().readFile(path).value_or("<none>"));
                  if (onRun) onRun(path);
                  return answer;
                },
            .admitInputFiles = {},
            .admitExternalFiles = {},
            .takeInputFile = {},
            .disposeOfInputFile =
                [this](const TakenFile& taken, RunAnswer a) {
                  // Disposal acts on the path the file ran from. An unanswered A.TXT becomes
                  // A.TXT.ERR, whose extension is no longer the configured one, so the next
                  // listing passes over it; an answered file is deleted.
                  const std::string& path = taken.runPath;
                  if (fate) return *fate;
                  if (a == RunAnswer::missing) {
                    files.moveFile(path, path + ".ERR");
                    return InputFileFate::movedAside;
                  }
                  files.deleteFile(path);
                  return InputFileFate::deleted;
                },
            .interruptedWaiting = [this] { return !interrupted.empty(); },
            .answerInterrupted =
                [this] {
                  answeredInterrupted.insert(answeredInterrupted.end(), interrupted.begin(),
                                             interrupted.end());
                  interrupted.clear();
                  return interruptedAnswer;
                },
            .outputTakesFiles = [this] { return outputTakesFiles; },
            .GESTIONEFILESTATUS = [this](int a) { markers.push_back(a); },
            .alert = [this](const std::string& line) { alerts.push_back(line); },
            .closeAllFiles = [this] { ++closes; },
            .ATTIVACONNESSIONE =
                [this] {
                  // Counted before the hook, so the attempt is seen even if the set-up does not
                  // connect.
                  ++connects;
                  if (onConnect) onConnect();
                }};
  }
  /// A poll as a new start of the program makes it, over the same folders.
  std::unique_ptr<FolderPoll> makePoll() {
    // The new object starts with fresh private state, such as `ticking_` and `blockedForOutput_`,
    // while the globals it is given carry over from the fixture. The fixed zero offset keeps the
    // host's time zone out of the listings.
    return std::make_unique<FolderPoll>(context, exchange, pollState,
                                        FolderPollShared{commands, connection, polls, status},
                                        keepAlive, consoleServices, files, "C:\\KR", names, ports(),
                                        [] { return std::int64_t{0}; });
  }

  // Declared last because it takes references to the members above: they are built before it and
  // destroyed after it. `ports()` captures `this`, so values a test assigns later still take
  // effect.
  FolderPoll poll{context,
                  exchange,
                  pollState,
                  {commands, connection, polls, status},
                  keepAlive,
                  consoleServices,
                  files,
                  "C:\\KR",
                  names,
                  ports(),
                  [] { return std::int64_t{0}; }};
};

// ---- Idle ticks ----

TEST_F(FolderPollTest, EmptyFolderKeepsTheLinkAliveAndRearms) {
  // Starts from another text, so "m29" shows that the tick wrote the idle display itself.
  main.Label9.setCaption("old");
  tick();
  EXPECT_EQ("m29", main.Label9.caption());
  EXPECT_EQ(kBlack, main.Label9.foreColor());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ((std::vector<std::string>{"0 off", "0 on"}), console.lamps);
  EXPECT_EQ(1, polls.ContatorePolling);
  EXPECT_EQ(0, polls.ContatorePolling100);  // serial link: no "#100"
  EXPECT_TRUE(ran.empty());

  // With this port the tick counts the second kind of keep-alive as well: `ContatorePolling100`
  // goes from 0 to 1 while `ContatorePolling` goes from 1 to 2.
  settings.ComPort = 20;
  tick();
  EXPECT_EQ(2, polls.ContatorePolling);
  EXPECT_EQ(1, polls.ContatorePolling100);

  // While reports are being extracted both counters have to stand still, at 2 and 1, although the
  // tick still re-arms.
  pollState.FlagEstrazioneRapporti = true;
  tick();
  EXPECT_EQ(2, polls.ContatorePolling);
  EXPECT_EQ(1, polls.ContatorePolling100);

  pollState.FlagEstrazioneRapporti = false;
  // Put straight to a value at which the next idle tick sends its request, in place of hundreds of
  // ticks. The whole list of sent frames is compared, so the check also shows that the earlier
  // ticks sent nothing.
  polls.ContatorePolling = 721;
  tick();
  EXPECT_EQ((std::vector<std::string>{testing::frameOf({"1302", "1"})}), driver.sent);
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
}

TEST_F(FolderPollTest, TicksFollowFreqTimerFromTheEndOfTheLastTick) {
  dropFile("A.TXT");
  std::vector<std::int64_t> runAt;
  onRun = [&](const std::string&) {
    // The start of each run is noted on the virtual clock. The first run is made long on purpose:
    // if the interval counted from the start of the tick, the second run would come earlier than
    // 2600.
    runAt.push_back(now());
    if (runAt.size() == 1) {
      dropFile("B.TXT");  // not listed by this tick
      loop().sleep(1000);
    }
  };
  main.RicercaFileInFolder.setEnabled(true);
  advance(5000);
  // Tick 1 at 500: 200 before the batch, the run, 1000 in it, 200 after:
  // it ends at 1900, so tick 2 comes at 2400 and runs B 200 later.
  EXPECT_EQ((std::vector<std::int64_t>{700, 2600}), runAt);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), ran);
}

// ---- The batch ----

TEST_F(FolderPollTest, BatchRunsEachFileWithTheRunningDisplayThenDeletesIt) {
  // Dropped in reverse order and with a lower-case extension: the batch has to run by name, not by
  // arrival, and "txt" has to match the setting TXT. The .log file is there to be left alone.
  dropFile("b.txt", "second");
  dropFile("A.TXT", "first");
  dropFile("note.log");
  std::vector<std::string> seen;
  onRun = [&](const std::string& path) {
    // Packs the display and the flags into one line for each run. The digits "11000" read: caption
    // blue, lamp light red, no menu enabled, register not free for clients, and none of the three
    // per-file flags set.
    seen.push_back(path + " " + main.Label9.caption() + " " + main.Label8(1).caption() + " " +
                   std::to_string(main.Label8(0).foreColor() == palette::kBlue) +
                   std::to_string(main.Shape6(0).backColor() == palette::kLightRed) +
                   std::to_string(main.M3.enabled() || main.M4.enabled() || main.M7.enabled()) +
                   std::to_string(connection.FlagProntoTCP) +
                   std::to_string(commands.FlagErroreCmd || commands.FlagNessunaRisposta ||
                                  polls.FlagFatturaOrdinaria) +
                   " " + pollState.FileInEsecuzione);
    // Dirties the three flags at the end of the first run, so the last 0 in the second file's line
    // shows they are cleared before each file, not once per batch.
    commands.FlagErroreCmd = commands.FlagNessunaRisposta = polls.FlagFatturaOrdinaria = true;
  };

  EXPECT_EQ(600, timedTick());  // 200 before the batch, 200 after each file

  EXPECT_EQ(
      (std::vector<std::string>{"C:\\KR\\KR_IN\\A.TXT File in esecuzione ------------------ 11000 "
                                "C:\\KR\\KR_IN\\A.TXT",
                                "C:\\KR\\KR_IN\\b.txt File in esecuzione ------------------ 11000 "
                                "C:\\KR\\KR_IN\\b.txt"}),
      seen);
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), ranBytes);
  EXPECT_EQ((std::vector<std::string>{"note.log"}), inputFiles());
  EXPECT_EQ(2, closes);
  // Compares the whole trace, so a normal batch also has to write no error line. Each file gives
  // four lines: a separator, start, end, a separator.
  EXPECT_EQ(
      (std::vector<std::string>{"LF|" + kDash, "LF|m339A.TXT", "LF|m340A.TXT", "LF|" + kDash,
                                "LF|" + kDash, "LF|m339b.txt", "LF|m340b.txt", "LF|" + kDash}),
      trace.lines);
  EXPECT_TRUE(main.M3.enabled() && main.M4.enabled() && main.M7.enabled());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ("m29", main.Label9.caption());
  EXPECT_EQ(palette::kLightGreen, main.Shape6(0).backColor());
  EXPECT_TRUE(connection.FlagProntoTCP);
  EXPECT_EQ(0, polls.ContatorePolling);  // a tick with files sends no keep-alive
}

TEST_F(FolderPollTest, FiftyOneFilesRunFiftyThenOne) {
  for (int i = 1; i <= 51; ++i) {
    char name[16];
    // The zero-padded number makes name order and number order agree; without it F10 would sort
    // before F2 and the file left over would not be the 51st.
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    dropFile(name);
  }
  tick();
  ASSERT_EQ(50u, ran.size());
  EXPECT_EQ("F001.TXT", ran.front());
  EXPECT_EQ("F050.TXT", ran.back());
  // The 51st file is neither run nor touched; it stays in the folder, which serves as the queue
  // for the next tick.
  EXPECT_EQ((std::vector<std::string>{"F051.TXT"}), inputFiles());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());

  tick();
  ASSERT_EQ(51u, ran.size());
  EXPECT_EQ("F051.TXT", ran.back());
  EXPECT_TRUE(inputFiles().empty());
}

// The file that was running goes (it may have printed); the rest waits.
TEST_F(FolderPollTest, PollingBlockedByARunDisposesOfTheFileAndStopsTheBatch) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  // The block is raised inside the run, so it has to be noticed after this file's disposal and
  // before B is started.
  onRun = [&](const std::string&) { state.FlagBloccoPolling = true; };
  // Switched off first, so that finding it enabled later shows the work of the blocked display.
  main.M68.setEnabled(false);
  tick();

  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_EQ((std::vector<std::string>{"B.TXT"}), inputFiles());
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ("m181", main.Label9.caption());
  EXPECT_EQ(palette::kLightRed, main.Label9.foreColor());
  EXPECT_EQ(kBlack, main.Shape6(0).backColor());
  EXPECT_TRUE(main.Picture3.visible());
  EXPECT_TRUE(main.M3.enabled() && main.M4.enabled() && main.M7.enabled() && main.M6.enabled() &&
              main.M68.enabled() && main.M67.enabled() && main.M75.enabled());
  EXPECT_EQ((std::vector<std::string>{"LF|m338", "-F|" + kDash}),
            std::vector<std::string>(trace.lines.end() - 2, trace.lines.end()));

  // The resume timer restarts the poll, whose next tick takes B.
  onRun = nullptr;
  // The resume timer does nothing unless this rule is 1, so without it the block would stay.
  settings.Regola_06 = 1;
  main.RiprendiPolling.setEnabled(true);
  advance(599);
  EXPECT_TRUE(state.FlagBloccoPolling);
  advance(1);
  EXPECT_FALSE(state.FlagBloccoPolling);
  EXPECT_FALSE(main.RiprendiPolling.enabled());
  EXPECT_FALSE(main.Picture3.visible());
  EXPECT_FALSE(main.M68.enabled() || main.M67.enabled() || main.M75.enabled());
  EXPECT_EQ("m29", main.Label9.caption());
  // 500 ms for the re-armed poll to fall due, then the 200 ms pause before the batch, at the end
  // of which B runs.
  advance(500 + 200);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), ran);
}

TEST_F(FolderPollTest, PollingBlockedBeforeTheBatchRunsNothing) {
  dropFile("A.TXT");
  state.FlagBloccoPolling = true;
  // No time passes: the block is seen before the 200 ms pause that comes ahead of a batch.
  EXPECT_EQ(0, timedTick());
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), inputFiles());
  EXPECT_EQ("m181", main.Label9.caption());
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_TRUE(connection.FlagProntoTCP);
}

TEST_F(FolderPollTest, ErrorInARunIsTracedAndTheFilesWaitForTheNextTick) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  onRun = [](const std::string&) { throw VbError(kErrInvalidArgument); };
  main.M3.setEnabled(true);
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  // The error leaves the run before disposal is reached, so A.TXT is still in the folder along
  // with B.TXT, which never started. As the take port is empty here, A was running in place and
  // had not been moved.
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), inputFiles());
  EXPECT_EQ((std::vector<std::string>{"-F| -----> Errore in routine timer RICERCAFILEINFOLDER :  5",
                                      "-F|        Indice =  4    PosErrore= 11"}),
            tracedWith("-F|"));
  // A batch disables these menus while it runs, so the error path has to enable them again;
  // otherwise the window would stay locked after a failed file.
  EXPECT_TRUE(main.M3.enabled() && main.M4.enabled() && main.M7.enabled());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_TRUE(connection.FlagProntoTCP);
}

TEST_F(FolderPollTest, FileThatCannotBeDisposedOfBlocksPolling) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  // The file stays in the input folder after its run. If the poll went on, the next tick would
  // list it and run it again, so polling has to stop instead.
  fate = InputFileFate::stuck;
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), inputFiles());
  // The poll is left unarmed, unlike a block for the output folder, where ticks go on in order to
  // look at that folder.
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ("m181", main.Label9.caption());
}

TEST_F(FolderPollTest, CloseApplicationDisconnectsAfterTheFileIsDeleted) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  // A request set before the tick is discarded at its start, so both files run and nothing
  // disconnects. Only a request made during the batch counts.
  commands.FlagChiudiApplicazione = true;  // cleared by every tick
  tick();
  EXPECT_EQ(2u, ran.size());
  EXPECT_TRUE(consoleServices.calls.empty());

  dropFile("A.TXT");
  dropFile("B.TXT");
  // `ran` still holds the two names of the first tick, so size 3 means the first file of this
  // second batch.
  onRun = [&](const std::string&) { commands.FlagChiudiApplicazione = ran.size() == 3; };
  consoleServices.onDisconnect = [&] {
    // Checked at the moment of disconnecting: A.TXT has to be gone by then, because the program
    // may end inside this call and would find the file again at its next start.
    EXPECT_EQ((std::vector<std::string>{"B.TXT"}), inputFiles());
  };
  tick();
  EXPECT_EQ(3u, ran.size());
  EXPECT_EQ((std::vector<std::string>{"Termina"}), consoleServices.calls);
  EXPECT_EQ((std::vector<std::string>{"B.TXT"}), inputFiles());
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
}

TEST_F(FolderPollTest, DrawerRequestIsServedFirst) {
  dropFile("A.TXT");
  state.FlagAperturaCassetto = true;
  consoleServices.onDrawer = [&] { EXPECT_TRUE(ran.empty()); };
  tick();
  // Cleared by the tick that serves it, so one request opens the drawer once.
  EXPECT_FALSE(state.FlagAperturaCassetto);
  EXPECT_EQ((std::vector<std::string>{"Command2_Click"}), consoleServices.calls);
  EXPECT_EQ(1u, ran.size());
}

// ---- Answers that cannot be published ----

// No further document is printed whose answer would be lost.
TEST_F(FolderPollTest, AnswerThatCannotBePublishedBlocksPollingUntilTheOutputTakesFiles) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  // The run itself succeeds but its answer does not go out. The file is moved aside rather than
  // deleted or left in place, so it neither disappears unanswered nor prints a second time.
  answer = RunAnswer::missing;
  outputTakesFiles = false;
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_TRUE(tm.hostExists("drive_c/KR/KR_IN/A.TXT.ERR"));
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_EQ((std::vector<int>{1}), markers);
  EXPECT_EQ(1u, alerts.size());
  EXPECT_EQ(1u, tracedWith("-F| -----> Risposta non pubblicata").size());
  EXPECT_EQ("m181", main.Label9.caption());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());  // to look at the folder again

  // Each tick looks; B waits while the folder refuses files.
  answer = RunAnswer::published;
  // Three more ticks probe the folder and end without a batch. The count of two alerts at the end
  // shows that these repeated looks add no further line for the operator.
  advance(3 * 500);
  EXPECT_EQ(1u, ran.size());
  EXPECT_EQ("m181", main.Label9.caption());
  EXPECT_TRUE(state.FlagBloccoPolling);

  outputTakesFiles = true;
  // The tick at 500 finds the folder open, pauses 200, runs B and pauses 200 more, ending at 900.
  // Resuming and running happen in the same tick.
  advance(500 + 400);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), ran);
  EXPECT_FALSE(state.FlagBloccoPolling);
  // The unavailable marker is set once with 1 and taken back once with 0, however many ticks found
  // the folder still closed.
  EXPECT_EQ((std::vector<int>{1, 0}), markers);
  EXPECT_EQ(2u, alerts.size());
  EXPECT_FALSE(main.Picture3.visible());
}

TEST_F(FolderPollTest, OperatorMayResumeAPollBlockedForTheOutput) {
  dropFile("A.TXT");
  answer = RunAnswer::missing;
  outputTakesFiles = false;
  tick();
  EXPECT_TRUE(state.FlagBloccoPolling);

  // "Riavvia il POLLING": the next file runs, blind if the folder still refuses.
  state.FlagBloccoPolling = false;
  // `outputTakesFiles` stays false here: a poll resumed by hand must not be blocked again by the
  // probe before it runs a file. B's own answer counts as published, so its run raises no new
  // block.
  answer = RunAnswer::published;
  dropFile("B.TXT");
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), ran);
}

// A poll that the lost link blocked stays blocked for the link's resume.
TEST_F(FolderPollTest, AnswerLostWhilePollingIsBlockedForAnotherCauseLeavesThatBlock) {
  dropFile("A.TXT");
  answer = RunAnswer::missing;
  // The hook runs before the answer is returned, so polling is already blocked by the time the
  // lost answer is handled.
  onRun = [&](const std::string&) { state.FlagBloccoPolling = true; };
  tick();
  // Unarmed, because the output folder did not cause this block. It accepts files throughout this
  // test, so a poll that went on probing would lift a block that belongs to the link.
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  // The operator is still told about the lost answer, although the block itself is left as it was.
  EXPECT_EQ(1u, alerts.size());
  EXPECT_TRUE(state.FlagBloccoPolling);
}

// ---- Files left in progress by an earlier run ----

TEST_F(FolderPollTest, FilesLeftInProgressAreAnsweredBeforeAnythingElse) {
  dropFile("A.TXT");
  interrupted = {"C:\\KR\\KR_IN\\InCorso\\OLD.TXT"};
  // Checked from inside the run of A.TXT, so it proves the order: the leftover already has its
  // answer when the first new file starts.
  onRun = [&](const std::string&) { EXPECT_EQ(1u, answeredInterrupted.size()); };
  tick();
  EXPECT_TRUE(interrupted.empty());
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);

  // An answer that cannot go out blocks the poll before any file runs.
  dropFile("B.TXT");
  interrupted = {"C:\\KR\\KR_IN\\InCorso\\OLD2.TXT"};
  interruptedAnswer = RunAnswer::missing;
  outputTakesFiles = false;
  tick();
  // Still 1: B.TXT has to wait, since the tick ends as soon as the answer to a leftover cannot be
  // published.
  EXPECT_EQ(1u, ran.size());
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_EQ((std::vector<int>{1}), markers);
}

// ---- FlagProntoTCP ----

struct ReadyPath {
  const char* name;
  std::function<void(FolderPollTest&)> arrange;
};

class ReadyTcpTest : public FolderPollTest, public ::testing::WithParamInterface<ReadyPath> {};

TEST_P(ReadyTcpTest, HeldFalseDuringRegisterWorkAndRestoredAfter) {
  GetParam().arrange(*this);
  std::vector<bool> during;
  consoleServices.onDrawer = [&] { during.push_back(connection.FlagProntoTCP); };
  // The capture copies the hook the row installed before this assignment replaces it; calling
  // `onRun` by reference would make the new hook call itself. The flag is read first, because the
  // row's hook may throw.
  onRun = [&, run = onRun](const std::string& path) {
    during.push_back(connection.FlagProntoTCP);
    if (run) run(path);
  };
  // The program end passes through the tick; the flag is given back anyway.
  bool ended = false;
  try {
    tick();
  } catch (const platform::forms::ProgramEnd&) {
    ended = true;
  }
  // Compares with as many False values as there were observations, so a single True anywhere fails
  // the check.
  EXPECT_EQ(std::vector<bool>(during.size(), false), during);
  // Without this, a row in which neither the drawer nor a run was reached would pass the
  // comparison above with two empty lists.
  EXPECT_FALSE(during.empty());
  EXPECT_TRUE(connection.FlagProntoTCP);
  // The program end has to travel out of the tick in its own row and in no other; an error raised
  // by a run has to be handled inside.
  EXPECT_EQ(std::string(GetParam().name) == "program end", ended);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPath, ReadyTcpTest,
    ::testing::Values(ReadyPath{"drawer, no file",
                                [](FolderPollTest& t) { t.state.FlagAperturaCassetto = true; }},
                      ReadyPath{"batch", [](FolderPollTest& t) { t.dropFile("A.TXT"); }},
                      ReadyPath{"drawer, then blocked before the batch",
                                [](FolderPollTest& t) {
                                  t.dropFile("A.TXT");
                                  // The drawer is served before the block is looked at, so the
                                  // flag has already gone False when the tick gives up ahead of
                                  // its batch. This is the row that would leave it False if only
                                  // the batch restored it.
                                  t.state.FlagAperturaCassetto = true;
                                  t.state.FlagBloccoPolling = true;
                                }},
                      ReadyPath{"blocked by the run",
                                [](FolderPollTest& t) {
                                  t.dropFile("A.TXT");
                                  t.onRun = [&t](const std::string&) {
                                    t.state.FlagBloccoPolling = true;
                                  };
                                }},
                      ReadyPath{"run fails",
                                [](FolderPollTest& t) {
                                  t.dropFile("A.TXT");
                                  t.onRun = [](const std::string&) {
                                    throw VbError(kErrInvalidArgument);
                                  };
                                }},
                      ReadyPath{"close application",
                                [](FolderPollTest& t) {
                                  t.dropFile("A.TXT");
                                  t.onRun = [&t](const std::string&) {
                                    t.commands.FlagChiudiApplicazione = true;
                                  };
                                }},
                      ReadyPath{"program end",
                                [](FolderPollTest& t) {
                                  t.dropFile("A.TXT");
                                  t.onRun = [&t](const std::string&) {
                                    t.commands.FlagChiudiApplicazione = true;
                                  };
                                  // Disconnecting ends the program by an exception that passes
                                  // through the tick, so no statement after the call can be relied
                                  // on to restore the flag.
                                  t.consoleServices.onDisconnect = [] {
                                    throw platform::forms::ProgramEnd(0);
                                  };
                                }}),
    [](const ::testing::TestParamInfo<ReadyPath>& info) {
      // Test names may not hold blanks or commas, so just letters and digits are kept: "drawer, no
      // file" becomes "drawernofile". The rows' names have to stay distinct after this.
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

// ---- The external IN folder ----

TEST_F(FolderPollTest, ExternalFilesAreCopiedInFirstThenRunWithTheLocalOnes) {
  settings.AbilitazioneFolder = 1;
  dropExternal("B.TXT", "ext b");
  dropExternal("D.TXT", "ext d");
  dropExternal("E.TXT", "ext e");
  dropExternal("skip.log");
  dropFile("A.TXT", "local a");
  dropFile("C.TXT", "local c");

  // 300 before the copies, 100 after each, 200 before the batch, 200 after
  // each of the five files.
  EXPECT_EQ(300 + 3 * 100 + 200 + 5 * 200, timedTick());

  // The order is by name across both origins, which shows that the external files are in the input
  // folder before it is listed; otherwise the local A and C would run first and the others a tick
  // later.
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}), ran);
  EXPECT_EQ((std::vector<std::string>{"local a", "ext b", "local c", "ext d", "ext e"}), ranBytes);
  EXPECT_EQ((std::vector<std::string>{"skip.log"}), externalFiles());
  EXPECT_TRUE(inputFiles().empty());
  EXPECT_TRUE(onTheWayIn().empty());
  // Each file is marked, copied, deleted there and renamed in before the
  // next one is touched.
  EXPECT_EQ((std::vector<std::string>{
                "-F|    Nome file su FOLDER EXT : B.TXT", "-F|    Nome file su FOLDER EXT : D.TXT",
                "-F|    Nome file su FOLDER EXT : E.TXT", "-F|    Trovato file(s) su E",
                "-F|    Copia file in locale : B.TXT",
                "-F|    Kill file su FOLDER EXT. : E:\\IN\\InCorso\\B.TXT",
                "-F|    Copia file in locale : D.TXT",
                "-F|    Kill file su FOLDER EXT. : E:\\IN\\InCorso\\D.TXT",
                "-F|    Copia file in locale : E.TXT",
                "-F|    Kill file su FOLDER EXT. : E:\\IN\\InCorso\\E.TXT"}),
            tracedWith("-F|    "));
}

// Copied in beside it, or over it, the two would share (or swap) answers.
TEST_F(FolderPollTest, ExternalFileWaitsWhileALocalFileOfItsNameWaitsAndStaysUntilCopied) {
  // The two names differ in letter case alone. They have to count as the same name, since their
  // answers would share one file.
  settings.AbilitazioneFolder = 1;
  dropFile("a.txt", "local a");
  dropExternal("A.TXT", "ext a");
  dropExternal("B.TXT", "ext b");
  // B's copy cannot be renamed in: it waits in the arriving folder.
  files.failPath("C:\\KR\\KR_IN\\B.TXT", wp::ERROR_DISK_FULL, 1);

  tick();
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), ran);
  EXPECT_EQ((std::vector<std::string>{"local a"}), ranBytes);
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), externalFiles());
  EXPECT_EQ((std::vector<std::string>{"B.TXT"}), onTheWayIn());
  // A failure ends the work on that file and not on the listing: A is refused with 58 (file
  // already exists), then B is handled and fails with 61 (disk full) at its rename. By then B is
  // deleted on the external folder, so its copy in the arriving folder is the one left.
  EXPECT_EQ((std::vector<std::string>{
                "-F|    Nome file su FOLDER EXT : A.TXT", "-F|    Nome file su FOLDER EXT : B.TXT",
                "-F|    Trovato file(s) su E", "-F|    Copia file in locale : A.TXT",
                "-F|    File gia' presente in locale, lasciato su FOLDER EXT. : A.TXT",
                "-F| -----> Errore in routine timer RICERCAFILEINFOLDER :  58 -  1",
                "-F|    Copia file in locale : B.TXT",
                "-F|    Kill file su FOLDER EXT. : E:\\IN\\InCorso\\B.TXT",
                "-F| -----> Errore in routine timer RICERCAFILEINFOLDER :  61 -  1"}),
            tracedWith("-F|"));

  // The local file is gone: the next tick takes both.
  tick();
  // The first name is from the earlier tick. A.TXT can come in because a.txt was deleted after its
  // run, and B.TXT is completed from the arriving folder although nothing of it is left on the
  // external one.
  EXPECT_EQ((std::vector<std::string>{"a.txt", "A.TXT", "B.TXT"}), ran);
  EXPECT_EQ((std::vector<std::string>{"local a", "ext a", "ext b"}), ranBytes);
  EXPECT_TRUE(externalFiles().empty());
  EXPECT_TRUE(inputFiles().empty());
  EXPECT_TRUE(onTheWayIn().empty());
}

TEST_F(FolderPollTest, ExternalFileThatCannotBeDeletedRunsOnlyOnceItIsGone) {
  settings.AbilitazioneFolder = 1;
  dropExternal("A.TXT", "ext a");
  // No count is given, so the fault lasts until `clearFaults`; two ticks in a row meet it.
  files.failPath("E:\\IN\\InCorso\\A.TXT", wp::ERROR_ACCESS_DENIED);

  // Its copy would run now and the original again after a restart: it goes
  // back under its name there, and its copy is dropped.
  tick();
  tick();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), externalFiles());
  EXPECT_TRUE(inputFiles().empty());
  EXPECT_TRUE(onTheWayIn().empty());

  files.clearFaults();
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_TRUE(externalFiles().empty());
  // One more tick after the successful one, to show that no second copy was waiting anywhere.
  tick();
  EXPECT_EQ(1u, ran.size());
}

// Killed at any instant on the way in and started again, the program runs
// each external file once, whole, and leaves nothing on the way.
TEST_F(FolderPollTest, ExternalFilesKilledAnywhereOnTheirWayInRunOnceAfterARestart) {
  settings.AbilitazioneFolder = 1;
  settings.DelayCopyFolder = "0";
  int kills = 0;
  // Has no upper bound: the kill moves one change further each round, until a tick gets through
  // with its number never reached. New changes on the way in are then covered without editing a
  // count.
  for (int change = 1;; ++change) {
    SCOPED_TRACE("killed at change " + std::to_string(change));
    ran.clear();
    ranBytes.clear();
    // The last line, "1320;0" with its line end, is the mark of a whole file. A copy cut in half
    // ends after "ext a 1301;1;" and so lacks it.
    dropExternal("A.TXT", "ext a 1301;1;100\r\n1320;0\r\n");
    dropExternal("B.TXT", "ext b 1301;1;100\r\n1320;0\r\n");
    files.killAtChange(change);
    bool killed = false;
    try {
      tick();
    } catch (const Killed&) {
      killed = true;
    }
    // Switched off before the restart, so the new poll can finish what the killed one left.
    files.killAtChange(0);
    // The round without a kill ends the loop before the checks: it was an ordinary tick, and the
    // earlier rounds have covered each change.
    if (!killed) break;
    ++kills;

    std::unique_ptr<FolderPoll> restarted = makePoll();
    // Two ticks are allowed for recovery, and the second also gives a file that was wrongly kept
    // the chance to run again.
    restarted->RicercaFileInFolder_Timer();
    restarted->RicercaFileInFolder_Timer();
    std::vector<std::string> sorted = ran;
    // A file recovered on its way may run in another order than the listing would give, so the
    // names are sorted. A repeated run would still show as a third name.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), sorted);
    for (const std::string& bytes : ranBytes) {
      EXPECT_EQ(bytes.find("ext"), 0u);
      // Takes the last 8 bytes. Even a half copy is 13 bytes long, so a cut file fails the
      // comparison instead of throwing out of range.
      EXPECT_EQ(bytes.substr(bytes.size() - 8), "1320;0\r\n");
    }
    EXPECT_TRUE(externalFiles().empty());
    EXPECT_TRUE(inputFiles().empty());
    EXPECT_TRUE(onTheWayIn().empty());
  }
  // Two files: mark, copy, delete, rename in; the folders made once.
  EXPECT_GE(kills, 9);
}

TEST_F(FolderPollTest, AtMostFifteenExternalFilesPerTick) {
  settings.AbilitazioneFolder = 1;
  settings.DelayCopyFolder = "0";
  for (int i = 1; i <= 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "X%02d.TXT", i);
    dropExternal(name);
  }
  tick();
  // The external limit is what holds here: 15 is well below the 50 files a batch may take, and
  // those copied in run in the same tick.
  EXPECT_EQ(15u, ran.size());
  EXPECT_EQ((std::vector<std::string>{"X16.TXT"}), externalFiles());
  tick();
  EXPECT_EQ(16u, ran.size());
  EXPECT_EQ("X16.TXT", ran.back());
  EXPECT_TRUE(externalFiles().empty());
}

// Two instances share the external folder: each marks into its own folder,
// so a restart of one never takes what the other has on its way in.
TEST_F(FolderPollTest, EachInstanceMarksIntoItsOwnFolderOnTheExternalOne) {
  settings.AbilitazioneFolder = 1;
  // Stands for a file the second instance has marked but not yet copied. Taking it here would run
  // a command file that belongs to the other one.
  tm.put("drive_e/IN/InCorso_2/OTHER.TXT", "another instance's");
  dropExternal("A.TXT", "ext a");
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_EQ((std::vector<std::string>{"OTHER.TXT"}), hostNames("drive_e/IN/InCorso_2"));

  ExternalInbox second(files, "C:\\KR\\KR_IN_2");
  // The suffix follows the instance's input folder: KR_IN_2 gives InCorso_2, while KR_IN gives
  // plain InCorso.
  EXPECT_EQ("E:\\IN\\InCorso_2", second.markedFolder("E:\\IN"));
  EXPECT_EQ((std::vector<std::string>{"OTHER.TXT"}), second.marked("E:\\IN"));
}

TEST_F(FolderPollTest, UnmappedExternalDriveIsNoError) {
  settings.AbilitazioneFolder = 1;
  dropFile("A.TXT");
  // The 300 ms copy delay is missing from the sum: a drive that is not there costs no waiting and
  // leaves just the pauses around the one local file.
  EXPECT_EQ(200 + 200, timedTick());
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_TRUE(tracedWith("-F|").empty());
}

// ---- The pause timers ----

TEST_F(FolderPollTest, StartUpPauseConnectsAndStartsThePoll) {
  settings.AutoStart = 1;
  settings.RunMinimize = 1;
  settings.Trace = 1;
  settings.Monitorizza = 1;
  // Starts disconnected, so the poll can start only through what `onConnect` does.
  state.StatoECR.Collegamento = false;
  onConnect = [&] {
    // Looked at from inside the set-up: the file trace has to be on before connecting, or the
    // exchanges of the connection would go untraced.
    EXPECT_TRUE(trace.switches.FlagTraceFile);
    state.StatoECR.Collegamento = true;
  };
  main.Pausa.setInterval(500);
  main.Pausa.setEnabled(true);
  advance(499);
  EXPECT_EQ(0, connects);
  advance(1);
  EXPECT_EQ(1, connects);
  EXPECT_FALSE(main.Pausa.enabled());
  EXPECT_TRUE(main.FinestraErrore.enabled());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ(platform::forms::WindowState::Minimized, main.windowState());
  EXPECT_TRUE(trace.switches.FlagTraceLista);
  // The lamps show the order: `Pausa` off first, so it cannot fire again while the connection is
  // being made, then `FinestraErrore` on, and the poll last.
  EXPECT_EQ((std::vector<std::string>{"3 off", "11 on", "0 on"}), console.lamps);
  advance(5000);
  EXPECT_EQ(1, connects);  // once per start
}

TEST_F(FolderPollTest, StartUpPauseWithoutAutoStartOnlyAppliesTheSettings) {
  settings.Monitorizza = 1;
  state.StatoECR.Collegamento = false;
  main.Pausa.setInterval(500);
  main.Pausa.setEnabled(true);
  advance(500);
  EXPECT_EQ(0, connects);
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_FALSE(main.FinestraErrore.enabled());
  // The settings are applied on this path too, although nothing was connected or started.
  EXPECT_TRUE(trace.switches.FlagTraceLista);

  // A set-up that does not connect leaves the poll stopped.
  settings.AutoStart = 1;
  main.Pausa.setEnabled(true);
  advance(500);
  // Connecting was tried, but no hook is installed here, so the link stays down and the poll must
  // not be armed.
  EXPECT_EQ(1, connects);
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
}

TEST_F(FolderPollTest, CommandPauseEndsAfterItsInterval) {
  main.PausaCmd.setInterval(2500);
  main.PausaCmd.setEnabled(true);
  const std::int64_t start = now();
  // This wait is how a caller pauses: it keeps the loop running, so the timer can fire and switch
  // itself off. Blocking the thread instead would never let it end.
  loop().waitUntil([&] { return !main.PausaCmd.enabled(); });
  EXPECT_EQ(2500, now() - start);
  EXPECT_EQ((std::vector<std::string>{"4 off"}), console.lamps);
}

TEST_F(FolderPollTest, ResumeTimerActsOnlyOnABlockedPollWithRule6AndNoAnomaly) {
  struct Case {
    bool blocked;
    int Regola_06;
    int anomaly;
    bool resumes;
  };
  const Case cases[] = {
      {true, 1, 0, true}, {false, 1, 0, false}, {true, 0, 0, false}, {true, 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blocked << c.Regola_06 << c.anomaly);
    state.FlagBloccoPolling = c.blocked;
    settings.Regola_06 = static_cast<std::int16_t>(c.Regola_06);
    status.FlagElencoAnomalie = static_cast<std::int16_t>(c.anomaly);
    // Puts back what the previous row may have changed, since the first row leaves the poll armed
    // and the picture hidden.
    main.RicercaFileInFolder.setEnabled(false);
    main.Picture3.setVisible(true);
    main.RiprendiPolling.setEnabled(true);
    advance(600);
    EXPECT_FALSE(main.RiprendiPolling.enabled());
    EXPECT_EQ(c.resumes, main.RicercaFileInFolder.enabled());
    // A row that does not resume has to leave the flag as it found it, True or False.
    EXPECT_EQ(c.resumes ? false : c.blocked, state.FlagBloccoPolling);
    EXPECT_EQ(!c.resumes, main.Picture3.visible());
  }
}

// ---- The poll and the exchange ----

TEST_F(FolderPollTest, TickDueDuringAnExchangeWaitsForItsEnd) {
  dropFile("A.TXT");
  std::vector<std::int64_t> runAt;
  onRun = [&](const std::string&) { runAt.push_back(now()); };
  main.RicercaFileInFolder.setEnabled(true);
  // The poll falls due at 500, in the middle of this wait, and is held back until 3000. The 200 ms
  // pause before the batch then gives 3200.
  EXPECT_FALSE(send("#1", "1", 3000));  // no reply: waits 3000 ms
  EXPECT_TRUE(runAt.empty());
  // One millisecond is enough to release the held tick; the tick's own pauses then move the clock
  // on from inside it.
  advance(1);
  EXPECT_EQ((std::vector<std::int64_t>{3200}), runAt);
}

TEST_F(FolderPollTest, NoTickStartsInsideAnother) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  // The first tick is deferred past an exchange, then, during a pause of
  // its first run, the poll is switched on again and falls due.
  onRun = [&](const std::string&) {
    // Only the first run pauses and re-arms; B's run has to be an ordinary one.
    if (ran.size() != 1) return;
    // Due 500 ms later, inside the 1000 ms pause below. Were that tick not dropped, it would find
    // A.TXT still in the folder and run it a second time while its first run is still open.
    main.RicercaFileInFolder.setEnabled(true);
    main.PausaCmd.setInterval(1000);
    main.PausaCmd.setEnabled(true);
    loop().waitUntil([&] { return !main.PausaCmd.enabled(); });
  };
  main.RicercaFileInFolder.setEnabled(true);
  send("#1", "1", 600);
  advance(1);
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT"}), ran);
  EXPECT_TRUE(inputFiles().empty());
}

TEST_F(FolderPollTest, LostLinkDropsTheQueueAndTheFileInHand) {
  dropFile("A.TXT");
  dropFile("B.TXT");
  onRun = [&](const std::string&) {
    if (ran.size() == 1) {
      // Dropping the queue does not itself stop the batch; the block does, as it does when a link
      // is lost during a run.
      state.FlagBloccoPolling = true;
      poll.dropQueuedCommandFiles();
    }
  };
  tick();
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ran);
  EXPECT_EQ((std::vector<std::string>{"B.TXT"}), inputFiles());
  EXPECT_EQ("", pollState.ElencoFileInput[1]);
  EXPECT_EQ("", pollState.ElencoFileInput[2]);
  EXPECT_EQ("", pollState.ElencoFileInput[3]);
  // Two files fill slots 1 to 4: path and name of A, then path and name of B. Slots 1 to 3 are
  // emptied, so B's name in slot 4 survives without its path, and B.TXT itself stays on disk for a
  // later tick.
  EXPECT_EQ("B.TXT", pollState.ElencoFileInput[4]);
}

// A lost link must not delete the file in hand before its answer is out.
TEST_F(FolderPollTest, LostLinkLeavesAnUnansweredFileToItsDisposal) {
  dropFile("A.TXT");
  answer = RunAnswer::missing;
  onRun = [&](const std::string&) {
    state.FlagBloccoPolling = true;
    poll.dropQueuedCommandFiles();
  };
  tick();
  // The file is moved aside although its entries in `ElencoFileInput` are already empty, so
  // disposal must not depend on that array.
  EXPECT_TRUE(tm.hostExists("drive_c/KR/KR_IN/A.TXT.ERR"));
}

}  // namespace
}  // namespace kevarun
