/*
 * Asks the register for its versions one exchange at a time, with pauses between, and collects six
 * text lines that are written to the trace file together at the end. request notes in received_
 * whether the reply came and field gives empty text when it did not, so values are taken before
 * the next request. On the way run switches the training badge and compares the application
 * release with the model's minimum. A release that fails goes to firmwareExit, which does not
 * return, so the six lines then stay unwritten.
 */
#include "kevarun/link/version_reads.h"

#include <utility>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/link/frame.h"
#include "kevarun/link/model_table.h"
#include "platform/forms/desktop.h"
#include "platform/forms/program_end.h"
#include "platform/forms/prompter.h"

namespace kevarun {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr int kPauseMs = 200;

// The two minimum releases of the table; the exit differs slightly per group.
constexpr std::string_view kThresholdBlankLines = "R1.1.0I V47";
constexpr std::string_view kThresholdPause = "R1.1.0I V22";
constexpr int kExitPauseMs = 100;

constexpr int kCriticalBoxStyle = static_cast<int>(platform::forms::MsgButtons::OK) +
                                  static_cast<int>(platform::forms::MsgIcon::Critical);

}  // namespace

bool firmwareAboveThreshold(std::string_view release, std::string_view threshold) {
  // char_traits<char> compares as unsigned char: byte codes, as asked.
  return release.compare(threshold) > 0;
}

VersionReads::VersionReads(LinkContext& context, Exchange& exchange, ExitServices exits)
    : c_(context), exchange_(exchange), exits_(std::move(exits)) {}

bool VersionReads::request(std::initializer_list<std::string_view> fields,
                           const std::string& code) {
  std::string frame;
  for (std::string_view f : fields) frame += CODIFICACAMPO(f);
  received_ =
      exchange_.INVIAEATTENDI({.Trama = frame,
                               .Codice = code,
                               .trace = SendLine::with(false, c_.trace.flags().FlagTraceFile)});
  return received_;
}

std::string VersionReads::field(int index) const {
  // Without its reply the fields are those of whatever frame came last.
  return received_ ? c_.state.frame.CampiRisposta[index] : std::string();
}

std::string VersionReads::versionLine(std::string_view head) const {
  return std::string(head) + field(3) + "  (" + field(4) + ")";
}

void VersionReads::pause() {
  platform::forms::TimerControl& timer = c_.Main.PausaCmd;
  timer.setInterval(kPauseMs);
  c_.console.timerLampChanged(MainWindow::kLampPausaCmd, true);
  // Enabled before the wait, because the wait ends as soon as the timer is found off.
  timer.setEnabled(true);
  // Inside: frames and timers. The set-up holds the link, so no deferred
  // handler starts an exchange here.
  c_.loop.waitUntil([&] { return !timer.enabled(); });
}

void VersionReads::run() {
  LinkTrace& trace = c_.trace;
  TraceFlags& flags = trace.flags();

  request({"002", "1"}, "002");
  lines_[0] = versionLine(" Versione Keva         : ");
  pause();
  request({"002", "2"}, "002");
  lines_[1] = versionLine(" Versione Keva FIS     : ");
  c_.Main.List1.addItem("...");
  c_.Main.List1.setListIndex(c_.Main.List1.listCount() - 1);
  pause();
  request({"002", "5"}, "002");
  lines_[2] = versionLine(" Versione Keva GES     : ");
  pause();
  request({"002", "6"}, "002");
  lines_[3] = versionLine(" Versione Keva DB      : ");
  pause();
  request({"002", "4"}, "002");
  lines_[4] = " Versione REL SW (FW) : " + field(3);
  pause();
  trace.fileLine(kSeparatorLine);

  // From here on the training line and the version lines reach the file whatever the Trace
  // setting, and the flag stays True after run returns.
  flags.FlagTraceFile = true;
  request({"1090", "2", "133"}, "1090");
  c_.console.timerLampChanged(MainWindow::kLampRichiestaNome, false);
  c_.Main.RichiestaNome.setEnabled(false);
  // Exactly "1" means training; an empty or missing value traces message 299 and hides the badge.
  const bool training = field(4) == "1";
  trace.SCRIVITRACE(flags.FlagTraceLista, flags.FlagTraceFile,
                    training ? c_.messages.msg(298) : c_.messages.msg(299), 0);
  c_.Main.Picture10.setVisible(training);

  request({"002", "7"}, "002");
  const std::string release = field(3);
  // A result other than 0 prints dashes, but the check below still uses the text received: result
  // "2" with "R1.1.0I V48" shows dashes and passes a minimum of "R1.1.0I V47". Without a reply val
  // sees empty text and gives 0, so the line ends empty.
  lines_[5] = " Versione REL SW (APP): " + (val(field(1)) == 0 ? release : "----------");

  const std::optional<std::string>& threshold =
      AttributiModello::SogliaFirmware(c_.state.ModelloECR);
  // A model without a minimum skips the comparison, so even an empty release goes on.
  if (threshold && !firmwareAboveThreshold(release, *threshold)) firmwareExit(release);

  pause();
  trace.fileLine(" ");
  trace.fileLine(kSeparatorLine);
  trace.fileLine(" ");
  for (const std::string& line : lines_) trace.SCRIVITRACE(false, flags.FlagTraceFile, line, 0);
  trace.fileLine(" ");
}

// The order matters: the box is answered first, the closing command needs the channel still open,
// and the marker is set before endProgram, after which nothing here runs.
void VersionReads::firmwareExit(const std::string& release) {
  const ElencoMessaggi& m = c_.messages;
  const std::string& model = c_.state.ModelloECR;
  const std::string twoBreaks = std::string(kCrLf) + kCrLf;
  c_.Main.desktop().messageBox(kCrLf + m.msg(5) + model + space(14) + twoBreaks + m.msg(6) +
                                   twoBreaks + " Versione FW     " + release + m.msg(8) +
                                   twoBreaks + m.msg(4) + twoBreaks,
                               kCriticalBoxStyle, std::string(kApplicationTitle));

  if (c_.state.FlagChiusura550) sendClosingCommandOnExit(c_, exchange_, true);
  const std::optional<std::string>& threshold = AttributiModello::SogliaFirmware(model);
  // An optional without a value equals neither text, so a model without a minimum gets no blank
  // lines and no pause.
  const bool blankLines = threshold == kThresholdBlankLines;
  // The register is given a moment after the closing command; nothing runs.
  if (threshold == kThresholdPause) c_.loop.sleep(kExitPauseMs);
  exits_.closeChannel();

  LinkTrace& trace = c_.trace;
  auto fileTrace = [&](const std::string& text) {
    trace.SCRIVITRACE(false, trace.flags().FlagTraceFile, text, 0);
  };
  if (blankLines) fileTrace(" ");
  // The file line trims messages 7 and 8, while the box above takes message 8 with its blanks.
  fileTrace(m.msg(1) + model + "  " + trim(m.msg(7)) + " " + trim(m.msg(8)));
  fileTrace(m.msg(297));
  if (blankLines) fileTrace(" ");
  exits_.GESTIONEFILESTATUS(1);
  platform::forms::endProgram();
}

}  // namespace kevarun
