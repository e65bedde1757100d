#include "kevarun/console/bridge.h"

#include <iostream>
#include <ostream>
#include <utility>

#include "kevarun/basic/vb_error.h"
#include "kevarun/link/model_table.h"
#include "kevarun/settings/config_ini.h"
#include "platform/forms/colors.h"
#include "platform/forms/program_end.h"
#include "platform/net/tcp_server.h"
#include "platform/text/codepage.h"

namespace kevarun {

namespace {

constexpr int kErrFileNotFound = 53;
constexpr int kErrPathNotFound = 76;
/// The socket control's "wrong protocol or connection state".
constexpr int kErrSocketState = 40006;

}  // namespace

LanguageFileReader languageFileReader(platform::winpath::FileSystem& files,
                                      std::string programFolder) {
  return [&files, programFolder = std::move(programFolder)](const std::string& relativePath) {
    const std::string path = programFolder + relativePath;
    std::optional<std::string> bytes;
    try {
      bytes = files.readFile(path);
    } catch (const std::exception& e) {
      throw toVbError(e);
    }
    if (bytes) return *bytes;
    const std::size_t slash = path.find_last_of('\\');
    const bool folderThere = slash == std::string::npos || files.isDirectory(path.substr(0, slash));
    throw VbError(folderThere ? kErrFileNotFound : kErrPathNotFound);
  };
}

// ---- The instance ----

Bridge::Bridge(BridgeEnvironment environment, InstanceChoice instance)
    : env(std::move(environment)),
      desktop(env.desktop),
      loop(env.desktop.loop()),
      files(env.files),
      programFolder_(env.programFolder),
      NumeroIstanza(std::move(instance.NumeroIstanza)),
      names(std::move(instance.names)),
      argumentMissing(instance.argumentMissing),
      profiles(files),
      writer(files, loop, programFolder_ + names.traceFile, programFolder_ + oldTraceFolder(names)),
      trace(writer),
      Main(desktop, *this),
      context{loop, state, Main, settings.parametri, messages, trace, *this},
      ZenC1(loop, env.transports),
      exchange(context, [this](const std::string& frame) { return ZenC1.SendFrame(frame); }),
      marker(files, programFolder_, names, writer.fileOnlySink()),
      frameHandler(context, exchange, *this, *this),
      decoder(context, exchange, status,
              [](const std::string& model) { return AttributiModello::StatoClam(model); }),
      statusRequest(context, exchange, status, decoder, *this),
      pollsService(context, exchange, polls),
      dbConvInfo(files, programFolder_, dbConvChecks, writer.fileOnlySink()),
      setup(context, exchange, ZenC1, connection, {status, polls, settings.CodiceLingua},
            {*this, statusRequest, dbConvInfo, *this,
             [this] {
               SCRIVIFILECONFIGURAZIONE(profiles, settingsIniPath(), settings, fileOnlySink());
             }}),
      session(*this),
      operations(context, exchange, statusRequest, {status, polls, commands, recoveryState}),
      consoleOperations(operations, session),
      recovery(context, exchange, recoveryState, status, polls, connection, statusRequest,
               consoleOperations),
      reconnectTimers(context, exchange, connection, status, statusRequest, consoleOperations,
                      [this] { ATTIVACONNESSIONE(); }),
      commandEnvironment{context, exchange,      commands,         status,
                         polls,   statusRequest, consoleOperations},
      runner(commandEnvironment),
      replyFile(context, commands, status, polls, files, programFolder_, names),
      stateCheck(context, commands, status, statusRequest, replyFile, files),
      fileEnd({context, commands, status, polls, statusRequest, pollsService, replyFile,
               connection.FlagParametro111}),
      macroSet({context, exchange, commands, files, programFolder_, names},
               frameHandler.reportCapture(), reportWindow),
      macroBlock(context, commands, replyFile, macroSet.routines()),
      xmlConverter(files, programFolder_, programFolder_ + names.tempFolder, writer.fileOnlySink()),
      fileRun({context, exchange, commands, status, polls, runner, stateCheck, replyFile, *this,
               files, programFolder_, names,
               [this](const std::string& name) {
                 return xmlConverter.CONVERSIONEDAXMLKEVAMANAGER(name);
               }},
              fileEnd, macroBlock),
      intake({.link = context,
              .files = files,
              .run = fileRun,
              .inputFolder = programFolder_ + names.inputFolder}),
      folderPoll(
          context, exchange, folderPollState, {commands, connection, polls, status}, pollsService,
          consoleOperations, files, programFolder_, names,
          {.LEGGIESEGUIFILE =
               [this](const std::string& path) {
                 FileInHand inHand(*this);
                 return fileRun.LEGGIESEGUIFILE(path);
               },
           .admitInputFiles =
               [this](const std::vector<ListedFile>& files) { return intake.admit(files); },
           .admitExternalFiles =
               [this](const std::vector<ListedFile>& files) { return intake.admitExternal(files); },
           .takeInputFile = [this](const ListedFile& file) { return intake.take(file); },
           .disposeOfInputFile = [this](const TakenFile& file,
                                        RunAnswer answer) { return intake.dispose(file, answer); },
           .interruptedWaiting = [this] { return intake.hasInterrupted(); },
           .answerInterrupted =
               [this] {
                 FileInHand inHand(*this);
                 return intake.answerInterrupted();
               },
           .outputTakesFiles = [this] { return replyFile.outputTakesFiles(); },
           .GESTIONEFILESTATUS = [this](int Azione) { GESTIONEFILESTATUS(Azione); },
           .alert =
               [](const std::string& line) {
                 std::cerr << "kevarun:" << platform::text::toUtf8(line) << std::endl;
               },
           .closeAllFiles = {},
           .ATTIVACONNESSIONE = [this] { ATTIVACONNESSIONE(); }}),
      menuHost({files, profiles, settings, messages, Main, programFolder_, names,
                languageFileReader(files, programFolder_), writer.fileOnlySink()}),
      About(desktop, messages, kevarunVersion(), writer.fileOnlySink()),
      UsbSpeciali(desktop, messages, settings.parametri, writer.fileOnlySink()),
      Configurazione(desktop, {.profiles = profiles,
                               .files = files,
                               .settings = settings,
                               .messages = messages,
                               .programFolder = programFolder_,
                               .names = names,
                               .traceFileOnly = writer.fileOnlySink(),
                               .Main = &Main,
                               .localHostName = [this] { return env.osFacts.computerName; },
                               .localIp = env.localIp,
                               .showUsbPortWindow = [this] { UsbSpeciali.showModal(); }}),
      GestioneFolder(desktop, {.files = files,
                               .settings = settings.parametri,
                               .messages = messages,
                               .programFolder = programFolder_,
                               .names = names,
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
                 .FlagTest = flagTest,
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
                     programFolder_, names) {
  writer.setList(&Main.List1);
  bindDriverEvents();
  session.bind();
  if (env.watchTerminationSignals) {
    signals_ = std::make_unique<TerminationSignals>(
        loop, [this](int signal) { session.terminationSignal(signal); });
  }
}

Bridge::~Bridge() {
  if (auto* headless = dynamic_cast<HeadlessPrompter*>(&desktop.prompter())) {
    headless->setTrace({});
  }
  signals_.reset();
  client_.reset();
  listener_.reset();
  ZenC1.FRAMEMESSAGE = nullptr;
  ZenC1.CmdRejected = nullptr;
  ZenC1.CmdError = nullptr;
}

void Bridge::bindDriverEvents() {
  ZenC1.FRAMEMESSAGE = [this](int unused, const std::string& frame) {
    frameHandler.ZenC1_FRAMEMESSAGE(unused, frame);
  };
  ZenC1.CmdRejected = [this] { frameHandler.ZenC1_CmdRejected(); };
  ZenC1.CmdError = [this] { frameHandler.ZenC1_CmdError(); };
}

void Bridge::start() {
  Main.onLoad = [this] { Startup(*this).Form_Load(); };
  Main.show();
  // The settings file is there now (the start-up ends the program without
  // it): an instance that has no access codes yet gets the defaults.
  if (!accessCodes.writeDefaults()) {
    traceFileOnly(" -----> Codici di accesso alla diagnostica non scritti in " + settingsIniPath());
  }
  // From here on the instance is the only copy: the boxes answered without
  // an operator are noted in its trace file too.
  if (auto* headless = dynamic_cast<HeadlessPrompter*>(&desktop.prompter())) {
    headless->setTrace(writer.fileOnlySink());
  }
}

void Bridge::run() {
  // Only the program's End leaves this wait (it unwinds as ProgramEnd).
  for (;;) loop.waitUntil([] { return false; });
}

void Bridge::ATTIVACONNESSIONE() {
  try {
    setup.ATTIVACONNESSIONE();
  } catch (const platform::forms::ProgramEnd& end) {
    // The set-up ends the program only for a register it cannot drive.
    if (end.exitCode() != kExitOk) throw;
    throw platform::forms::ProgramEnd(kExitRegisterRefused);
  }
}

MessageLookup Bridge::messageLookup() const {
  return MessageLookup([this](int n) -> const std::string& { return messages.msg(n); });
}

// ---- ConsolePort ----

void Bridge::sendToClient(const std::string& text) {
  if (!client_ || numeroClient_ == 0) throw VbError(kErrSocketState);
  try {
    client_->send(text);
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
}

void Bridge::timerLampChanged(int lamp, bool enabled) {
  Debug_Info.paintLamp(lamp, enabled);
}

void Bridge::TRIPLOBEEP() {
  kevarun::TRIPLOBEEP(env.beeper, loop);
}

bool Bridge::operatorWindow() const {
  return dynamic_cast<const HeadlessPrompter*>(&desktop.prompter()) == nullptr;
}

// ---- LinkServices, CommandFilesPort ----

std::vector<std::string> Bridge::CodiciCassetto(const std::string& ModelloECR) {
  return AttributiModello::CodiciCassetto(ModelloECR);
}

// ---- The client listener ----

void Bridge::listen(std::int32_t LocalPort) {
  try {
    if (!listener_) {
      listener_ = std::make_unique<platform::net::TcpServer>(loop);
      listener_->setSingleClient(true);
      listener_->setOnConnectionRequest([this](platform::net::ConnectionRequest& request) {
        client_ = request.accept();
        onClientRequest();
      });
    }
    listener_->listen(LocalPort);
  } catch (const VbError&) {
    throw;
  } catch (const std::exception& e) {
    throw toVbError(e);
  }
}

// `Winsock1_ConnectionRequest`: the client becomes element 1. Its messages
// belong to the client protocol, which this build does not serve: they are
// traced and dropped.
void Bridge::onClientRequest() {
  numeroClient_ = 1;
  Main.Label14.setForeColor(platform::forms::rgb(0, 255, 0));
  client_->setOnData([this](const std::string& bytes) { traceFileOnly(" RTCP : " + bytes); });
  client_->setOnClose([this] {
    numeroClient_ = 0;
    Main.Label14.setForeColor(platform::forms::rgb(0, 0, 0));
  });
}

void Bridge::closeClient(int i) {
  if (i != 1 || !client_) throw VbError(kErrSocketState);
  client_->close();
}

void Bridge::unloadClient(int i) {
  if (i != 1 || !client_) throw VbError(kErrSocketState);
  client_.reset();
}

// ---- MainWindowHost ----

bool Bridge::fileExists(const std::string& windowsPath) {
  return files.exists(windowsPath);
}

// ---- The operator without a screen ----

platform::forms::Answer HeadlessPrompter::messageBox(
    const platform::forms::MessageBoxRequest& box) {
  if (operator_) {
    if (std::optional<platform::forms::Answer> given = operator_(box)) {
      note(box.describe() + " -> " + platform::forms::answerName(*given),
           "risposta dal canale di controllo");
      return *given;
    }
  }
  const platform::forms::Answer answer = box.defaultAnswer();
  note(box.describe() + " -> " + platform::forms::answerName(answer));
  return answer;
}

std::optional<std::string> HeadlessPrompter::chooseFileToOpen(
    const platform::forms::FileChooserRequest& request) {
  note("[" + request.title + "] file to open -> cancelled");
  return std::nullopt;
}

std::optional<std::string> HeadlessPrompter::chooseFileToSave(
    const platform::forms::FileChooserRequest& request) {
  note("[" + request.title + "] file to save -> cancelled");
  return std::nullopt;
}

std::optional<std::string> HeadlessPrompter::chooseFolder(
    const platform::forms::FolderChooserRequest& request) {
  note("[" + request.title + "] folder -> cancelled");
  return std::nullopt;
}

void HeadlessPrompter::note(const std::string& text, const char* how) {
  std::string shown = text;
  for (char& c : shown) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  log_ << "kevarun: " << platform::text::toUtf8(shown) << std::endl;
  if (trace_) trace_(" -----> Finestra di messaggio (" + std::string(how) + ") : " + shown);
}

// ---- The program ----

int runKevarun(BridgeEnvironment environment, std::string_view argument,
               const InstanceCompanion& companion) {
  return platform::forms::runProgram([&]() -> int {
    std::optional<InstanceChoice> choice = chooseInstance(argument);
    if (!choice) {
      refuseInstanceArgument(environment.desktop, environment.files, environment.programFolder,
                             argument, environment.reportFailure);
      return kExitBadInstance;
    }
    Bridge bridge(std::move(environment), std::move(*choice));
    bridge.start();
    const std::shared_ptr<void> beside = companion ? companion(bridge) : nullptr;
    bridge.run();
  });
}

}  // namespace kevarun
