#pragma once
// `Configurazione`, the settings window: the operator edits the instance's
// settings INI here while the register is not connected (the main window's
// menu "Configurazione" shows it modally).
//
// Opening reads the INI again, so that what only memory held is dropped,
// and shows the settings in a main area (connection, folders and format)
// and five pages, each a frame as large as the window that its button shows
// over the main area and its own "Uscita" hides:
//
//   Command11  Frame13  "Abilitazioni varie": start-up, trace, poll period
//   Command3   Frame5   "Regole": files of the input and output folders
//   Command5   Frame6   "Recovery": automatic recovery of anomalies
//   Command16  Frame17  "Canale diretto": the client-PC server
//   Command15  Frame23  the external input and output folders
//
// "Salva" checks the two extensions (at least three characters), the COM
// port (1 to 9, whatever the connection type) and the four LAN address
// boxes; a box that fails turns white on red and the window stays open.
// Otherwise it copies the controls into the settings record, writes the INI,
// waits 300 ms and reads it back, and closes. "Uscita" closes without saving.
//
// A new opening starts from the design values (the form model resets every
// control at unload). Loop thread only.

#include <functional>
#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/settings/instance_names.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"

namespace platform::profile {
struct ProfileFiles;
}
namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

class MainWindow;

/// What the settings window works with. Every reference must outlive the
/// window.
struct SettingsWindowParts {
  platform::profile::ProfileFiles& profiles;
  /// Tells whether the INI is there (a hidden or system file counts as
  /// missing).
  platform::winpath::FileSystem& files;
  SettingsState& settings;
  const ElencoMessaggi& messages;
  /// Windows form, without a trailing backslash ("C:\KR").
  std::string programFolder;
  NomiIstanza names;
  /// `SCRIVITRACE(False, True, text, 0)`.
  TraceSink traceFileOnly;
  /// The main window, whose language marker every reading of the INI moves;
  /// may be null.
  MainWindow* Main = nullptr;
  /// The host name and local address of the client listener (`Winsock1(0)`),
  /// shown on the client-PC page; each may raise, and then shows nothing.
  std::function<std::string()> localHostName;
  std::function<std::string()> localIp;
  /// "Avanzate": shows `UsbSpeciali` modally, which may change `UsbPort` and
  /// `ComPort` in memory.
  std::function<void()> showUsbPortWindow;
};

/// `Configurazione`.
class SettingsWindow : public platform::forms::Form {
 public:
  using Label = platform::forms::Label;
  using Frame = platform::forms::Frame;
  using TextBox = platform::forms::TextBox;
  using CheckBox = platform::forms::CheckBox;
  using OptionButton = platform::forms::OptionButton;
  using ComboBox = platform::forms::ComboBox;
  using CommandButton = platform::forms::CommandButton;

  /// Colours of a box that passed or failed a check of "Salva".
  static constexpr platform::forms::Color kNormalBack = platform::forms::kWhite;
  static constexpr platform::forms::Color kNormalFore = platform::forms::kBlack;
  static constexpr platform::forms::Color kErrorBack = platform::forms::rgb(255, 0, 0);
  static constexpr platform::forms::Color kErrorFore = platform::forms::kWhite;

  explicit SettingsWindow(platform::forms::Desktop& desktop, SettingsWindowParts parts);

  /// `MultiLingua`: the caption, captions and tool tips from the message
  /// table. A failure stops there and is traced as message 233, the error
  /// number, " in MultiLingua (Configurazione).".
  void MultiLingua();

  /// "Uscita": closes without saving.
  void Command1_Click();
  /// "Salva". A run-time error is traced " -----> Errore in routine
  /// COMMAND2_Click " + number; the window stays open and the fields copied
  /// before it keep their new values in memory.
  void Command2_Click();
  /// A click on a connection type: 0 RS232, 1 USB, 2 LAN.
  void Option3_Click(int index);
  /// The command format: "3 -" sets the input extension "Xml" and disables
  /// the output extension; "1 -" sets "txt" and enables it.
  void Combo4_Click();

  // ---- Connection: `Frame1` ----
  Frame& Frame1 = add<Frame>("Frame1");  // the connection
  /// The connection type: 0 RS232, 1 USB, 2 LAN.
  OptionButton& Option3(int index) const { return get<OptionButton>("Option3", index); }
  Frame& Frame19 = add<Frame>("Frame19");                    // serial settings
  Label& Label1 = add<Label>("Label1");                      // "Porta seriale"
  ComboBox& Combo1 = add<ComboBox>("Combo1");                // COM port
  Label& Label2 = add<Label>("Label2");                      // "Parametri"
  ComboBox& Combo2 = add<ComboBox>("Combo2");                // line settings
  Frame& Frame20 = add<Frame>("Frame20");                    // USB settings
  Label& Label3 = add<Label>("Label3");                      // "PID"
  ComboBox& Combo3 = add<ComboBox>("Combo3");                // product id
  CommandButton& Command7 = add<CommandButton>("Command7");  // "Avanzate"
  Frame& Frame21 = add<Frame>("Frame21");                    // LAN settings
  Label& Label22 = add<Label>("Label22");                    // "Porta"
  TextBox& Text14 = add<TextBox>("Text14");                  // LAN port, shown only
  Label& Label23 = add<Label>("Label23");                    // "Address"
  TextBox& Text15(int index) const { return get<TextBox>("Text15", index); }  // address groups

  // ---- Folders and format: `Frame3` ----
  Frame& Frame3 = add<Frame>("Frame3");        // folders and command format
  Label& Label6 = add<Label>("Label6");        // "Cartella file di INPUT condivisa come"
  Label& Label11 = add<Label>("Label11");      // input share name
  TextBox& Text2 = add<TextBox>("Text2");      // input folder path
  Label& Label7 = add<Label>("Label7");        // "Cartella file di OUTPUT condivisa come"
  Label& Label12 = add<Label>("Label12");      // output share name
  TextBox& Text3 = add<TextBox>("Text3");      // output folder path
  Label& Label8 = add<Label>("Label8");        // "Estensione file di INPUT"
  TextBox& Text4 = add<TextBox>("Text4");      // input extension
  Label& Label9 = add<Label>("Label9");        // "di OUTPUT"
  TextBox& Text5 = add<TextBox>("Text5");      // output extension
  Label& Label10 = add<Label>("Label10");      // "Formato comandi"
  ComboBox& Combo4 = add<ComboBox>("Combo4");  // command format

  // ---- Buttons of the main area ----
  CommandButton& Command11 = add<CommandButton>("Command11");  // page Frame13
  CommandButton& Command5 = add<CommandButton>("Command5");    // page Frame6
  CommandButton& Command3 = add<CommandButton>("Command3");    // page Frame5
  CommandButton& Command16 = add<CommandButton>("Command16");  // page Frame17
  CommandButton& Command15 = add<CommandButton>("Command15");  // page Frame23
  CommandButton& Command1 = add<CommandButton>("Command1");    // "Uscita"
  CommandButton& Command2 = add<CommandButton>("Command2");    // "Salva"

  // ---- Page `Frame13`, "Abilitazioni varie" ----
  Frame& Frame13 = add<Frame>("Frame13");        // the page
  CheckBox& Check2 = add<CheckBox>("Check2");    // AutoStart
  CheckBox& Check30 = add<CheckBox>("Check30");  // Regola_13
  CheckBox& Check3 = add<CheckBox>("Check3");    // RunMinimize
  CheckBox& Check8 = add<CheckBox>("Check8");    // Monitorizza
  CheckBox& Check12 = add<CheckBox>("Check12");  // PrimoPiano
  Label& Label4 = add<Label>("Label4");          // "Frequenza ricerca"
  Label& Label5 = add<Label>("Label5");          // "file in input (in millisecondi)"
  TextBox& Text1 = add<TextBox>("Text1");        // FreqTimer
  CheckBox& Check29 = add<CheckBox>("Check29");  // Regola_12
  CheckBox& Check48 = add<CheckBox>("Check48");  // Regola_19
  CheckBox& Check49 = add<CheckBox>("Check49");  // Regola_20
  Frame& Frame4 = add<Frame>("Frame4");          // "Log su file"
  CheckBox& Check4 = add<CheckBox>("Check4");    // Trace
  /// The extent of the trace, shown only: 0 "Completo", 1 the outcomes only.
  OptionButton& Option1(int index) const { return get<OptionButton>("Option1", index); }
  CommandButton& Command10 = add<CommandButton>("Command10");  // "Uscita" of the page

  // ---- Page `Frame5`, "Regole" ----
  Frame& Frame5 = add<Frame>("Frame5");                      // the page
  CheckBox& Check5 = add<CheckBox>("Check5");                // shown only
  CheckBox& Check6 = add<CheckBox>("Check6");                // shown only
  CheckBox& Check7 = add<CheckBox>("Check7");                // shown only
  CheckBox& Check9 = add<CheckBox>("Check9");                // Regola_04
  CheckBox& Check10 = add<CheckBox>("Check10");              // Regola_05
  CheckBox& Check11 = add<CheckBox>("Check11");              // Regola_06
  TextBox& Text6 = add<TextBox>("Text6");                    // the note on key rotation
  CommandButton& Command4 = add<CommandButton>("Command4");  // "Uscita" of the page

  // ---- Page `Frame6`, "Recovery" ----
  Frame& Frame6 = add<Frame>("Frame6");          // the page
  CheckBox& Check13 = add<CheckBox>("Check13");  // Regola_07
  Frame& Frame7 = add<Frame>("Frame7");          // what the recovery applies to
  CheckBox& Check14 = add<CheckBox>("Check14");  // shown only
  CheckBox& Check15 = add<CheckBox>("Check15");  // shown only
  CheckBox& Check28 = add<CheckBox>("Check28");  // shown only
  CheckBox& Check16 = add<CheckBox>("Check16");  // Regola_08
  Frame& Frame8 = add<Frame>("Frame8");          // the receipt rules
  CheckBox& Check17 = add<CheckBox>("Check17");  // shown only
  CheckBox& Check18 = add<CheckBox>("Check18");  // shown only
  CheckBox& Check24 = add<CheckBox>("Check24");  // shown only
  CheckBox& Check25 = add<CheckBox>("Check25");  // shown only
  CheckBox& Check19 = add<CheckBox>("Check19");  // Regola_09
  CheckBox& Check20 = add<CheckBox>("Check20");  // Regola_10
  Frame& Frame9 = add<Frame>("Frame9");          // the fiscal state rules
  CheckBox& Check21 = add<CheckBox>("Check21");  // shown only
  CheckBox& Check22 = add<CheckBox>("Check22");  // shown only
  CheckBox& Check26 = add<CheckBox>("Check26");  // shown only
  CheckBox& Check27 = add<CheckBox>("Check27");  // shown only
  CheckBox& Check23 = add<CheckBox>("Check23");  // Regola_11
  CheckBox& Check31 = add<CheckBox>("Check31");  // Regola_14
  Frame& Frame10 = add<Frame>("Frame10");        // the invoice overflow rules
  /// Regola_15: 1 "Annullo", 0 "Pagamento".
  OptionButton& Option2(int index) const { return get<OptionButton>("Option2", index); }
  CommandButton& Command6 = add<CommandButton>("Command6");  // "Uscita" of the page

  // ---- Page `Frame17`, "Canale diretto (via socket)" ----
  Frame& Frame17 = add<Frame>("Frame17");        // the page
  Label& Label20 = add<Label>("Label20");        // read the help first
  CheckBox& Check42 = add<CheckBox>("Check42");  // STCP_Abilitazione
  Frame& Frame18 = add<Frame>("Frame18");        // the listener
  /// Captions of the listener's host name, address and port.
  Label& Label18(int index) const { return get<Label>("Label18", index); }
  /// The listener's host name (0) and address (1).
  Label& Label19(int index) const { return get<Label>("Label19", index); }
  TextBox& Text13 = add<TextBox>("Text13");                    // STCP_Porta
  CheckBox& Check43 = add<CheckBox>("Check43");                // STCP_Risposta
  Frame& Frame22 = add<Frame>("Frame22");                      // what the client is told unasked
  CheckBox& Check44 = add<CheckBox>("Check44");                // STCP_Processo
  CheckBox& Check45 = add<CheckBox>("Check45");                // STCP_Chiave
  CheckBox& Check46 = add<CheckBox>("Check46");                // STCP_Carta
  CheckBox& Check47 = add<CheckBox>("Check47");                // STCP_Cover
  CommandButton& Command18 = add<CommandButton>("Command18");  // "Uscita" of the page

  // ---- Page `Frame23`, the external folders ----
  Frame& Frame23 = add<Frame>("Frame23");        // the page
  Frame& Frame24 = add<Frame>("Frame24");        // the external folders
  CheckBox& Check50 = add<CheckBox>("Check50");  // AbilitazioneFolder
  Label& Label25 = add<Label>("Label25");        // "Selezionare lettera usata per la mappatura"
  ComboBox& Combo8 = add<ComboBox>("Combo8");    // LetteraFolder
  CheckBox& Check51 = add<CheckBox>("Check51");  // shown only
  CheckBox& Check52 = add<CheckBox>("Check52");  // AbilitazioneOutput
  Label& Label24 = add<Label>("Label24");        // "Temporizzazione attesa COPY"
  ComboBox& Combo7 = add<ComboBox>("Combo7");    // DelayCopyFolder
  TextBox& Text16 = add<TextBox>("Text16");      // the note on the share's rights
  CommandButton& Command19 = add<CommandButton>("Command19");  // "Uscita" of the page

 protected:
  void design() override;

 private:
  void addArrays();
  void placeControls();
  void bindEvents();
  /// `Form_Load`.
  void load();
  void showSettings();
  /// The checks of "Salva"; true when all passed.
  bool checksPass();
  void copyIntoSettings();
  void writeAndReadBack();
  void showPage(Frame& page, std::initializer_list<Frame*> hideFirst);
  std::string settingsIni() const { return p_.programFolder + p_.names.settingsIni; }
  bool settingsIniThere();
  void readSettings();

  SettingsWindowParts p_;
};

}  // namespace kevarun
