/*
 * Builds the parts of the program for one instance as members of a single object, joins them by
 * callbacks and runs them on one event loop. Frames from the driver ZenC1 go to frameHandler;
 * command files reach intake and fileRun through the callbacks given to folderPoll. Many parts
 * work on the same state through `context` and the state objects passed beside it. runKevarun
 * picks the instance, builds the Bridge, then calls start() and run(). The program ends by a
 * ProgramEnd that unwinds through run(), so the destructor still takes the callbacks down.
 */
#include "kevarun/console/bridge.h"

#include <iostream>
#include <utility>

#include "kevarun/basic/vb_error.h"
#include "kevarun/link/model_table.h"
#include "kevarun/settings/config_ini.h"
#include "platform/forms/program_end.h"
#include "platform/text/codepage.h"

namespace kevarun {

namespace {

/// A line for the operator outside the trace: standard error.
void alertOperator(const std::string& line) {
  // std::endl flushes, so the line is out even when the program ends right after it.
  std::cerr << "kevarun:" << platform::text::shownUtf8(line) << std::endl;
}

}  // namespace

// ---- The instance ----

Bridge::Bridge(BridgeEnvironment environment, InstanceChoice choice)
    : env(std::move(environment)),
      desktop(env.desktop),
      loop(env.desktop.loop()),
      files(env.files),
      instance(std::move(choice)),
      profiles(files),
      writer(files, loop, env.programFolder + instance.names.traceFile,
             env.programFolder + oldTraceFolder(instance.names)),
      trace(writer),
      windowServices({files, env.programFolder, writer, status, settings.parameters, *this}),
      Main(desktop, windowServices),
      clients(loop, Main.Label14, settings.parameters, writer.fileOnlySink(), env.clientKeepAlive),
      context{loop, state, Main, settings.parameters, messages, trace, *this},
      ZenC1(loop, env.transports),
      exchange(context, [this](const std::string& frame) { return ZenC1.SendFrame(frame); }),
      marker(files, env.programFolder, instance.names, writer.fileOnlySink()),
      frameHandler(context, exchange, *this, *this),
      decoder(context, exchange, status,
              [](const std::string& model) { return AttributiModello::StatoClam(model); }),
      statusRequest(context, exchange, status, decoder, *this),
      pollsService(context, exchange, polls),
      dbConvInfo(files, env.programFolder, dbConvChecks, writer.fileOnlySink()),
      setup(context, exchange, ZenC1, connection, {status, polls, settings.CodiceLingua},
            {*this, statusRequest, dbConvInfo, *this,
             [this] {
               // Works on the member `settings` when it is called, so what the set-up has changed
               // by then is what gets written.
               SCRIVIFILECONFIGURAZIONE(profiles, settingsIniPath(), settings,
                                        writer.fileOnlySink());
             }}),
      unattendedLink({.link = context,
                      .connection = connection,
                      .ZenC1 = ZenC1,
                      .NumeroIstanza = instance.NumeroIstanza,
                      .report = env.reportNotice}),
      session(sessionParts()),
      operations(context, exchange, statusRequest, {status, polls, commands, recoveryState}),
      consoleOperations(operations, session),
      recovery(context, exchange, recoveryState, status, polls, connection, statusRequest,
               consoleOperations),
      reconnectTimers(context, exchange, connection, status, statusRequest, consoleOperations,
                      [this] { ATTIVACONNESSIONE(); }),
      commandEnvironment{context, exchange,      commands,         status,
                         polls,   statusRequest, consoleOperations},
      runner(commandEnvironment),
      replyFile(context, commands, status, polls, files, env.programFolder, instance.names),
      stateCheck(context, commands, status, statusRequest, replyFile, files),
      fileEnd({context, commands, status, polls, statusRequest, pollsService, replyFile,
               connection.FlagParametro111}),
      macroSet({context, exchange, commands, files, env.programFolder, instance.names},
               frameHandler.reportCapture(), reportWindow),
      macroBlock(context, commands, replyFile, macroSet.routines()),
      xmlConverter(files, env.programFolder, env.programFolder + instance.names.tempFolder,
                   writer.fileOnlySink()),
      fileRun({context, exchange, commands, status, polls, runner, stateCheck, replyFile, *this,
               files, env.programFolder, instance.names,
               [this](const std::string& name) {
                 // Only the name is passed on; the program folder, the temporary folder and the
                 // trace sink were given to xmlConverter when it was built.
                 return xmlConverter.CONVERSIONEDAXMLKEVAMANAGER(name);
               }},
              fileEnd, macroBlock),
      intake({.link = context,
              .files = files,
              .run = fileRun,
              .inputFolder = env.programFolder + instance.names.inputFolder,
              .alert = alertOperator}),
      folderPoll(
          context, exchange, folderPollState, {commands, connection, polls, status}, pollsService,
          consoleOperations, files, env.programFolder, instance.names,
          {.LEGGIESEGUIFILE =
               [this](const std::string& path) {
                 // `inHand` lives until LEGGIESEGUIFILE has returned or thrown, so it spans the
                 // whole run of the file. Without a name it would be gone before the run began.
                 FileInHand inHand(*this);
                 return fileRun.LEGGIESEGUIFILE(path);
               },
           .admitInputFiles =
               [this](const std::vector<ListedFile>& files) { return intake.admit(files); },
           .inputListed = [this] { intake.listed(); },
           .admitExternalFiles =
               [this](const std::vector<ListedFile>& files) { return intake.admitExternal(files); },
           .takeInputFile = [this](const ListedFile& file) { return intake.take(file); },
           .disposeOfInputFile = [this](const TakenFile& file,
                                        RunAnswer answer) { return intake.dispose(file, answer); },
           .interruptedWaiting = [this] { return intake.hasInterrupted(); },
           .answerInterrupted =
               [this] {
                 // Answering an interrupted file is marked in the same way as running one, for as
                 // long as the answer takes.
                 FileInHand inHand(*this);
                 return intake.answerInterrupted();
               },
           .outputTakesFiles = [this] { return replyFile.outputTakesFiles(); },
           .GESTIONEFILESTATUS = [this](int Azione) { GESTIONEFILESTATUS(Azione); },
           .alert = alertOperator,
           .closeAllFiles = {},
           .ATTIVACONNESSIONE = [this] { ATTIVACONNESSIONE(); }}),
      menuHost({files, profiles, settings, messages, Main, env.programFolder, instance.names,
                languageFileReader(files, env.programFolder), writer.fileOnlySink()}),
      About(desktop, messages, kevarunVersion(), writer.fileOnlySink()),
      UsbSpeciali(desktop, messages, settings.parameters, writer.fileOnlySink()),
      Configurazione(desktop, {.profiles = profiles,
                               .files = files,
                               .settings = settings,
                               .messages = messages,
                               .programFolder = env.programFolder,
                               .names = instance.names,
                               .traceFileOnly = writer.fileOnlySink(),
                               .Main = &Main,
                               .localHostName = [this] { return env.osFacts.computerName; },
                               .localIp = env.localIp,
                               .showUsbPortWindow = [this] { UsbSpeciali.showModal(); }}),
      GestioneFolder(desktop, {.files = files,
                               .settings = settings.parameters,
                               .messages = messages,
                               .programFolder = env.programFolder,
                               .names = instance.names,
                               .traceFileOnly = writer.fileOnlySink(),
                               .Main = Main}),
      RapportiGest(
          desktop,
          {.link = context,
           .exchange = exchange,
           .extraction = reportWindow,
           .FlagEstrazioneRapporti = folderPollState.FlagEstrazioneRapporti,
           .Macro_001 = [this](const std::string& id) { return macroSet.reports.Macro_001(id); }}),
      accessCodes(profiles, settingsIniPath()),
      Debug_Info(desktop, {context, exchange, status, commands, FlagDebugInfo}),
      debugKeys({.Main = Main,
                 .traceFlags = writer.flags,
                 .traceFileOnly = writer.fileOnlySink(),
                 .FlagTest = testMode,
                 .FlagDebugInfo = FlagDebugInfo,
                 .ModelloECR = state.ModelloECR,
                 .codes = accessCodes,
                 .Debug_Info = Debug_Info}),
      debugCommandLine(context, exchange, FlagDebugInfo),
      operationsMenu(context, exchange, operations, status, settings.CodiceLingua, menuHost,
                     MenuWindows{.About = &About,
                                 .GestioneFolder = &GestioneFolder,
                                 .RapportiGest = &RapportiGest,
                                 .Configurazione = &Configurazione},
                     env.programFolder, instance.names),
      clientServer({context, exchange, connection, folderPollState.FlagEstrazioneRapporti, clients,
                    [this] { session.M2_Click(); }}),
      clientDispatcher(
          {context, exchange, connection, folderPollState.FlagEstrazioneRapporti, clients}) {
  // Main is built on services that already refer to the writer, so the writer can be given its
  // list only once both exist.
  writer.setList(&Main.List1);
  // Handed over as a question, not as a value: the settings are filled in during the start-up,
  // after this constructor, and a fixed answer would miss them.
  writer.keepOldTraces([this] { return settings.parameters.KeepOldTraces; });
  // Once a command file's answer is out, the file goes at once: killed
  // before its disposal, the program would answer it again at its next start.
  replyFile.setAnswerOut([this] { intake.answerOut(); });
  // Done in the constructor's body, when all members are built, so an event cannot reach a
  // frameHandler that does not exist yet.
  bindDriverEvents();
  session.bind();
  // The signal watch exists only when the environment asks for it; otherwise signals_ stays empty
  // and the destructor's reset does nothing.
  if (env.watchTerminationSignals) {
    signals_ = std::make_unique<TerminationSignals>(loop, [this](int signal) {
      // A copy that is not the instance (its refusal box is up) ends as
      // refused: the orderly exit would write into the running copy's files.
      if (!ownsInstance()) platform::forms::endProgram(kExitAlreadyRunning);
      session.terminationSignal(signal);
    });
  }
}

// Cuts the ways back into this object before its members go. The body of a destructor runs ahead
// of the members' own destruction, so nothing can call a handler whose target has already been
// destroyed.
Bridge::~Bridge() {
  // start() passed out a sink that belongs to `writer`; it is replaced by an empty one while the
  // writer is still there.
  if (env.traceAnsweredBoxes) env.traceAnsweredBoxes({});
  // The signal handler captures `this` and uses `session`, so it goes before they do.
  signals_.reset();
  ZenC1.FRAMEMESSAGE = nullptr;
  ZenC1.CmdRejected = nullptr;
  ZenC1.CmdError = nullptr;
}

// Forwards the three driver events to frameHandler. Each handler captures `this`, which is why the
// destructor clears the same three; an event added here needs its line there too.
void Bridge::bindDriverEvents() {
  ZenC1.FRAMEMESSAGE = [this](int unused, const std::string& frame) {
    frameHandler.ZenC1_FRAMEMESSAGE(unused, frame);
  };
  ZenC1.CmdRejected = [this] { frameHandler.ZenC1_CmdRejected(); };
  ZenC1.CmdError = [this] { frameHandler.ZenC1_CmdError(); };
}

// The one place where the five state objects are put together, so the session and the start-up get
// the same set. The braces fill by position, so the order has to match RunStates.
RunStates Bridge::runStates() {
  return {status, polls, commands, connection, recoveryState};
}

// Called from the constructor's member list, while members that come after `session` are not built
// yet. What is named directly must therefore be built earlier, and work on later parts belongs
// inside a lambda, which looks at them only when it is called. `workInHand` is true while a set-up
// runs or a command file is being worked on.
SessionParts Bridge::sessionParts() {
  return {.link = context,
          .desktop = desktop,
          .exchange = exchange,
          .ZenC1 = ZenC1,
          .clients = clients,
          .run = runStates(),
          .profiles = profiles,
          .statusIni = statusIniPath(),
          .NumeroIstanza = instance.NumeroIstanza,
          .GESTIONEFILESTATUS = [this](int Azione) { GESTIONEFILESTATUS(Azione); },
          .ATTIVACONNESSIONE = [this] { ATTIVACONNESSIONE(); },
          .workInHand = [this] { return setup.running() || fileRunning(); }};
}

// Unlike sessionParts() this is called when the main window loads, so all members exist by then.
// GESTIONEFILESTATUS and collectInterrupted are passed as callbacks, which leaves the moment of
// each call to the start-up.
StartupParts Bridge::startupParts() {
  return {.env = env,
          .instance = instance,
          .link = context,
          .settings = settings,
          .messages = messages,
          .profiles = profiles,
          .run = runStates(),
          .folderPoll = folderPollState,
          .dbConvChecks = dbConvChecks,
          .testMode = testMode,
          .locks = instanceLocks,
          .GESTIONEFILESTATUS = [this](int Azione) { GESTIONEFILESTATUS(Azione); },
          .collectInterrupted = [this] { intake.collectInterrupted(); }};
}

// Shows the main window, which runs the start-up, and then does what needs a finished start-up.
// Must be called once the Bridge is built and before run().
void Bridge::start() {
  // Set before show(), because showing the window is what loads it. The Startup object is a
  // temporary that lasts just for the Form_Load call.
  Main.onLoad = [this] { Startup(startupParts()).Form_Load(); };
  Main.show();
  // The settings file is there now (the start-up ends the program without
  // it): an instance that has no access codes yet gets the defaults.
  if (!accessCodes.writeDefaults()) {
    // Not fatal: without the access codes the program goes on, and the trace file tells where they
    // could not be written.
    writer.traceFileOnly(" -----> Codici di accesso alla diagnostica non scritti in " +
                         settingsIniPath());
  }
  // From here on the instance is the only copy: the boxes answered without
  // an operator are noted in its trace file too.
  if (env.traceAnsweredBoxes) env.traceAnsweredBoxes(writer.fileOnlySink());
}

// Never returns normally: the condition is never true and the loop waits again if the wait should
// come back. That is why the lambda in runKevarun can end with this call although it has to give
// an int.
void Bridge::run() {
  // Only the program's End leaves this wait (it unwinds as ProgramEnd).
  for (;;) loop.waitUntil([] { return false; });
}

// Runs the set-up and adds two things: an exit code of its own for a refused register, and a
// report to unattendedLink when there is no operator. The timers, the folder poll and the session
// all come through here and not straight to `setup`, so they get both.
void Bridge::ATTIVACONNESSIONE() {
  // A call inside a running set-up, or once the program is to end, runs none.
  const bool runs = !setup.running() && !state.exitRequested;
  // The set-up ends the program with kExitOk when it refuses a register. That would look like a
  // normal end to whoever started the program, so it is thrown again as kExitRegisterRefused; any
  // other code passes unchanged.
  try {
    setup.ATTIVACONNESSIONE();
  } catch (const platform::forms::ProgramEnd& end) {
    // The set-up ends the program only for a register it cannot drive.
    if (end.exitCode() != kExitOk) throw;
    throw platform::forms::ProgramEnd(kExitRegisterRefused);
  }
  // `runs` was taken before the call because both flags may have changed by now. A call made
  // inside a running set-up leaves the report to the outer one, and a ProgramEnd skips it.
  if (runs && env.unattended) unattendedLink.afterSetUp();
}

// ---- ConsolePort ----

void Bridge::timerLampChanged(int lamp, bool enabled) {
  // The timers' lamps are drawn in the Debug_Info window; nothing is stored here.
  Debug_Info.paintLamp(lamp, enabled);
}

void Bridge::TRIPLOBEEP() {
  // The qualified name is needed: a bare TRIPLOBEEP would find this member, which takes no
  // arguments, instead of the free function.
  kevarun::TRIPLOBEEP(env.beeper, loop);
}

// False in an unattended run, where nobody is there to answer a window.
bool Bridge::operatorWindow() const {
  return !env.unattended;
}

// Does nothing when an operator is present; only an unattended run passes the loss on to
// unattendedLink.
void Bridge::linkLost(const std::string& detail) {
  if (env.unattended) unattendedLink.linkLost(detail);
}

// ---- LinkServices, CommandFilesPort ----

std::vector<std::string> Bridge::CodiciCassetto(const std::string& ModelloECR) {
  return AttributiModello::CodiciCassetto(ModelloECR);
}

// ---- The program ----

int runKevarun(BridgeEnvironment environment, std::string_view argument,
               const InstanceCompanion& companion) {
  // The language of this run shows its texts in its code page until it ends.
  const platform::text::DisplayCodePageScope shownTexts;
  // A return inside the lambda gives the exit code directly, as for a bad argument; after the
  // Bridge is built the end comes as a ProgramEnd passing through it.
  return platform::forms::runProgram([&]() -> int {
    // Has to come before the Bridge, whose trace file, marker and folders all take their names
    // from the instance.
    std::optional<InstanceChoice> choice = chooseInstance(argument);
    if (!choice) {
      // Uses `environment` while it is still whole; it is moved into the Bridge further down and
      // must not be read after that.
      refuseInstanceArgument(environment.desktop, environment.files, environment.programFolder,
                             argument, environment.reportFailure);
      return kExitBadInstance;
    }
    // A local object, so a ProgramEnd thrown from start() or run() destroys it on the way out and
    // its callbacks are released.
    Bridge bridge(std::move(environment), std::move(*choice));
    bridge.start();
    // Called after start(), so the companion finds a program that is already up. `beside` is
    // declared after `bridge` and is therefore released first, which lets the companion's object
    // use the Bridge to its own end. Without a companion it is null.
    const std::shared_ptr<void> beside = companion ? companion(bridge) : nullptr;
    bridge.run();
  });
}

}  // namespace kevarun
