#pragma once
// `Main`, the bridge's only permanent window: the trace list, the register
// status panel, the operator buttons and menus, the language buttons, the
// client-PC panel and, as invisible controls, every timer of the program.
//
// The window holds its controls with their design values, relabels itself
// from the message table (MultiLingua) and runs its printer-anomaly timer
// (FinestraErrore). The handlers of the buttons, lists and menus, and of the
// other timers, belong to the link, the command-file processing and the
// console, which are built later and bind them to the control events.
//
// The register driver control `ZenC1` and the socket array `Winsock1` are
// not forms controls; the modules that own them keep them beside the window.

#include <functional>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/timer_control.h"

namespace platform::forms {
class Desktop;
}

namespace kevarun {

/// The message table as the window reads it: text n (`ElencoMessaggi`,
/// which the settings module owns and loads). Read on the loop thread only.
class MessageLookup {
 public:
  using TextOf = std::function<const std::string&(int n)>;
  explicit MessageLookup(TextOf textOf) : textOf_(std::move(textOf)) {}
  /// Text n as the table holds it; whatever the table raises for a bad n.
  const std::string& msg(int n) const { return textOf_(n); }

 private:
  TextOf textOf_;
};

/// What the main window needs of the program around it: the modules that
/// own these values come later in the build. Must outlive the window.
class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;
  /// The program folder in Windows form, without a trailing backslash.
  virtual std::string programFolder() const = 0;
  /// Whether a picture file exists; a missing one fails its load with 53.
  virtual bool fileExists(const std::string& windowsPath) = 0;
  /// A line for the trace file only (SCRIVITRACE(False, True, text, 0)).
  virtual void traceFileOnly(const std::string& text) = 0;
  /// A window timer was switched on or off by code: the diagnostic window
  /// paints lamp `lamp` green or red while it is open (FlagDebugInfo).
  virtual void timerLampChanged(int lamp, bool enabled) = 0;
  /// `FlagErrore`: a printer anomaly or a failed connection set-up is waiting
  /// to be brought to the operator's eyes.
  virtual bool FlagErrore() const = 0;
  virtual void setFlagErrore(bool value) = 0;
  /// The setting `PrimoPiano`.
  virtual int PrimoPiano() const = 0;
  /// `TRIPLOBEEP`: three beeps.
  virtual void tripleBeep() = 0;
};

class MainWindow : public platform::forms::Form {
 public:
  using Label = platform::forms::Label;
  using ListBox = platform::forms::ListBox;
  using Shape = platform::forms::Shape;
  using PictureBox = platform::forms::PictureBox;
  using Frame = platform::forms::Frame;
  using CommandButton = platform::forms::CommandButton;
  using TextBox = platform::forms::TextBox;
  using MenuItem = platform::forms::MenuItem;
  using Timer = platform::forms::TimerControl;

  /// Lamp numbers of the diagnostic window, one per timer switched by code.
  enum TimerLamp : int {
    kLampRicercaFileInFolder = 0,
    kLampRichiestaNome = 1,
    kLampLanciaGetStatusGest = 2,
    kLampPausa = 3,
    kLampPausaCmd = 4,
    kLampRetrayConnessione = 5,
    kLampRetryUsb = 6,
    kLampRiprendiPolling = 7,
    kLampTimer1085 = 8,
    kLampTimerDiSupervisione = 9,
    kLampTimerRecovery = 10,
    kLampFinestraErrore = 11,
  };

  /// Tops of the language marker `Shape12` inside `Frame5`, in twips.
  static constexpr int kMarkerTopItalian = 360;
  static constexpr int kMarkerTopRomanian = 1080;

  /// The window starts unloaded; load() (or show()) gives it its design.
  /// Desktop and host must outlive it.
  MainWindow(platform::forms::Desktop& desktop, MainWindowHost& host);

  /// `Main.MultiLingua`: captions and tool tips from the message table, then
  /// the waiting picture `Picture8` of the language (`LinguaSel` 5:
  /// Romanian). A failure stops there and is traced to the file as message
  /// 233, the error number, " in MultiLingua (Main).".
  void MultiLingua(const MessageLookup& messages, int LinguaSel);

  /// Moves `Shape12` behind the button of the language: 0 Italian, 5
  /// Romanian; other codes leave it where it is.
  void placeLanguageMarker(int CodiceLingua);

  /// The tick of `FinestraErrore` (bound to the timer; public for callers
  /// and tests): switches the timer off and, when `FlagErrore` is set,
  /// brings the window forward with three beeps under `PrimoPiano` 1 and
  /// clears the flag. A failing step is skipped; the rest runs.
  void FinestraErrore_Timer();

  // ---- Menus ----
  MenuItem& M1 = add<MenuItem>("M1");    // Configurazione
  MenuItem& M2 = add<MenuItem>("M2");    // CollegaECR
  MenuItem& M6 = add<MenuItem>("M6");    // Strumenti
  MenuItem& M61 = add<MenuItem>("M61");  // Verifica stato ECR
  MenuItem& M62 = add<MenuItem>("M62");  // Reset anomalia carta
  MenuItem& T1 = add<MenuItem>("T1");    // separator
  MenuItem& M63 = add<MenuItem>("M63");  // Annullo scontrino
  MenuItem& M70 = add<MenuItem>("M70");  // Chiusura sezione
  MenuItem& M73 = add<MenuItem>("M73");  // Annulla Fattura Ordinaria
  MenuItem& M72 = add<MenuItem>("M72");  // Chiusura Fattura ordinaria
  MenuItem& M65 = add<MenuItem>("M65");  // Termina pagamento
  MenuItem& M64 = add<MenuItem>("M64");  // Chiusura scontrino
  MenuItem& M71 = add<MenuItem>("M71");  // Chiusura Scontrino non Fisc.
  MenuItem& M69 = add<MenuItem>("M69");  // Apertura cassetto
  MenuItem& M74 = add<MenuItem>("M74");  // Chiusura Appendice
  MenuItem& T2 = add<MenuItem>("T2");    // separator
  MenuItem& M66 = add<MenuItem>("M66");  // Chiusura Z10
  MenuItem& T3 = add<MenuItem>("T3");    // separator
  MenuItem& M67 = add<MenuItem>("M67");  // Gestione Folder IN-OUT
  MenuItem& M75 = add<MenuItem>("M75");  // Cancella old TRACE
  MenuItem& M68 = add<MenuItem>("M68");  // Riavvia il POLLING
  MenuItem& M7 = add<MenuItem>("M7");    // Rapporti
  MenuItem& M3 = add<MenuItem>("M3");    // Termina
  MenuItem& M5 = add<MenuItem>("M5");    // ?
  MenuItem& M51 = add<MenuItem>("M51");  // About
  MenuItem& M52 = add<MenuItem>("M52");  // Aiuto
  MenuItem& M4 = add<MenuItem>("M4");    // Uscita

  // ---- Head line ----
  Label& Label1 = add<Label>("Label1");  // the connected model ("ECR connesso: ...")
  Label& Label9 = add<Label>("Label9");  // the polling state ("File in esecuzione")
  /// The polling lamp beside it, also the key-position lamp
  Shape& Shape6(int index) const { return get<Shape>("Shape6", index); }

  // ---- Trace and anomaly lists ----
  ListBox& List1 = add<ListBox>("List1");  // the trace list
  ListBox& List6 = add<ListBox>("List6");  // the anomaly list shown over it

  // ---- Display ----
  Frame& Frame3 = add<Frame>("Frame3");                                   // the two-line display
  Label& Label8(int index) const { return get<Label>("Label8", index); }  // its two status lines
  PictureBox& Picture7 = add<PictureBox>("Picture7");                     // the "RT" badge
  PictureBox& Picture9 = add<PictureBox>("Picture9");  // link retry in progress on LAN

  // ---- Register status ----
  Frame& Frame1 = add<Frame>("Frame1");    // "Stato Ecr"
  Label& Label2 = add<Label>("Label2");    // the fiscal state ("FIS ?")
  Label& Label3 = add<Label>("Label3");    // "Coperchio"
  Shape& Shape1 = add<Shape>("Shape1");    // the cover lamp
  Label& Label4 = add<Label>("Label4");    // "Carta ricevuta"
  Shape& Shape3 = add<Shape>("Shape3");    // the receipt-paper lamp
  Label& Label5 = add<Label>("Label5");    // "Carta giornale"
  Shape& Shape2 = add<Shape>("Shape2");    // the journal-paper lamp
  Label& Label6 = add<Label>("Label6");    // "DGFE"
  Shape& Shape4 = add<Shape>("Shape4");    // the electronic-journal lamp
  Label& Label7 = add<Label>("Label7");    // "Cartuccia"
  Shape& Shape5 = add<Shape>("Shape5");    // the cartridge lamp
  Label& Label12 = add<Label>("Label12");  // "Carta SP"
  Shape& Shape8 = add<Shape>("Shape8");    // the slip-paper lamp
  Label& Label13 = add<Label>("Label13");  // "Clam"
  Shape& Shape9 = add<Shape>("Shape9");    // the clam lamp
  /// The socket-channel lamp ("Stato Canale diretto")
  PictureBox& Picture4 = add<PictureBox>("Picture4");
  PictureBox& Picture2 = add<PictureBox>("Picture2");  // the connection lamp (green: connected)
  /// The client lamp ("*", green while a client PC is connected)
  Label& Label14 = add<Label>("Label14");

  // ---- Diagnostic strip and its command line ----
  Frame& Frame4 = add<Frame>("Frame4");                        // the diagnostic strip
  TextBox& Text2 = add<TextBox>("Text2");                      // its command line
  CommandButton& Command11 = add<CommandButton>("Command11");  // "Invia"

  // ---- Languages ----
  Frame& Frame5 = add<Frame>("Frame5");  // the languages
  /// The language buttons (ITA, ROM)
  CommandButton& Command18(int index) const { return get<CommandButton>("Command18", index); }
  Shape& Shape12 = add<Shape>("Shape12");  // the box behind the chosen language
  /// The boxes of the unused language places
  Shape& Shape10(int index) const { return get<Shape>("Shape10", index); }
  Shape& Shape11 = add<Shape>("Shape11");  // the connect lamp (green: the operator may connect)

  // ---- Operation buttons (below the window's size) ----
  CommandButton& Command1 = add<CommandButton>("Command1");    // "Verifica stato ECR"
  CommandButton& Command2 = add<CommandButton>("Command2");    // "Apertura cassetto"
  CommandButton& Command3 = add<CommandButton>("Command3");    // "Reset anomalia carta"
  CommandButton& Command4 = add<CommandButton>("Command4");    // "Annullo scontrino"
  CommandButton& Command5 = add<CommandButton>("Command5");    // "Chiusura scontrino"
  CommandButton& Command6 = add<CommandButton>("Command6");    // "Chiusura Z10"
  CommandButton& Command7 = add<CommandButton>("Command7");    // "Termina pagamento"
  CommandButton& Command8 = add<CommandButton>("Command8");    // "Chiusura appendice"
  CommandButton& Command9 = add<CommandButton>("Command9");    // "Chiusura sc. non fis"
  CommandButton& Command10 = add<CommandButton>("Command10");  // "Chiusura Sezione"
  CommandButton& Command12 = add<CommandButton>("Command12");  // "Chiusura Fattura Ord."
  CommandButton& Command13 = add<CommandButton>("Command13");  // "Annullo Fattura Ord."

  // ---- Client-PC panel (below and right of the window's size) ----
  Frame& Frame2 = add<Frame>("Frame2");  // "CLIENT connessi"
  /// One picture per client place
  PictureBox& Picture1(int index) const { return get<PictureBox>("Picture1", index); }
  Label& Label10 = add<Label>("Label10");                      // "Legenda"
  ListBox& List3 = add<ListBox>("List3");                      // the legend
  Label& Label11 = add<Label>("Label11");                      // "Informazioni"
  ListBox& List2 = add<ListBox>("List2");                      // the client information
  ListBox& List4 = add<ListBox>("List4");                      // the queue of client commands
  ListBox& List5 = add<ListBox>("List5");                      // the client commands sent
  CommandButton& Command15 = add<CommandButton>("Command15");  // "TestStato Connessione"

  // ---- State marks (hidden pictures) ----
  PictureBox& Picture3 = add<PictureBox>("Picture3");  // polling blocked
  /// Shown while a connection is being made (and during the exit)
  PictureBox& Picture5 = add<PictureBox>("Picture5");
  PictureBox& Picture6 = add<PictureBox>("Picture6");    // link retry in progress on USB
  PictureBox& Picture8 = add<PictureBox>("Picture8");    // the waiting picture of long commands
  PictureBox& Picture10 = add<PictureBox>("Picture10");  // the training badge

  // ---- Timers (all off at design) ----
  Timer& Pausa = add<Timer>("Pausa");
  Timer& PausaCmd = add<Timer>("PausaCmd");
  Timer& RicercaFileInFolder = add<Timer>("RicercaFileInFolder");
  Timer& FinestraErrore = add<Timer>("FinestraErrore");
  Timer& RiprendiPolling = add<Timer>("RiprendiPolling");
  Timer& LanciaGetStatusGest = add<Timer>("LanciaGetStatusGest");
  Timer& RichiestaNome = add<Timer>("RichiestaNome");
  Timer& RetrayConnessione = add<Timer>("RetrayConnessione");
  Timer& Retry_USB = add<Timer>("Retry_USB");
  Timer& TimerRecovery = add<Timer>("TimerRecovery");
  Timer& TimerDiSupervisione = add<Timer>("TimerDiSupervisione");
  Timer& Timer1085 = add<Timer>("Timer1085");
  Timer& TimerInvioTCP = add<Timer>("TimerInvioTCP");
  Timer& InvioCMDApriTCP = add<Timer>("InvioCMDApriTCP");
  Timer& TestConnessioneTCP = add<Timer>("TestConnessioneTCP");

 protected:
  void design() override;

 private:
  void addArrays();
  void placeControls();

  MainWindowHost& host_;
};

/// `IMPOSTAPRIMOPIANO`: puts the window into the topmost layer (flag True)
/// or back into the normal one, leaving its position and size alone. With
/// True it returns what SetWindowPos returns (1 done, 0 no such window);
/// with False always 0.
int IMPOSTAPRIMOPIANO(platform::forms::Desktop& desktop, platform::forms::WindowHandle window,
                      bool flag);
int IMPOSTAPRIMOPIANO(platform::forms::Form& window, bool flag);

}  // namespace kevarun
