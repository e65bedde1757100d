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
  MenuItem& M1 = add<MenuItem>("M1");  // Configurazione
  MenuItem& M2 = add<MenuItem>("M2");  // CollegaECR
  MenuItem& M6 = add<MenuItem>("M6");  // Strumenti
  MenuItem& M61 = add<MenuItem>("M61");
  MenuItem& M62 = add<MenuItem>("M62");
  MenuItem& T1 = add<MenuItem>("T1");
  MenuItem& M63 = add<MenuItem>("M63");
  MenuItem& M70 = add<MenuItem>("M70");
  MenuItem& M73 = add<MenuItem>("M73");
  MenuItem& M72 = add<MenuItem>("M72");
  MenuItem& M65 = add<MenuItem>("M65");
  MenuItem& M64 = add<MenuItem>("M64");
  MenuItem& M71 = add<MenuItem>("M71");
  MenuItem& M69 = add<MenuItem>("M69");
  MenuItem& M74 = add<MenuItem>("M74");
  MenuItem& T2 = add<MenuItem>("T2");
  MenuItem& M66 = add<MenuItem>("M66");
  MenuItem& T3 = add<MenuItem>("T3");
  MenuItem& M67 = add<MenuItem>("M67");
  MenuItem& M75 = add<MenuItem>("M75");
  MenuItem& M68 = add<MenuItem>("M68");
  MenuItem& M7 = add<MenuItem>("M7");  // Rapporti
  MenuItem& M3 = add<MenuItem>("M3");  // Termina
  MenuItem& M5 = add<MenuItem>("M5");  // ?
  MenuItem& M51 = add<MenuItem>("M51");
  MenuItem& M52 = add<MenuItem>("M52");
  MenuItem& M4 = add<MenuItem>("M4");  // Uscita

  // ---- Head line ----
  Label& Label1 = add<Label>("Label1");
  Label& Label9 = add<Label>("Label9");
  Shape& Shape6(int index) const { return get<Shape>("Shape6", index); }

  // ---- Trace and anomaly lists ----
  ListBox& List1 = add<ListBox>("List1");
  ListBox& List6 = add<ListBox>("List6");

  // ---- Display ----
  Frame& Frame3 = add<Frame>("Frame3");
  Label& Label8(int index) const { return get<Label>("Label8", index); }
  PictureBox& Picture7 = add<PictureBox>("Picture7");
  PictureBox& Picture9 = add<PictureBox>("Picture9");

  // ---- Register status ----
  Frame& Frame1 = add<Frame>("Frame1");
  Label& Label2 = add<Label>("Label2");
  Label& Label3 = add<Label>("Label3");
  Shape& Shape1 = add<Shape>("Shape1");
  Label& Label4 = add<Label>("Label4");
  Shape& Shape3 = add<Shape>("Shape3");
  Label& Label5 = add<Label>("Label5");
  Shape& Shape2 = add<Shape>("Shape2");
  Label& Label6 = add<Label>("Label6");
  Shape& Shape4 = add<Shape>("Shape4");
  Label& Label7 = add<Label>("Label7");
  Shape& Shape5 = add<Shape>("Shape5");
  Label& Label12 = add<Label>("Label12");
  Shape& Shape8 = add<Shape>("Shape8");
  Label& Label13 = add<Label>("Label13");
  Shape& Shape9 = add<Shape>("Shape9");
  PictureBox& Picture4 = add<PictureBox>("Picture4");
  PictureBox& Picture2 = add<PictureBox>("Picture2");
  Label& Label14 = add<Label>("Label14");

  // ---- Diagnostic strip and its command line ----
  Frame& Frame4 = add<Frame>("Frame4");
  TextBox& Text2 = add<TextBox>("Text2");
  CommandButton& Command11 = add<CommandButton>("Command11");

  // ---- Languages ----
  Frame& Frame5 = add<Frame>("Frame5");
  CommandButton& Command18(int index) const { return get<CommandButton>("Command18", index); }
  Shape& Shape12 = add<Shape>("Shape12");
  Shape& Shape10(int index) const { return get<Shape>("Shape10", index); }
  Shape& Shape11 = add<Shape>("Shape11");

  // ---- Operation buttons (below the window's size) ----
  CommandButton& Command1 = add<CommandButton>("Command1");
  CommandButton& Command2 = add<CommandButton>("Command2");
  CommandButton& Command3 = add<CommandButton>("Command3");
  CommandButton& Command4 = add<CommandButton>("Command4");
  CommandButton& Command5 = add<CommandButton>("Command5");
  CommandButton& Command6 = add<CommandButton>("Command6");
  CommandButton& Command7 = add<CommandButton>("Command7");
  CommandButton& Command8 = add<CommandButton>("Command8");
  CommandButton& Command9 = add<CommandButton>("Command9");
  CommandButton& Command10 = add<CommandButton>("Command10");
  CommandButton& Command12 = add<CommandButton>("Command12");
  CommandButton& Command13 = add<CommandButton>("Command13");

  // ---- Client-PC panel (below and right of the window's size) ----
  Frame& Frame2 = add<Frame>("Frame2");
  PictureBox& Picture1(int index) const { return get<PictureBox>("Picture1", index); }
  Label& Label10 = add<Label>("Label10");
  ListBox& List3 = add<ListBox>("List3");
  Label& Label11 = add<Label>("Label11");
  ListBox& List2 = add<ListBox>("List2");
  ListBox& List4 = add<ListBox>("List4");
  ListBox& List5 = add<ListBox>("List5");
  CommandButton& Command15 = add<CommandButton>("Command15");

  // ---- State marks (hidden pictures) ----
  PictureBox& Picture3 = add<PictureBox>("Picture3");
  PictureBox& Picture5 = add<PictureBox>("Picture5");
  PictureBox& Picture6 = add<PictureBox>("Picture6");
  PictureBox& Picture8 = add<PictureBox>("Picture8");
  PictureBox& Picture10 = add<PictureBox>("Picture10");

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
