/*
 * Asks the register for its tables row by row and turns each reply into one line of the trace
 * file. request stores in received_ whether the reply came and field looks at it, so a field
 * belongs to the latest request and must be used before the next one. readRegisterTables runs
 * first: it settles FlagRT_, by which readRtRowsAndFinalReads picks its reads, and leaves
 * FlagTraceFile False, which the RT rows rely on.
 */
#include "kevarun/link/table_reads.h"

#include <initializer_list>
#include <string_view>

#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

constexpr int kDepartmentRows = 17;
constexpr int kServiceRows = 22;
constexpr int kRtRows = 17;
/// The register is given a moment after each final read; nothing runs.
constexpr int kFinalReadPauseMs = 100;

std::string frameOf(std::initializer_list<std::string_view> fields) {
  std::string frame;
  for (std::string_view f : fields) frame += CODIFICACAMPO(f);
  return frame;
}

/// `n` in decimal, blanks after it up to `width`.
std::string padded(int n, std::size_t width) {
  std::string text = std::to_string(n);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// field returns a reference, so its empty value has to be an object that outlives the call.
const std::string kEmpty;

}  // namespace

std::string departmentRequest(int n) {
  return frameOf({"3213", "0", "", std::to_string(n), "1", ""});
}

std::string serviceRequest(int n) {
  return frameOf({"5300", "18", std::to_string(n)});
}

std::string rtRowRequest(int n) {
  return frameOf({"3413", "0", "1", std::to_string(n), "1", ""});
}

TableReads::TableReads(LinkContext& context, Exchange& exchange, bool& FlagRT)
    : c_(context), exchange_(exchange), FlagRT_(FlagRT) {}

// Both trace switches are read at the moment of the call, so a caller sets FlagTraceFile before
// the request it is meant for.
bool TableReads::request(const std::string& frame, const std::string& code, bool toList,
                         bool greenLamp) {
  TraceFlags& flags = c_.trace.flags();
  received_ = exchange_.INVIAEATTENDI(
      {.Trama = frame,
       .Codice = code,
       .Timeout = kShortReplyTimeoutMs,
       .trace = SendLine::with(toList && flags.FlagTraceLista, flags.FlagTraceFile),
       .greenLamp = greenLamp});
  return received_;
}

const std::string& TableReads::field(int i) const {
  return received_ ? c_.state.frame.CampiRisposta[i] : kEmpty;
}

void TableReads::readRegisterTables() {
  LinkTrace& trace = c_.trace;
  TraceFlags& flags = trace.flags();

  trace.fileLine(kSeparatorLine);
  // The RT query and its reply reach the file whatever the Trace setting.
  flags.FlagTraceFile = true;
  request(frameOf({"1064"}), "1064", false, false);
  // Only the exact text "1" counts; "01" or a missing reply gives false.
  FlagRT_ = field(2) == "1";
  c_.Main.Picture7.setVisible(FlagRT_);

  // From here the " S:" and " R:" lines of the rows stay out of the file.
  flags.FlagTraceFile = false;
  const std::string& department = c_.messages.msg(264);
  for (int n = 1; n <= kDepartmentRows; ++n) {
    request(departmentRequest(n), "3213", false, true);
    // Width 3 keeps the columns in line: 9 gives " R9  (" and 10 gives " R10 (". fileLine writes
    // even while FlagTraceFile is False.
    trace.fileLine(" R" + padded(n, 3) + "(" + department + ") : " + field(12));
  }

  flags.FlagTraceFile = false;
  for (int n = 1; n <= kServiceRows; ++n) {
    request(serviceRequest(n), "5300", false, false);
    trace.fileLine(" Servizio " + padded(n, 2) + ": " + field(3) + " --- " + field(4));
  }
  flags.FlagTraceFile = false;
}

void TableReads::readRtRowsAndFinalReads() {
  LinkTrace& trace = c_.trace;
  TraceFlags& flags = trace.flags();

  if (FlagRT_) {
    const std::string& department = c_.messages.msg(264);
    for (int n = 1; n <= kRtRows; ++n) {
      request(rtRowRequest(n), "3413", false, true);
      // Rows 1 to 9 and 10 to 17 take labels of the same width.
      const std::string label = (n < 10 ? " " : "") + std::to_string(n) + " : ";
      std::string line = " " + department + label + field(8);
      // Fields 8 to 13 make six values; an unanswered row still shows its five separators.
      for (int i = 9; i <= 13; ++i) line += " - " + field(i);
      trace.fileLine(line);
    }
  }

  // Set before the final reads, so that their send and reply lines do reach the file.
  flags.FlagTraceFile = true;
  trace.fileLine(kSeparatorLine);
  if (FlagRT_) {
    request(frameOf({"5300", "2"}), "5300", true, true);
  } else {
    request(frameOf({"1302", "1"}), "1302", true, true);
  }
  c_.loop.sleep(kFinalReadPauseMs);
  request(frameOf({"1002", "3"}), "1002", true, true);
  c_.loop.sleep(kFinalReadPauseMs);
  request(frameOf({"1002", "8"}), "1002", true, true);
  c_.loop.sleep(kFinalReadPauseMs);
  trace.fileLine(" ");
}

}  // namespace kevarun
