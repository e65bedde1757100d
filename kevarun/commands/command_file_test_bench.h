#pragma once
// Test bench for the run of a command file: the command bench (virtual time,
// the main window, a fake register behind the real exchange and frame
// handler, the real status request and command runner) over a temporary
// machine root with the instance's folders, and the real reply file, state
// check, end of file, macro block and run wired as the program wires them.
//
// The register answers "$1033" with a ready status (Monitor, no anomaly)
// and every frame given to always() with its reply; replies() scripts
// successive answers as in the command bench. Verbs: runFile(text) drops a
// command file into the input folder and runs it; published() reads the
// answer from the output folder.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/commands/command_file_end.h"
#include "kevarun/commands/command_file_run.h"
#include "kevarun/commands/macro_block.h"
#include "kevarun/commands/reply_file.h"
#include "kevarun/commands/run_command_test_bench.h"
#include "kevarun/commands/state_check.h"
#include "platform/text/lines.h"
#include "platform/winpath/faulty_file_system.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun::testing {

/// A printer status without any anomaly.
inline constexpr const char* kPrinterOk = "000000003000";

/// A file system whose deletions of chosen files fail with "access denied"
/// while every other call on them works (a file the shop software keeps open
/// for reading, a share that allows no deletions).
class DeleteRefusingFileSystem : public platform::winpath::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void deleteFile(std::string_view path) override {
    if (std::find(refused.begin(), refused.end(), path) != refused.end()) {
      throw platform::winpath::FileError(5, "delete", std::string(path));
    }
    FileSystemWrapper::deleteFile(path);
  }
  /// Windows paths as the caller spells them.
  std::vector<std::string> refused;
};

class CommandFileBench : public CommandBench {
 public:
  using Lines = std::vector<std::string>;

  CommandFileBench() {
    machine.mkdir("drive_c/KR/KR_IN");
    machine.mkdir("drive_c/KR/KR_OUT");
    machine.mkdir("drive_c/KR/Temp");
    settings.TipoFileKEVA = 1;
    settings.EstensioneIN = "TXT";
    settings.EstensioneOUT = "OUT";
    status.StatoCartaScontrino = "OK";
    status.StatoCartaGiornale = "OK";
    status.StatoCoperchio = "CHIUSO";
    status.StatoDGFE = "CHIUSO";
    // `Main.PausaCmd_Timer`, which the folder poll binds in the program.
    main.PausaCmd.onTimer = [this] {
      console.timerLampChanged(MainWindow::kLampPausaCmd, false);
      main.PausaCmd.setEnabled(false);
    };
    always("$1033", statusOf("41"));
    auto scripted = sendFrame;
    sendFrame = [this, scripted](const std::string& frame) {
      auto it = always_.find(frame);
      if (it == always_.end()) return scripted(frame);
      driver.sent.push_back(frame);
      driver.deliver(it->second, 50);
      return true;
    };
  }

  /// The register answers every send of `frame` with `reply`, 50 ms later.
  void always(const std::string& frame, const std::string& reply) { always_[frame] = reply; }
  /// The register leaves every later send of `frame` without reply.
  void silence(const std::string& frame) { always_.erase(frame); }

  /// A status reply with fiscal state `fiscal` and no printer anomaly.
  static std::string statusOf(const std::string& fiscal) {
    return reply("1033", "0", {fiscal, "0", kPrinterOk});
  }

  /// Puts a command file into the input folder; its Windows path.
  std::string dropFile(const std::string& text, const std::string& name = "VENDITA.TXT") {
    machine.put("drive_c/KR/KR_IN/" + name, text);
    return inputPath(name);
  }
  static std::string inputPath(const std::string& name = "VENDITA.TXT") {
    return "C:\\KR\\KR_IN\\" + name;
  }

  /// Drops `text` as VENDITA.TXT and runs it.
  RunAnswer runFile(const std::string& text) { return fileRun().LEGGIESEGUIFILE(dropFile(text)); }

  /// The published answer's lines; empty when none was published.
  Lines published(const std::string& name = "VENDITA.OUT") const {
    return platform::text::splitLines(machine.hostRead("drive_c/KR/KR_OUT/" + name));
  }
  bool isPublished(const std::string& name = "VENDITA.OUT") const {
    return machine.hostExists("drive_c/KR/KR_OUT/" + name);
  }
  /// The names the folder poll would list in the input folder.
  Lines listed() {
    Lines names;
    for (const auto& entry : files.findFiles("C:\\KR\\KR_IN\\*.TXT")) names.push_back(entry.name);
    return names;
  }
  bool inInput(const std::string& name) const {
    return machine.hostExists("drive_c/KR/KR_IN/" + name);
  }

  /// The frames sent to the register other than the status requests.
  Lines commandsSent() const {
    Lines out;
    for (const std::string& f : driver.sent) {
      if (f != "$1033") out.push_back(f);
    }
    return out;
  }
  int sentCount(const std::string& frame) const {
    return static_cast<int>(std::count(driver.sent.begin(), driver.sent.end(), frame));
  }

  /// The run, built on first use so that a test can set `macros` before.
  CommandFileRun& fileRun() {
    if (!run_) {
      macroBlock_ = std::make_unique<MacroBlock>(context, commands, replyFile, macros);
      run_ = std::make_unique<CommandFileRun>(
          CommandFileRunEnvironment{context, exchange, commands, status, polls, runner, stateCheck,
                                    replyFile, services, files, "C:\\KR", *instanceNames("1"),
                                    xmlConversion},
          fileEnd, *macroBlock_);
    }
    return *run_;
  }

  platform::winpath::TempMachine machine;
  /// Faults on whole paths (failPath), under deletions refused alone.
  platform::winpath::FaultyFileSystem faults{machine.fs()};
  DeleteRefusingFileSystem files{faults};
  ReplyFile replyFile{context, commands, status, polls, files, "C:\\KR", *instanceNames("1")};
  StateCheck stateCheck{context, commands, status, statusRequest, replyFile, files};
  Polls receipt{context, exchange, polls};
  bool FlagParametro111 = false;
  CommandFileEnd fileEnd{
      {context, commands, status, polls, statusRequest, receipt, replyFile, FlagParametro111}};
  MacroRoutines macros;
  XmlConversion xmlConversion;

 private:
  std::map<std::string, std::string> always_;
  std::unique_ptr<MacroBlock> macroBlock_;
  std::unique_ptr<CommandFileRun> run_;
};

}  // namespace kevarun::testing
