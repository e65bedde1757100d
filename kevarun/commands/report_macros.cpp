#include "kevarun/commands/report_macros.h"

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

using namespace macro_result;

/// Read results besides 0 and 8 that the extraction knows.
constexpr int kReadUnavailable = 2;
constexpr int kReadAgain = 3;
constexpr int kReadUnreadable = 5;
/// The status detail of a printer that is not ready.
constexpr int kPrinterNotReady = 11;

/// The first opening and the deletion of `Macro_002`; the extraction's other
/// requests wait longer.
constexpr int kShortTimeoutMs = 8000;
constexpr int kReadTimeoutMs = 10000;
constexpr int kExtractionStatusTimeoutMs = 30000;
constexpr int kDeletionStatusTimeoutMs = 25000;
/// The pause after a failed read's work copy is deleted.
constexpr int kAfterDiscardMs = 200;
constexpr int kAroundCopyMs = 100;
constexpr int kRepeatPauseMs = 300;

// The exchange tables. The extraction's opening and deletion keep their
// frames out of the operator's list.
MacroExchange opening(int timeoutMs, bool displayOff) {
  return {.frame = "$1083", .code = "1083", .timeoutMs = timeoutMs, .displayOff = displayOff};
}
MacroExchange firstRead(const std::string& id, bool traced) {
  return {.frame = "$1082" + CODIFICACAMPOMACRO(id),
          .code = "1082",
          .timeoutMs = kReadTimeoutMs,
          .traced = traced};
}
const MacroExchange kNextLine{.frame = "$1082",
                              .code = "1082",
                              .timeoutMs = std::nullopt,
                              .traced = false,
                              .setsComandoEseguito = false};
MacroExchange deletion(const std::string& id, int timeoutMs, bool displayOff) {
  return {.frame = "$1084" + CODIFICACAMPOMACRO(id),
          .code = "1084",
          .timeoutMs = timeoutMs,
          .displayOff = displayOff};
}

std::string reportFileName(const std::string& id) {
  return "Rapporto_" + id + ".txt";
}

}  // namespace

struct ReportMacros::Extraction {
  Extraction(MacroEnvironment& env, const std::string& idText)
      : id(trim(idText)), file(env, reportFileName(id), reportFileName(id)) {}

  const std::string id;
  MacroFile file;
  std::int16_t result = kDone;
};

std::int16_t ReportMacros::Macro_001(const std::string& id) {
  steps_.traceFile(" Macro_001 ; " + id);
  Extraction x(steps_.env(), id);
  steps_.trapped("Macro_001", x.result, [&] {
    if (x.file.finalExists()) {
      x.file.deleteFinal();
      steps_.sleep(kAroundCopyMs);
    }
    windowLine(steps_.msg(227) + id);
    if (!readReport(x)) return;
    publish(x);
    deleteFromRegister(x);
  });
  // After a run-time error the work copy may still be open.
  x.file.close();
  return x.result;
}

// The opening, the first read and the line loop, with the capture open onto
// the work copy from the first read on.
bool ReportMacros::readReport(Extraction& x) {
  if (!steps_.exchange(opening(kShortTimeoutMs, true))) {
    fail(x, kNoReply, steps_.msg(226) + " 1083.");
    return false;
  }
  x.file.create();
  ReportCapture::Session capture(capture_, x.file);
  if (!steps_.exchange(firstRead(x.id, true))) {
    fail(x, kNoReply, steps_.msg(226) + " 1082.");
    steps_.discard(x.file, kAroundCopyMs);
    return false;
  }
  if (!judgeFirstRead(x)) return false;
  if (lineLoop(x)) return true;
  // The lines received so far stay in the work folder.
  x.file.close();
  return false;
}

bool ReportMacros::judgeFirstRead(Extraction& x) {
  const std::int16_t r = steps_.resultCode();
  if (r == kDone) return true;
  if (r == kReadAgain) {
    // The register was not ready to read: once more from the opening,
    // whatever these two replies say.
    steps_.exchange(opening(kReadTimeoutMs, false));
    steps_.traceShown(" R:" + steps_.field(0) + " - " + steps_.field(1));
    steps_.sleep(kRepeatPauseMs);
    steps_.exchange(firstRead(x.id, false));
    return true;
  }
  if (r == kStatusWanted) {
    const std::int16_t stop = steps_.statusStop(kExtractionStatusTimeoutMs);
    const std::string& detail = steps_.field(3);
    fail(x, stop, val(detail) == kPrinterNotReady ? steps_.msg(232) : "errore (" + detail + ")");
    steps_.discard(x.file, kAfterDiscardMs);
    return false;
  }
  steps_.clearFlagStatusOperazione();
  std::string text = "errore (" + steps_.field(1) + ")";
  if (r == kReadUnavailable) text = steps_.msg(230);
  if (r == kReadUnreadable) text = steps_.msg(231) + " (5).";
  fail(x, r, text);
  steps_.discard(x.file, r == kReadUnavailable ? kAroundCopyMs : kAfterDiscardMs);
  return false;
}

bool ReportMacros::lineLoop(Extraction& x) {
  for (;;) {
    if (!steps_.exchange(kNextLine)) {
      fail(x, kNoReply, steps_.msg(226) + " 1082 (loop)");
      return false;
    }
    const std::int16_t r = steps_.resultCode();
    if (r != kDone) {
      steps_.traceShown(" Problema su risposta NEXT : " + steps_.field(1));
      steps_.clearFlagStatusOperazione();
      fail(x, r, "errore " + steps_.field(1) + " (1082 loop)");
      return false;
    }
    if (val(steps_.field(2)) == 0) return true;
  }
}

void ReportMacros::publish(Extraction& x) {
  // The frame handler has closed the work copy at the last line already.
  steps_.publish(x.file, kAroundCopyMs);
  if (window_.ModoFinestraRapporti == 1) {
    windowLine(steps_.msg(228) + "OK");
    windowLine(" ");
  }
}

void ReportMacros::deleteFromRegister(Extraction& x) {
  if (window_.ModoFinestraRapporti == 1 && !window_.Check4) return;
  if (!steps_.exchange(deletion(x.id, kReadTimeoutMs, true))) {
    fail(x, kNoReply, steps_.msg(226) + " 1084.");
    return;
  }
  const std::string answered = steps_.field(1);
  const std::int16_t r = deletionResult(kExtractionStatusTimeoutMs);
  if (r != kDone) fail(x, r, "errore (" + answered + ") (1084)");
}

std::int16_t ReportMacros::Macro_002(const std::string& id) {
  std::int16_t result = kDone;
  steps_.traceFile(" Macro_002 ; " + id);
  return steps_.trapped("Macro_002", result, [&] {
    if (!steps_.exchange(opening(kShortTimeoutMs, true)) ||
        !steps_.exchange(deletion(trim(id), kShortTimeoutMs, false))) {
      steps_.setComandoEseguito(false);
      result = kNoReply;
      return;
    }
    result = deletionResult(kDeletionStatusTimeoutMs);
  });
}

std::int16_t ReportMacros::deletionResult(int statusTimeoutMs) {
  const std::int16_t r = steps_.resultCode();
  if (r == kDone) return kDone;
  std::int16_t result = r;
  if (r == kStatusWanted) {
    result = steps_.statusStop(statusTimeoutMs);
  } else {
    steps_.clearFlagStatusOperazione();
  }
  steps_.setComandoEseguito(false);
  return result;
}

void ReportMacros::fail(Extraction& x, std::int16_t result, const std::string& windowText) {
  x.result = result;
  steps_.setComandoEseguito(false);
  if (window_.ModoFinestraRapporti == 1) {
    windowLine(steps_.msg(228) + windowText);
    windowLine(steps_.msg(229));
    windowLine(" ");
  }
}

void ReportMacros::windowLine(const std::string& text) {
  if (window_.ModoFinestraRapporti == 1 && window_.addItem) window_.addItem(text);
}

}  // namespace kevarun
