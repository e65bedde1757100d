/*
 * Supplies the steps that register macros share: exchanges, tracing, error trapping and a file
 * built in the work folder before it reaches the output folder. An exchange leaves its reply in
 * the link's state, where field, resultCode and statusStop read it. A MacroFile goes through
 * create and printLine, then through publish or discard of MacroSteps; both close it and delete
 * the work copy, but just publish writes the final path. trapped runs a macro's body and turns a
 * raised error into a trace line and a failing result.
 */
#include "kevarun/commands/macro_support.h"

#include <cstdio>
#include <utility>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

/// The runtime's "bad file name or number": a write to a file not open.
constexpr int kErrFileNotOpen = 52;
constexpr int kBeforeDeleteMs = 200;
constexpr int kAfterDeleteMs = 100;

std::tm localTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

/// `FlagMostraTrame` off while it lives, then back to what it was.
class FrameDisplayOff {
 public:
  explicit FrameDisplayOff(TraceFlags& flags) : flags_(flags), was_(flags.FlagTraceLista) {
    flags_.FlagTraceLista = false;
  }
  // Running in the destructor, this restores the flag even when an exception leaves the exchange.
  ~FrameDisplayOff() { flags_.FlagTraceLista = was_; }
  FrameDisplayOff(const FrameDisplayOff&) = delete;
  FrameDisplayOff& operator=(const FrameDisplayOff&) = delete;

 private:
  TraceFlags& flags_;
  bool was_;
};

}  // namespace

std::string generalDateText(const std::tm& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
  std::string out = text;
  // Midnight exactly is written as the date alone: 5 March 2024 at 00:00:00 gives "05/03/2024", at
  // 10:30:00 "05/03/2024 10:30:00".
  if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0) {
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    out += text;
  }
  return out;
}

std::string macroErrorLine(std::string_view routine, int number) {
  return " -----> Err. " + str(number) + "in " + std::string(routine) + " ";
}

// ---- MacroSteps ----

bool MacroSteps::exchange(const MacroExchange& x) {
  TraceFlags& flags = e_.link.trace.flags();
  std::optional<FrameDisplayOff> displayOff;
  // The optional lives until the function returns, so the flag stays off during the whole
  // exchange. It must come before the return expression, which reads the same flag for the sent
  // line.
  if (x.displayOff) displayOff.emplace(flags);
  if (x.setsComandoEseguito) setComandoEseguito(true);
  return e_.exchange.INVIAEATTENDI(
      {.Trama = x.frame,
       .Codice = x.code,
       .Timeout = x.timeoutMs,
       .trace = x.traced ? SendLine::with(flags.FlagTraceLista, true) : SendLine::none()});
}

const std::string& MacroSteps::field(int i) const {
  // This is a reference into the link's state, so a caller that needs the text after another
  // exchange should copy it first.
  return e_.link.state.frame.CampiRisposta.at(static_cast<std::size_t>(i));
}

std::int16_t MacroSteps::resultCode() const {
  return cint(val(field(1)));
}

std::int16_t MacroSteps::statusStop(int timeoutMs) {
  clearFlagStatusOperazione();
  exchange({.frame = "$1033",
            .code = "1033",
            .timeoutMs = timeoutMs,
            .traced = false,
            .setsComandoEseguito = false});
  // With 11 in field 3 the result is 811, which the macro block answers as "8 - 11".
  return cint(macro_result::kStatusStop + val(field(3)));
}

void MacroSteps::traceShown(const std::string& text) {
  e_.link.trace.SCRIVITRACE(e_.link.trace.flags().FlagTraceLista, true, text, 0);
}

std::string MacroSteps::nowText() const {
  return generalDateText(localTime(e_.link.loop.clock().wallNow()));
}

void MacroSteps::publish(MacroFile& file, int afterCopyMs) {
  // Closing comes first because publish reads the work file back by its path. If publish raises an
  // error, the work copy is not deleted here and no "created" line is traced.
  file.close();
  file.publish();
  sleep(afterCopyMs);
  file.deleteWork();
  sleep(kAfterDeleteMs);
  traceFile(msg(274) + file.finalPath());
}

void MacroSteps::discard(MacroFile& file, int afterMs) {
  // The final path is not touched, so a file already there under that name survives a failed
  // macro.
  file.close();
  sleep(kBeforeDeleteMs);
  file.deleteWork();
  sleep(afterMs);
}

std::int16_t MacroSteps::trapped(std::string_view routine, std::int16_t& result,
                                 const std::function<void()>& body) {
  trapErrorsWith(body, [&](const VbError& error) {
    traceFile(macroErrorLine(routine, error.number()));
    // A macro that could not run to its end must not be answered OK.
    if (result == macro_result::kDone) result = macro_result::kRunTimeError;
    setComandoEseguito(false);
  });
  return result;
}

// ---- WaitCursor ----

WaitCursor::WaitCursor(MainWindow& window) : window_(window) {
  window_.setMousePointer(platform::forms::kHourglass);
}

WaitCursor::~WaitCursor() {
  // Sets the default pointer, not the earlier one, so an inner WaitCursor would end the hourglass
  // of an outer one.
  window_.setMousePointer(platform::forms::kDefaultPointer);
}

// ---- MacroFile ----

MacroFile::MacroFile(MacroEnvironment& environment, const std::string& workName,
                     const std::string& finalName)
    : files_(environment.files),
      workPath_(environment.programFolder + environment.names.tempFolder + "\\" + workName),
      finalPath_(environment.programFolder + environment.names.outputFolder + "\\" + finalName),
      stagingPath_(environment.programFolder + environment.names.tempFolder + "\\" + finalName +
                   ".new") {}

MacroFile::~MacroFile() = default;

void MacroFile::create() {
  // Drops a handle from an earlier create before the same path is opened for writing again.
  out_.reset();
  out_ = files_.openFile(workPath_, platform::winpath::OpenMode::Write);
}

void MacroFile::printLine(const std::string& line) {
  if (!out_) throw VbError(kErrFileNotOpen);
  std::string bytes = line;
  bytes += "\r\n";
  out_->write(bytes);
}

void MacroFile::close() {
  out_.reset();
}

void MacroFile::publish() {
  std::optional<std::string> work = files_.readFile(workPath_);
  if (!work) throw VbError(kErrFileNotFound);
  // The copy is made whole beside the work copy and then moved into place
  // in one rename, so that not even a program killed half-way leaves part
  // of it in the output folder, and a failure leaves the old one whole.
  files_.replaceWhole(
      stagingPath_, finalPath_,
      [&] {
        // The handle belongs to this callback and closes when it returns, so it is no longer open
        // when replaceWhole goes on. Lines are written again with CRLF, the last one included.
        std::unique_ptr<platform::winpath::OpenFile> copy =
            files_.openFile(stagingPath_, platform::winpath::OpenMode::Write);
        platform::text::LineReader lines(*work);
        while (std::optional<std::string> line = lines.next()) copy->write(*line + "\r\n");
      },
      /*exactName=*/false);
}

void MacroFile::deleteWork() {
  // A work file that does not exist is no error, so discard also works when create did not
  // succeed.
  if (files_.exists(workPath_)) files_.deleteFile(workPath_);
}

bool MacroFile::finalExists() const {
  return files_.exists(finalPath_);
}

void MacroFile::deleteFinal() {
  files_.deleteFile(finalPath_);
}

}  // namespace kevarun
