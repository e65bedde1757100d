#pragma once
// The settings of one running instance: the record `ParametriConfigurazione`
// that the configuration INI is loaded into, and the run-time values kept
// beside it. One SettingsState per running instance, passed by reference.

#include <cstdint>
#include <string>

namespace kevarun {

/// `ComPort` of the USB channels: this + `UsbPort` (0, 1 or 2).
inline constexpr int kUsbChannelBase = 10;
/// The shortest input-folder poll period `FreqTimer` takes, ms.
inline constexpr std::int32_t kMinFreqTimer = 500;

/// `ParametriConfigurazione`: one field per key of the configuration INI.
/// Integer fields are 16-bit, `FreqTimer` is 32-bit; switches hold 0 or 1.
/// Before the first load every number is 0 and every text empty.
///
/// The record holds what the operator set, and only that is ever written
/// back to the file. A run-time override lives apart from the operator's
/// value (`rule13Forced`), so that a later save cannot turn it into a
/// setting.
struct ParametriConfigurazione {
  // [PORTA]
  std::string PID;           // USB product id, four hex digits
  std::string PortSettings;  // serial line settings, "9600,N,8,1"
  std::int16_t ComPort = 0;  // 1..9 serial, kUsbChannelBase + UsbPort USB, 20 LAN
  std::int16_t UsbPort = 0;  // 0, 1 or 2
  std::string LanPort;       // TCP port of the register
  std::string LanAdd;        // IPv4 address of the register, dotted
  // [FOLDER_ESTERNI]
  std::int16_t AbilitazioneFolder = 0;
  std::string LetteraFolder;    // drive letter of the external folders
  std::string DelayCopyFolder;  // milliseconds, as decimal text
  std::int16_t AbilitazioneOutput = 0;
  // [PARAMETRI]
  std::int16_t AutoStart = 0;
  std::int16_t RunMinimize = 0;
  std::int16_t Monitorizza = 0;  // trace lines into the main window's list
  std::int16_t Trace = 0;        // trace lines into the trace file
  std::int32_t FreqTimer = 0;    // input-folder poll period, ms, at least 500
  /// How long a command file must stay unchanged, with no process holding
  /// it open for writing, before it is taken, when no sign of its writer
  /// closing it was seen (ms, at least 0; "SettleTime", our own key).
  std::int32_t SettleTime = 0;
  /// How many rolled-over trace files the instance's `OldTrace` folder
  /// keeps, the newest; 0 keeps every one ("KeepOldTraces", our own key,
  /// read only: the program never writes it).
  std::int32_t KeepOldTraces = 0;
  std::int16_t PrimoPiano = 0;
  std::int16_t LinguaSel = 0;  // 0 Italian, 5 Romanian
  // [FORMATO FILE]
  std::string EstensioneIN;
  std::string EstensioneOUT;
  std::int16_t TipoFileKEVA = 0;  // 1 Keva text, 3 Keva Manager XML
  // [REGOLE]; rules 01 to 03 have no key and are set at every load.
  std::int16_t Regola_01 = 0;
  std::int16_t Regola_02 = 0;
  std::int16_t Regola_03 = 0;
  std::int16_t Regola_04 = 0;
  std::int16_t Regola_05 = 0;
  std::int16_t Regola_06 = 0;
  std::int16_t Regola_07 = 0;
  std::int16_t Regola_08 = 0;
  std::int16_t Regola_09 = 0;
  std::int16_t Regola_10 = 0;
  std::int16_t Regola_11 = 0;
  std::int16_t Regola_12 = 0;
  std::int16_t Regola_13 = 0;  // the operator's reconnect retries; see rule13Active()
  std::int16_t Regola_14 = 0;
  std::int16_t Regola_15 = 0;
  std::int16_t Regola_19 = 0;
  std::int16_t Regola_20 = 0;
  // [STCP]
  std::int16_t STCP_Abilitazione = 0;
  std::string STCP_Porta;
  std::int16_t STCP_Risposta = 0;
  std::int16_t STCP_Processo = 0;
  std::int16_t STCP_Chiave = 0;  // always 0 after a load
  std::int16_t STCP_Carta = 0;   // always 0 after a load
  std::int16_t STCP_Cover = 0;   // always 0 after a load
  /// "AllowedClients": the addresses a client PC may connect from, separated
  /// by blanks, commas or semicolons; only loopback unless a shop adds its
  /// client PC.
  std::string clientAllowList;
  /// "BindAddress": the local address the client listener binds to
  /// (loopback unless set; "0.0.0.0" or "::" for every local address).
  std::string clientBindAddress;

  /// Set by the link for the rest of the run when it lost a USB or LAN link
  /// and starts the link retry: a failing reconnection then runs the
  /// reconnect retries as if `Regola_13` were 1. Never read from nor
  /// written to the file; a reload keeps it.
  bool rule13Forced = false;

  /// Whether the reconnect retries are on: what every reader of `Regola_13`
  /// tests ("`Regola_13` = 1").
  bool rule13Active() const { return Regola_13 == 1 || rule13Forced; }

  bool operator==(const ParametriConfigurazione&) const = default;
};

/// The settings of one running instance.
struct SettingsState {
  ParametriConfigurazione parameters;
  /// `CodiceLingua`: the active language, 0 Italian or 5 Romanian.
  std::int16_t CodiceLingua = 0;
  /// `FlagConfigurazioneAperta`: the settings window is open (its save
  /// clears it first); while set, a save leaves "LinguaSel" out.
  bool FlagConfigurazioneAperta = false;
};

}  // namespace kevarun
