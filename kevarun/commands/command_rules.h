#pragma once
// The per-command rules of command execution, as tables: how long a command
// waits for its reply and which document flags it sets, and which of the
// reply-data flags its reply raises. The runner (run_command.cpp) reads
// them; a command matches the first row whose codes hold it.

#include <span>
#include <vector>

namespace kevarun {

/// Whether the result code `v` lies in [low, high], as the rules' result
/// ranges are written.
inline bool between(double v, double low, double high) {
  return v >= low && v <= high;
}

/// How long a command waits for its reply.
enum class ReplyWait {
  kDefault,       // 10 s
  kOther,         // 6 s: every command no row names
  kDocument,      // 30 s
  kSlipDocument,  // 45 s
  kLong,          // 50 s
  kLongExtended,  // 50 s, up to five times (the reply timer ends the wait at its fifth tick)
};

/// What a command does to the document flags.
enum class DocumentEffect {
  kNoDocument,
  /// The receipt number is read at the end of the file, nothing more.
  kReadsReceiptNumber,
  /// Opens a document (`FlagDocumento10xx` on) and reads the receipt number.
  kOpens,
  /// Closes a document (`FlagDocumento10xx` off) and reads the receipt number.
  kCloses,
};

/// Decisions of a command that hang on its fields or on the state; named in
/// the rows, written out in run_command.cpp.
enum class FieldRule {
  kNoFieldRule,
  kSlipOrInvoiceOpening,  // 1020: slip (field 1 in 7..20) or ordinary invoice (21..27)
  kClosingWait,           // 1030: field 1 = 4 with field 2 >= 1 waits long, extended; the
                          // closing of an invoice 20 s, of a slip 45 s
  kPaymentOption,         // 1320, 1322: the option 9998 of a converted file; 1322 type 2
  kReportLongWait,        // 1329, 5329: field 2 in 4, 41..45 waits long, extended
  kDoubleStatusField3,    // 1335: field 3 = 1 asks for the status twice
  kDoubleStatusField4,    // 1336: field 4 = 1 asks for the status twice
  kSlipInvoice,           // 1352: a slip (field 2 < 7) or an ordinary invoice
  kSlipEnd,               // 1353: the slip is over
  kOptionSet,             // 9998: the option on (field 1 = 1) or off, traced
  kOptionAsked,           // 9999: the option traced
};

/// One row of the wait table: the whole codes `first` to `last`.
struct CommandWaitRule {
  int first;
  int last;
  ReplyWait wait;
  DocumentEffect document = DocumentEffect::kNoDocument;
  /// The waiting picture `Picture8` is hidden while the command runs.
  bool hidesWaitPicture = false;
  FieldRule fields = FieldRule::kNoFieldRule;
  /// Every number from `first` to `last` is held, not only whole codes.
  bool anyNumberBetween = false;
};

/// The wait table, first match wins; a code no row holds waits kOther.
std::span<const CommandWaitRule> commandWaitRules();
/// The row of `code`; nullptr for a code no row holds.
const CommandWaitRule* commandWaitRule(double code);

/// When a reply-data flag is raised for a command.
struct DataFlagWhen {
  bool always = false;
  /// ... or when its field 1 is one of these.
  std::vector<int> field1 = {};

  bool raised(double field1Value) const;
};

/// One row of the data table: the codes `first`, `first` + `step`, ...,
/// `last`. `data` is `FlagDatiRisposta`, raised for a reply whose fields are
/// the line's data; `extra` is `FlagDatiRispostaExtra`, for a reply read
/// beyond them.
struct DataFlagRule {
  int first;
  int last;
  int step;
  DataFlagWhen data;
  DataFlagWhen extra;
};

/// The data table; a code no row holds raises neither flag, whatever the
/// previous command raised.
std::span<const DataFlagRule> dataFlagRules();
const DataFlagRule* dataFlagRule(double code);

/// The milliseconds of a wait (one period of an extended one).
int replyWaitMs(ReplyWait wait);

}  // namespace kevarun
