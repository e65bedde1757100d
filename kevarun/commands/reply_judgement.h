#pragma once
// The judgement of a register reply whose result is not 0. The register
// answers every command with a result code; a non-zero one means that the
// command failed, unless the table below says otherwise. Along the way the
// judgement asks the register for details ("#100" for the printer, "$1033"
// for the status), updates the printer texts and lamps, informs the
// operator, the connected client PC and the automatic recovery, and for
// three results asks for the same frame once more:
//
//   result              outcome
//   2, 3, 5             failure, but success for a few commands
//   6, 7                "#100", then cover / journal or paper by its detail
//   8, 888              "$1033", then by its detail (8 on a 10xx command)
//   38, 39              one retry, then command error; document open: failure
//   996                 one retry after a blocking 2000 ms, then command error
//   997, 998            the interrupted-print notice for the recovery
//   999                 the key is out of place
//   140                 success
//   1, 9, 101, 130...   failure (ReplyJudgement::judge lists them all)
//   anything else       traced as unexpected; failure
//
// A follow-up request left without reply is a failure: its detail is never
// read from an older frame.

#include "kevarun/commands/command_fields.h"
#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/console_services.h"
#include "kevarun/link/commands_port.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/polls.h"
#include "kevarun/link/status_decoding.h"

namespace kevarun {

/// What command execution and its judgement work with. Every member must
/// outlive the objects that keep the environment.
struct CommandEnvironment {
  LinkContext& link;
  Exchange& exchange;
  CommandsState& commands;
  StatusState& status;
  PollState& polls;
  /// `INVIO1033` (the status request); it sets `FlagStatoSenzaRisposta`.
  CommandsPort& statusRequest;
  ConsoleServices& console;
};

/// What the judgement decided for one reply.
enum class Verdict {
  kSuccess,  // `ComandoEseguito` left as it was
  kFailure,  // `ComandoEseguito` false (and `FlagErroreCmd` true for a command error)
  kRetry,    // send the same frame again
};

/// The retries of one RUNCMD call: each allows one retry per call.
struct RetryFlags {
  bool retry996 = false;
  /// Shared by results 38/39 and the detail "22" of result 8.
  bool retryShared = false;
};

/// Loop thread only; REQUIRES no exchange waiting when judge() is called.
class ReplyJudgement {
 public:
  /// The environment must outlive the judgement.
  explicit ReplyJudgement(CommandEnvironment& env) : e_(env) {}

  /// Judges the reply in `CampiRisposta` to the command `campi` (quotes
  /// already stripped) of line `NumeroLinea`. Sets `ComandoEseguito` to false
  /// on failure at the moment the outcome is known (before `EseguiDaMenu`
  /// runs). Raises a run-time error of a step (a line number out of the
  /// tables: 9); errors of a client notice are ignored.
  Verdict judge(const CampiComando& fields, RetryFlags& retry);

 private:
  Verdict failure();
  Verdict commandError();
  Verdict statusDetailCover();
  Verdict statusDetailPaper();
  Verdict registerDetails(const CampiComando& fields, RetryFlags& retry);
  Verdict unexpectedDetails();
  Verdict documentOpenOrRetry(RetryFlags& retry);
  Verdict busy(RetryFlags& retry);
  Verdict recoveryNotice(double r);
  Verdict keyUnknown();

  /// "#100": true when its reply came; the detail is then `CampiRisposta(3)`.
  bool askPrinterDetail();
  /// `INVIO1033`: true when its reply came.
  bool askStatus();
  void setLineResult(const std::string& text);
  void clientNotice(std::int16_t setting, const std::string& traceText, const std::string& text);
  void restoreWindow(bool focus);
  void fileLine(const std::string& text);

  CommandEnvironment& e_;
};

}  // namespace kevarun
