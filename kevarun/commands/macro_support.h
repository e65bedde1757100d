#pragma once
// What the register-reading macros share. A macro is one synchronous routine
// that the macro block of a command file (macro_block.h) runs with the
// parameters of its macro line. Every register command goes through the
// send-and-wait exchange with its own pending code and time-out, as a row of
// the macro's exchange table (MacroExchange). Its result is a 16-bit number:
//
//   0          done
//   -1         a command got no reply within its time-out
//   -2         the macro could not run to its end (a file that cannot be
//              written, a total that is not a number); traced " -----> Err. "
//   800 + n    the register answered 8; n is the detail of the status read after it
//   any other  the register's result code
//
// Any result but 0 ends the macro with `ComandoEseguito` false and answers the
// command file KO. A macro that writes a file builds its work copy in the
// instance's work folder ("\Temp") and publishes it into the output folder
// ("\KR_OUT") only once it is whole (MacroFile): the output folder never holds
// a partial file.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kevarun/commands/commands_state.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/report_capture.h"
#include "kevarun/settings/instance_names.h"

namespace platform::winpath {
class FileSystem;
class OpenFile;
}  // namespace platform::winpath

namespace kevarun {

/// What the macros work with. Every reference must outlive the macros.
struct MacroEnvironment {
  LinkContext& link;
  Exchange& exchange;
  /// `ComandoEseguito`.
  CommandsState& commands;
  platform::winpath::FileSystem& files;
  /// Windows form, without a trailing backslash ("C:\KR").
  std::string programFolder;
  NomiIstanza names;
};

/// Results every macro may give besides the register's own codes.
namespace macro_result {
inline constexpr std::int16_t kDone = 0;
inline constexpr std::int16_t kNoReply = -1;
/// The macro could not run to its end: the same number command execution
/// records for a line it could not run (kEsitoErroreEsecuzione).
inline constexpr std::int16_t kRunTimeError = -2;
/// The register's result that asks for a status read; the macro's result is
/// then kStatusStop plus the status detail.
inline constexpr int kStatusWanted = 8;
inline constexpr int kStatusStop = 800;
}  // namespace macro_result

/// One row of a macro's exchange table.
struct MacroExchange {
  std::string frame;
  /// The pending code that ends the wait.
  std::string code;
  /// The reply time-out in ms; nothing: the interval set last stays.
  std::optional<int> timeoutMs;
  /// " S:" + frame is traced: to the list while `FlagMostraTrame` is on, to
  /// the file always.
  bool traced = true;
  /// `FlagMostraTrame` is off for this exchange (its " S:" and " R:" lines
  /// reach the file only), and back to what it was after it.
  bool displayOff = false;
  /// `ComandoEseguito` := true just before the send.
  bool setsComandoEseguito = true;
};

/// The local date and time as the runtime turns the current date-time into
/// text: "DD/MM/YYYY hh:mm:ss", or the date alone at midnight sharp.
std::string generalDateText(const std::tm& local);

/// The trace line of a run-time error inside macro `routine`:
/// " -----> Err. " + str(number) + "in " + routine + " " (" -----> Err.  76in Macro_003 ").
std::string macroErrorLine(std::string_view routine, int number);

class MacroFile;

/// The steps every macro is made of. Loop thread only.
class MacroSteps {
 public:
  explicit MacroSteps(MacroEnvironment environment) : e_(std::move(environment)) {}

  MacroEnvironment& env() { return e_; }

  /// Runs one exchange; true when its reply came (`CampiRisposta` holds it).
  /// A driver error goes to the caller.
  bool exchange(const MacroExchange& x);
  /// `CampiRisposta(i)` of the last frame decoded.
  const std::string& field(int i) const;
  /// The result of the last reply: the leading number of index 1 (0 when
  /// there is none), as a 16-bit number (VbError 6 beyond).
  std::int16_t resultCode() const;
  /// After a result 8: the status exchange "$1033" with `timeoutMs` (whether
  /// it is answered is not examined); kStatusStop + index 3 of the reply.
  std::int16_t statusStop(int timeoutMs);

  void setComandoEseguito(bool value) { e_.commands.ComandoEseguito = value; }
  void clearFlagStatusOperazione() { e_.link.state.FlagStatusOperazione = false; }
  /// A blocking pause: nothing is dispatched meanwhile.
  void sleep(int ms) { e_.link.loop.sleep(ms); }
  /// SCRIVITRACE(False, True, text, 0).
  void traceFile(const std::string& text) { e_.link.trace.fileLine(text); }
  /// SCRIVITRACE(FlagMostraTrame, True, text, 0).
  void traceShown(const std::string& text);
  const std::string& msg(int n) const { return e_.link.messages.msg(n); }
  /// The local date and time now, as generalDateText().
  std::string nowText() const;

  /// The normal end of a macro that writes a file: the work copy closed and
  /// published (MacroFile::publish), deleted `afterCopyMs` later, a pause of
  /// 100 ms, and message 274 + the final copy's path traced to the file.
  void publish(MacroFile& file, int afterCopyMs);
  /// A reading given up: the work copy closed, and deleted between a pause of
  /// 200 ms and one of `afterMs`.
  void discard(MacroFile& file, int afterMs);

  /// Runs `body` with `result` as the result held. A run-time error leaving
  /// it is traced (macroErrorLine) and makes the result a failure: the one
  /// held when it was one already, else kRunTimeError. Returns the result.
  std::int16_t trapped(std::string_view routine, std::int16_t& result,
                       const std::function<void()>& body);

 private:
  MacroEnvironment e_;
};

/// Shows the hourglass on the main window while it lives.
class WaitCursor {
 public:
  explicit WaitCursor(MainWindow& window);
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  MainWindow& window_;
};

/// One file a macro writes: its work copy in the instance's work folder and
/// its final copy, of the same name or another, in the output folder. Also
/// the sink of a report extraction (the frame handler writes into it).
class MacroFile final : public ReportCapture::Sink {
 public:
  MacroFile(MacroEnvironment& environment, const std::string& workName,
            const std::string& finalName);
  ~MacroFile() override;

  /// Windows paths.
  const std::string& workPath() const { return workPath_; }
  const std::string& finalPath() const { return finalPath_; }

  /// Opens the work copy for output: created empty, an older one replaced.
  void create();
  /// Writes `line` + CR LF. VbError 52 when the work copy is not open.
  void printLine(const std::string& line) override;
  /// Closes the work copy; nothing when it is not open.
  void close() override;
  bool isOpen() const { return out_ != nullptr; }

  /// Copies the closed work copy line by line into the final copy (created
  /// anew; lines end with CR LF). The copy is written whole in the work
  /// folder ("<final name>.new") and then moved into the output folder in
  /// place of an older one: a copy that fails raises its error and leaves
  /// the older final copy as it was, and no partial one.
  void publish();
  /// Deletes the work copy (a missing one is fine).
  void deleteWork();
  bool finalExists() const;
  void deleteFinal();

 private:
  platform::winpath::FileSystem& files_;
  std::string workPath_;
  std::string finalPath_;
  std::string stagingPath_;
  std::unique_ptr<platform::winpath::OpenFile> out_;
};

}  // namespace kevarun
