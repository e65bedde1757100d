#pragma once
// Command execution: one command line of a command file, already split into
// its fields, is sent to the register and its reply recorded for the reply
// file. From the command code it takes the reply time-out and the flags the
// end of the file needs, refuses the families a command file may not run,
// answers two local commands itself (9998 sets an option, 9999 asks for it)
// and hands a non-zero result to the reply judgement, which may ask for the
// frame once more.
//
// Time-outs: 10000 ms for most 10xx and 13xx commands, 6000 ms for the rest,
// 30000 to 50000 ms for documents and reports; "extended" commands wait up to
// five intervals (a 50000 ms one up to 250 s), and 1087 waits on `Timer1085`
// (up to 16 minutes). Every wait is its own: an extended wait or a long
// count that a reply ends early does not lengthen the next command's wait.
//
// Outcome, read by the command-file run from CommandsState:
//   refused family   TipoCmdNonProcessato 1/2/3, ComandoEseguito false, nothing sent
//   no reply         EsitiLinee "-1", FlagNessunaRisposta, ComandoEseguito false
//   result 0         EsitiLinee "0" (or the result text), DatiLinee the joined reply
//   data command     a non-zero result is recorded, not judged
//   other results    the judgement (reply_judgement.h)
//   run-time error   EsitiLinee "-2", ComandoEseguito false, traced

#include <string_view>

#include "kevarun/commands/command_fields.h"
#include "kevarun/commands/command_rules.h"
#include "kevarun/commands/reply_judgement.h"

namespace kevarun {

/// Loop thread only; not re-entered (the folder poll stops itself while a
/// file runs). Everything in the environment must outlive the runner.
class CommandRunner {
 public:
  explicit CommandRunner(CommandEnvironment& env) : e_(env), judgement_(env) {}

  /// `RUNCMD(line)`: executes the command held in `campi` for line
  /// `NumeroLinea`; `line` is not used. Strips one pair of enclosing double
  /// quotes from each field of `campi` in place, and sets its
  /// `UltimoCampoComando` to 0 when it ends normally (not after a refusal,
  /// a missing reply or an error). REQUIRES no exchange waiting.
  ///
  /// Never raises: a run-time error (a field of 224 characters or more: 5; a
  /// lone double quote: 5; a line number outside 0..1000: 9) ends the call
  /// with the file line " -----> Errore in routine RUNCMD " + number,
  /// `ComandoEseguito` false and, when the line has an entry, `EsitiLinee`
  /// "-2". A frame may have been sent by then.
  void RUNCMD(CampiComando& fields, std::string_view line = {});

 private:
  struct Plan;

  Plan plan(CampiComando& fields);
  /// The wait and the document flags of the command's row (command_rules.h).
  void timeoutAndFlags(const CampiComando& fields, double v, Plan& p);
  void fieldRule(FieldRule rule, const CampiComando& fields, double v, Plan& p);
  int refusedFamily(double v, const Plan& p) const;
  void dataFlags(const CampiComando& fields, double v);
  /// The send passes; returns false when RUNCMD ends before the field count
  /// is reset (no reply, a data command's refusal).
  bool sendPasses(CampiComando& fields, Plan& p);
  void keepTraceListShort();
  void setLineResult(const std::string& text);
  void setLineData(const std::string& text);

  CommandEnvironment& e_;
  ReplyJudgement judgement_;
};

}  // namespace kevarun
