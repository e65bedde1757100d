#pragma once
// Small services of the register link that other subsystems call at fixed
// moments: the keep-alive polls of the idle folder poll, the number of the
// document just printed for the reply file, and the close of the client
// connections of the socket channel.
//
// The polls and the receipt-number read are exchanges: REQUIRES no exchange
// waiting (callers that may run inside a wait go through
// Exchange::runWhenIdle). Loop thread only.

#include <cstdint>
#include <string>

#include "kevarun/link/exchange.h"
#include "kevarun/link/link_state.h"

namespace kevarun {

/// The state of the polls and the receipt line, and the inputs of the
/// receipt-number request that other parts set. One per running instance.
struct PollState {
  /// `ContatorePolling`: calls of CmdPolling since its last send.
  std::int16_t ContatorePolling = 0;
  /// `ContatorePolling100`: calls of CmdPolling100 since its last send.
  std::int16_t ContatorePolling100 = 0;
  /// `RigaNumeroScontrino`: the first line of every reply-file header; the
  /// command-file processing sets it to "Numero Scontrino : -" at the start
  /// of each command file.
  std::string RigaNumeroScontrino;

  // ---- Set elsewhere ----

  /// `FlagFatturaOrdinaria`: the open document is an ordinary invoice.
  bool FlagFatturaOrdinaria = false;
  /// `FlagDocumento10xx`: the open document was opened by a 10xx command.
  bool FlagDocumento10xx = false;
  /// `FlagRT`: the register answered the RT query with "1".
  bool FlagRT = false;
};

/// The receipt line when the number is not known.
inline const std::string kUnknownReceiptLine = "Numero Scontrino : -";

class Polls {
 public:
  /// Everything given must outlive the polls.
  Polls(LinkContext& context, Exchange& exchange, PollState& state);

  /// `CmdPolling`: on the 722nd call, then on every 721st, sends "$1302!1"
  /// (the time-out in force, " S:" to the file only by `FlagTraceFile`, no
  /// list lines meanwhile) and returns "0"; on the other calls counts and
  /// returns "1". The reply is not examined. Never raises: an error returns
  /// "0" with the trace-file line " -----> Errore in CmdPolling : " + number
  /// (and leaves `FlagTraceLista` False).
  std::string CmdPolling();

  /// `CmdPolling100`: on the 22nd call, then on every 21st, sends "#100"
  /// twice, 200 ms apart (a blocking pause), time-out 3200 ms each, traced
  /// nowhere; then `FlagTraceFile` is True whatever it was. Always returns
  /// "0". Never raises: an error is traced " -----> Errore in CmdPolling100
  /// : " + number.
  std::string CmdPolling100();

  /// `LETTURANUMEROSCONTRINO`: asks the register for the number of the
  /// document just printed (the time-out in force) and sets
  /// `RigaNumeroScontrino` to "Numero Scontrino : " + the number. Without a
  /// reply the line is "Numero Scontrino : -". For an ordinary invoice the
  /// register gives the next number, from which 1 is taken; there a reply
  /// whose index 4 is not a number raises VbError 13 (6 beyond 32 bits) to
  /// the caller and leaves the line as it was.
  void LETTURANUMEROSCONTRINO();

 private:
  bool exchange(const std::string& frame, const std::string& code);
  std::string previousNumber() const;

  LinkContext& c_;
  Exchange& exchange_;
  PollState& s_;
};

/// The client connections of the socket channel (`Winsock1` elements 1 to
/// `NumeroClient`), which the console owns and implements.
class ClientSocketsPort {
 public:
  virtual ~ClientSocketsPort() = default;
  /// `NumeroClient`: the count of loaded client sockets (0 or 1).
  virtual int NumeroClient() const = 0;
  virtual void setNumeroClient(int count) = 0;
  /// Closes client socket `i`. May raise (already closed, not loaded).
  virtual void closeClient(int i) = 0;
  /// Unloads client socket `i`. May raise (not loaded).
  virtual void unloadClient(int i) = 0;
};

/// `CHIUDICANALESOCKET`: with the socket channel on (`STCP_Abilitazione`
/// 1), closes and unloads client sockets 1 to `NumeroClient`, tracing
/// " STCP : CLOSE " + i to the file for each, then `NumeroClient` := 0 and
/// `Label14` back to the button-text colour. A failing step is skipped and
/// the next runs. Always returns 0; never raises.
int CHIUDICANALESOCKET(LinkContext& context, ClientSocketsPort& sockets);

}  // namespace kevarun
