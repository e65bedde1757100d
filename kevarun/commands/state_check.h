#pragma once
// Whether the register can take a command file. A file runs only when the
// register is in the Monitor fiscal state (41), shows no printer anomaly, has
// no command error pending and its key is in the computer position. Two
// scans of the file decide whether the register is asked at all: a file that
// only turns the key (512, with 1322 beside it), or one made only of the
// commands allowed in any state (1333, 1334, 1080, 1081, 1070), runs without.
// After a failed command line the same check writes the KO header of the
// reply with the register's state.
//
// The check judges only the reply of its own status request: a request left
// without reply refuses the file, whatever an earlier frame said. A failure
// of the check itself refuses the file too.

#include <cstdint>
#include <optional>
#include <string>

#include "kevarun/commands/commands_state.h"
#include "kevarun/commands/reply_file.h"
#include "kevarun/link/commands_port.h"
#include "kevarun/link/link_state.h"
#include "kevarun/link/status_decoding.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// The codes of `VERIFICHESTATOECR`; every code but kRegisterReady
/// refuses the file and has appended a KO header to the reply.
enum StateCheckCode : std::int16_t {
  /// The register can take the file (the run still wants the key in "COM").
  kRegisterReady = 0,
  /// A command was answered 999 (key state unknown); header "?".
  kRisposta999 = 1,
  /// The status reply's result is "999"; header "?".
  kRefused999 = 2,
  /// Fiscal state not 41, a printer anomaly or a command error; header with
  /// `StatoFiscale`.
  kNotReady = 3,
  /// Everything in order but a command of the file failed; header with the
  /// status reply's fiscal state.
  kCommandFailed = 4,
  /// The last command, or the status request, got no reply; header "?".
  kNessunaRisposta = 5,
  /// The check itself failed (a run-time error, traced); header "?".
  kCheckFailed = 6,
};

/// The state check and its two scans. Loop thread only; REQUIRES no exchange
/// waiting. Everything given must outlive the object.
class StateCheck {
 public:
  /// `statusRequest` is the status request and display (status_request.h).
  StateCheck(LinkContext& context, CommandsState& run, StatusState& status,
             CommandsPort& statusRequest, ReplyFile& reply, platform::winpath::FileSystem& files);

  /// `VERIFICHESTATOECR`, in this order:
  ///  - `FlagNessunaRisposta`: 5. `Risposta999` (then cleared): 1.
  ///  - `INVIO1033` (10000 ms, one busy repeat of its own); a reply still
  ///    busy ("996") is traced "Intercettato 996 in VerificheStatoECR." and
  ///    asked once more after a blocking 1500 ms; then `VISUALIZZAZIONE1033`
  ///    with "1".
  ///  - No reply to the last request: 5 (`FlagStatoSenzaRisposta` cleared).
  ///  - Reply result "999": 2. Fiscal state not numerically 41, `FlagErrore`
  ///    or `FlagErroreCmd`: 3 (and `List1` scrolled to its last line).
  ///    `ComandoEseguito` false: 4. Otherwise 0.
  /// Never raises: a run-time error is traced " -----> Errore in routine
  /// VERIFICHESTATOECR : " + number and gives 6, with a KO header "?" unless
  /// one was written already.
  std::int16_t VERIFICHESTATOECR();

  /// `COMANDICONBYPASSSTATO(path)`: True when the file's command lines (the
  /// trimmed lines whose leading number is not 0) are all 1333, 1334, 1080,
  /// 1081 or 1070, and there is at least one. Never raises: an unreadable
  /// file gives False after " -----> Errore in routine
  /// COMANDICONBYPASSSTATO : " + number.
  bool COMANDICONBYPASSSTATO(const std::string& path);

  /// `RICERCACMDROTAZIONECHIAVE(path)`: True when the file's command lines
  /// are 512 and 1322 only, with at least one 512. Each 512 sets
  /// `FlagRotazioneChiave` := key in "COM" and its first parameter rounds to
  /// 2 (False without ";"); each 1322 sets `FlagPausaLunga` := its first
  /// parameter rounds to 1 (False without ";"); the last such line decides.
  /// Never raises: an unreadable file gives False after " -----> Errore in
  /// routine RICERCACMDROTAZIONECHIAVE : " + number.
  bool RICERCACMDROTAZIONECHIAVE(const std::string& path);

 private:
  /// The fields of a status reply that the check judges.
  struct StatusReply {
    std::string result;       // index 1
    std::string fiscalState;  // index 2
  };

  std::int16_t check();
  /// One `INVIO1033`; its reply, or nothing when none came.
  std::optional<StatusReply> askStatus();
  std::int16_t refuse(std::int16_t code, const std::string& fiscalState);

  LinkContext& c_;
  CommandsState& run_;
  StatusState& status_;
  CommandsPort& statusRequest_;
  ReplyFile& reply_;
  platform::winpath::FileSystem& files_;
  bool headerWritten_ = false;
};

}  // namespace kevarun
