/*
 * Builds the program's main window and handles its language change and its error timer. The
 * constructor adds the control arrays, puts controls into their frames and menus and hooks up the
 * timer; design() then gives them text, place, colour and starting state. MultiLingua() later
 * replaces many of those captions from a message table, so it has to run after design(). Whatever
 * lies outside the window, such as files, traces and the error flag, is reached through the host.
 * Two free functions at the end keep a window on top of the others.
 */
#include "kevarun/window/main_window.h"

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "platform/forms/colors.h"
#include "platform/forms/desktop.h"

namespace kevarun {

namespace {

using platform::forms::Color;
using platform::forms::Control;
using platform::forms::rgb;

constexpr Color kLightGrey = rgb(224, 224, 224);
constexpr Color kGrey = rgb(192, 192, 192);
constexpr Color kDarkBlue = rgb(0, 0, 128);
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kGreen = rgb(0, 255, 0);

constexpr const char* kBannerLine = "----------------------";

// A lamp: a circle filled with `color`.
void lamp(platform::forms::Shape& shape, int left, int top, Color color) {
  // Equal width and height, and a solid fill so that the colour shows; changing a lamp later takes
  // just a new fill colour.
  shape.move(left, top, 255, 255);
  shape.setShape(platform::forms::Shape::kCircle);
  shape.setFillStyle(platform::forms::Shape::kSolid);
  shape.setFillColor(color);
}

// Sets text and place but no font, which comes from the copy design() makes for all controls.
void label(platform::forms::Label& label, const char* caption, int left, int top, int width) {
  label.setCaption(caption);
  label.move(left, top, width, 255);
}

void button(platform::forms::CommandButton& button, const char* caption, int left, int top) {
  button.setCaption(caption);
  button.move(left, top, 2175, 495);
}

void menu(platform::forms::MenuItem& item, const char* caption, bool enabled = true) {
  item.setCaption(caption);
  item.setEnabled(enabled);
}

// Only the interval is prepared; whoever needs the timer enables it.
void timer(platform::forms::TimerControl& timer, int interval) {
  timer.setInterval(interval);
  timer.setEnabled(false);
}

// The name is that of the font, not of the control. Has to come after design() has copied the
// form's font, or that copy would undo it.
void bold(Control& control, const char* name, double size) {
  control.font().name = name;
  control.font().size = size;
  control.font().bold = true;
}

}  // namespace

// addArrays() goes first because placeControls() already uses elements such as Label8(0) and
// Command18(5).
MainWindow::MainWindow(platform::forms::Desktop& desktop, MainWindowHost& host)
    : Form(desktop, "Main"), host_(host) {
  addArrays();
  placeControls();
  // The handler captures this window, so it is valid only as long as the window exists.
  FinestraErrore.onTimer = [this] { FinestraErrore_Timer(); };
}

void MainWindow::addArrays() {
  // An array of one, which is why the lamp is addressed as Shape6(0). The upper bounds here must
  // agree with the loops in placeControls() and design().
  add<Shape>("Shape6", 0);
  for (int i = 0; i <= 1; ++i) add<Label>("Label8", i);
  for (int i = 0; i <= 5; ++i) add<CommandButton>("Command18", i);
  for (int i = 0; i <= 3; ++i) add<Shape>("Shape10", i);
  for (int i = 0; i <= 9; ++i) add<PictureBox>("Picture1", i);
}

// Which control sits in which frame or menu; kept across loads.
void MainWindow::placeControls() {
  // The separators T1 to T3 belong to the menu like its other entries and are listed at their
  // places among them.
  for (MenuItem* item : {&M61, &M62, &T1, &M63, &M70, &M73, &M72, &M65, &M64, &M71, &M69, &M74, &T2,
                         &M66, &T3, &M67, &M75, &M68}) {
    item->setContainer(&M6);
  }
  M51.setContainer(&M5);
  M52.setContainer(&M5);

  // The elements of a bare braced list must share one type for the loop to deduce it, hence the
  // casts; the next loop names the list type instead.
  for (Control* c : {static_cast<Control*>(&Label8(0)), static_cast<Control*>(&Label8(1)),
                     static_cast<Control*>(&Picture7), static_cast<Control*>(&Picture9)}) {
    c->setContainer(&Frame3);
  }
  for (Control* c : std::initializer_list<Control*>{
           &Label2, &Label3, &Shape1, &Label4, &Shape3, &Label5, &Shape2, &Label6, &Shape4, &Label7,
           &Shape5, &Label12, &Shape8, &Label13, &Shape9, &Picture4, &Picture2, &Label14}) {
    c->setContainer(&Frame1);
  }
  Text2.setContainer(&Frame4);
  Command11.setContainer(&Frame4);
  for (int i = 0; i <= 5; ++i) Command18(i).setContainer(&Frame5);
  for (int i = 0; i <= 3; ++i) Shape10(i).setContainer(&Frame5);
  Shape12.setContainer(&Frame5);
  Shape11.setContainer(&Frame5);
  for (int i = 0; i <= 9; ++i) Picture1(i).setContainer(&Frame2);
  for (Control* c : std::initializer_list<Control*>{&Label10, &List3, &Label11, &List2}) {
    c->setContainer(&Frame2);
  }
}

// Positions of controls inside a frame count from that frame: the display lines at 120 belong to
// Frame3, which itself starts at 3120.
void MainWindow::design() {
  setCaption("AAA");
  move(0, 0, 10290, 5205);
  // Lets the form see key presses before the control that has the focus.
  setKeyPreview(true);
  font().name = "Courier";
  font().size = 9.75;
  // Every control starts with the form's font. The bold() calls further down rely on running after
  // this loop.
  for (Control* control : controls()) control->font() = font();

  // Menus, in menu-bar order.
  menu(M1, "Configurazione");
  menu(M2, "CollegaECR");
  // While this menu is off its entries are out of reach, including M61 and M69, which are enabled
  // themselves.
  menu(M6, "Strumenti", false);
  menu(M61, "Verifica stato ECR");
  menu(M62, "Reset anomalia carta", false);
  menu(T1, "-");
  menu(M63, "Annullo scontrino", false);
  menu(M70, "Chiusura sezione", false);
  menu(M73, "Annulla Fattura Ordinaria", false);
  menu(M72, "Chiusura Fattura ordinaria", false);
  menu(M65, "Termina pagamento", false);
  menu(M64, "Chiusura scontrino", false);
  menu(M71, "Chiusura Scontrino non Fisc.", false);
  menu(M69, "Apertura cassetto");
  menu(M74, "Chiusura Appendice", false);
  menu(T2, "-");
  menu(M66, "Chiusura Z10", false);
  menu(T3, "-");
  menu(M67, "Gestione Folder IN-OUT", false);
  menu(M75, "Cancella old TRACE", false);
  menu(M68, "Riavvia il POLLING", false);
  menu(M7, "Rapporti", false);
  menu(M3, "Termina", false);
  menu(M5, "?");
  menu(M51, "About");
  menu(M52, "Aiuto");
  menu(M4, "Uscita");

  // Head line: the connected model, the command file in progress and its lamp.
  label(Label1, "ECR connesso: --- ? ---", 120, 120, 5055);
  bold(Label1, "Courier", 12);
  Label1.setForeColor(kDarkBlue);
  label(Label9, "File in esecuzione", 5400, 120, 2895);
  lamp(Shape6(0), 8400, 120, kLightGrey);

  // The trace list, and the anomaly list over it.
  List1.move(0, 480, 8895, 2595);
  List1.setBackColor(kGrey);
  List1.setHint("  Doppio Click per cancellare la lista  ");
  // Same place and size as List1, so making this list visible covers the trace.
  List6.move(0, 480, 8895, 2595);
  List6.setBackColor(kRed);
  bold(List6, "Arial", 21.75);
  List6.setVisible(false);

  // The two-line display.
  Frame3.move(0, 3120, 8895, 855);
  Frame3.setBackColor(platform::forms::kWhite);
  for (int i = 0; i <= 1; ++i) {
    Label& line = Label8(i);
    line.setCaption(kBannerLine);
    // Tops at 120 and 450; with a height of 300 the two lines stay 30 apart.
    line.move(120, 120 + i * 330, 7935, 300);
    line.setBackColor(platform::forms::kWhite);
    bold(line, "Courier", 12);
  }
  Picture7.move(8160, 120, 615, 615);
  Picture7.setVisible(false);
  // Shares its place with Picture7, and both start hidden.
  Picture9.move(8160, 120, 615, 615);
  Picture9.setVisible(false);

  // Register status: fiscal state and the lamps, light grey until connected.
  Frame1.setCaption("Stato Ecr");
  Frame1.move(0, 3960, 8895, 1245);
  label(Label2, "FIS ?", 120, 300, 2055);
  // Ties each caption to its lamp, since the numbers of the controls do not match: Label4 goes
  // with Shape3 and Label5 with Shape2.
  struct StatusLamp {
    Label& label;
    const char* caption;
    Shape& lamp;
  };
  const StatusLamp lamps[] = {
      {Label3, "Coperchio", Shape1},      {Label4, "Carta ricevuta", Shape3},
      {Label5, "Carta giornale", Shape2}, {Label6, "DGFE", Shape4},
      {Label7, "Cartuccia", Shape5},      {Label12, "Carta SP", Shape8},
      {Label13, "Clam", Shape9}};
  // The 7 must follow the length of the table above; the position in that table decides the cell.
  for (int i = 0; i < 7; ++i) {
    // Four to a row. For i = 5, Clam's left neighbour Carta SP, this gives 2280 + 1 * 1560 = 3840
    // and a top of 300 + 1 * 420 = 720; the label starts 300 further right.
    int left = 2280 + (i % 4) * 1560;
    int top = 300 + (i / 4) * 420;
    lamp(lamps[i].lamp, left, top, kLightGrey);
    label(lamps[i].label, lamps[i].caption, left + 300, top, 1215);
  }
  Picture4.move(120, 720, 375, 375);
  Picture4.setHint("  Stato Canale diretto  ");
  Picture2.move(600, 720, 375, 375);
  label(Label14, "*", 1080, 780, 255);

  // The diagnostic strip, shown by the debug key, and its command line.
  Frame4.move(0, 5080, 8910, 480);
  // The strip reaches down to 5080 + 480 = 5560, past the window height of 5205, so it is cut off
  // unless the window grows.
  Frame4.setVisible(false);
  Text2.move(120, 120, 6000, 285);
  // Text2 and Command11 are hidden on their own account: showing Frame4 alone would bring up an
  // empty strip.
  Text2.setVisible(false);
  Command11.setCaption("Invia");
  Command11.move(6240, 60, 1215, 375);
  Command11.setVisible(false);

  // Languages: buttons, the marker behind the chosen one, the state lamp.
  Frame5.move(8940, 20, 1335, 5175);
  const char* languages[] = {"ITA", "ROM", "", "", "", ""};
  for (int i = 0; i <= 5; ++i) {
    CommandButton& b = Command18(i);
    b.setCaption(languages[i]);
    b.move(240, 420 + i * 720, 855, 615);
    // Only the two buttons with a caption are shown; the other four keep their places in the
    // column.
    b.setVisible(i <= 1);
  }
  Shape12.move(180, kMarkerTopItalian, 975, 735);
  // Transparent, so the chosen button can be seen inside the red border.
  Shape12.setFillStyle(Shape::kTransparent);
  Shape12.setBorderColor(kRed);
  for (int i = 0; i <= 3; ++i) {
    // Shape10(i) surrounds Command18(i + 2) by 60 on each side: for i = 0 the button is at 240,
    // 1860 and the outline at 180, 1800, larger by 120 both ways.
    Shape10(i).move(180, 1800 + i * 720, 975, 735);
    Shape10(i).setFillStyle(Shape::kTransparent);
  }
  // Centred in the frame: (1335 - 255) / 2 = 540.
  lamp(Shape11, 540, 4680, kGreen);

  // Operation buttons, below the window's size.
  struct Operation {
    CommandButton& button;
    const char* caption;
  };
  // Command11 is missing on purpose of the layout: it belongs to the strip in Frame4. The 12 in
  // the loop below must match this table.
  const Operation operations[] = {
      {Command1, "Verifica stato ECR"},     {Command2, "Apertura cassetto"},
      {Command3, "Reset anomalia carta"},   {Command4, "Annullo scontrino"},
      {Command5, "Chiusura scontrino"},     {Command6, "Chiusura Z10"},
      {Command7, "Termina pagamento"},      {Command8, "Chiusura appendice"},
      {Command9, "Chiusura sc. non fis"},   {Command10, "Chiusura Sezione"},
      {Command12, "Chiusura Fattura Ord."}, {Command13, "Annullo Fattura Ord."}};
  for (int i = 0; i < 12; ++i) {
    // Command7 has i = 6, so it lands at 2 * 2220 = 4440 and 5760 + 600 = 6360. The third row ends
    // at 6960 + 495 = 7455, above the client panel at 8040.
    button(operations[i].button, operations[i].caption, (i % 4) * 2220, 5760 + (i / 4) * 600);
  }

  // Client-PC panel, below the window; the client queue lists to its right.
  Frame2.setCaption("CLIENT connessi");
  Frame2.move(0, 8040, 8895, 2535);
  for (int i = 0; i <= 9; ++i) Picture1(i).move(120 + i * 840, 300, 735, 615);
  label(Label10, "Legenda", 120, 1020, 1215);
  List3.move(120, 1320, 4215, 1035);
  label(Label11, "Informazioni", 4560, 1020, 1455);
  List2.move(4560, 1320, 4215, 1035);
  // Starts at 11160, beyond the window width of 10290, so it is out of view at the designed size.
  List4.move(11160, 120, 4095, 2595);
  List5.move(11160, 2880, 4095, 2595);
  button(Command15, "TestStato Connessione", 11160, 5640);

  // State marks shown by other parts of the program.
  Picture3.move(7560, 60, 375, 375);
  Picture3.setVisible(false);
  // These small marks step left by 480 from Picture3 at 7560: 7080, 6600 and, for Picture10, 6120.
  Picture5.move(7080, 60, 375, 375);
  Picture5.setVisible(false);
  Picture6.move(6600, 60, 375, 375);
  Picture6.setVisible(false);
  // Has no picture yet; MultiLingua() loads the one for the language.
  Picture8.move(1920, 960, 4935, 1575);
  Picture8.setVisible(false);
  Picture10.move(6120, 60, 375, 375);
  Picture10.setHint("  Sessioni di TRAINING rimaste : ???  ");
  Picture10.setVisible(false);

  // Timers, all off until code starts them.
  timer(Pausa, 500);
  timer(PausaCmd, 500);
  timer(RicercaFileInFolder, 500);
  // The one timer whose handler is attached in this code; it switches itself off at each tick.
  timer(FinestraErrore, 500);
  timer(RiprendiPolling, 600);
  timer(LanciaGetStatusGest, 300);
  timer(RichiestaNome, 8000);
  timer(RetrayConnessione, 20000);
  timer(Retry_USB, 1700);
  timer(TimerRecovery, 4000);
  timer(TimerDiSupervisione, 60000);
  timer(Timer1085, 60000);
  timer(TimerInvioTCP, 50);
  timer(InvioCMDApriTCP, 300);
  timer(TestConnessioneTCP, 1800);
}

// All captions are set in one guarded block, so the first lookup that throws ends it: captions
// already set keep the new language, the later ones the old text. Controls not named here keep
// what design() gave them.
void MainWindow::MultiLingua(const MessageLookup& messages, int LinguaSel) {
  trapErrorsWith(
      [&] {
        M1.setCaption(messages.msg(151));
        M2.setCaption(messages.msg(152));
        M3.setCaption(messages.msg(170));
        M4.setCaption(messages.msg(60));
        M6.setCaption(messages.msg(153));
        M7.setCaption(messages.msg(169));
        M61.setCaption(trim(messages.msg(154)));
        M62.setCaption(trim(messages.msg(155)));
        M68.setCaption(messages.msg(168));
        Frame1.setCaption(messages.msg(142));
        Label12.setCaption(messages.msg(144));
        M63.setCaption(trim(messages.msg(158)));
        M70.setCaption(messages.msg(159));
        M73.setCaption(messages.msg(160));
        M72.setCaption(messages.msg(161));
        M65.setCaption(messages.msg(162));
        M64.setCaption(messages.msg(91));
        M71.setCaption(messages.msg(163));
        M69.setCaption(messages.msg(164));
        M74.setCaption(messages.msg(94));
        M66.setCaption(messages.msg(165));
        Label7.setCaption(messages.msg(145));
        M52.setCaption(messages.msg(171));
        M67.setCaption(messages.msg(166));
        M75.setCaption(messages.msg(167));
        Label4.setCaption(messages.msg(148));
        Label5.setCaption(messages.msg(147));
        // Replaces the whole head line, so a model name shown there gives way to the question
        // mark.
        Label1.setCaption(trim(messages.msg(1)) + " ? ");
        Label9.setCaption(messages.msg(150));
        Label6.setCaption(messages.msg(146));
        Label3.setCaption(messages.msg(149));
        Label13.setCaption(messages.msg(143));
        List1.setHint(messages.msg(257));
        Picture4.setHint(messages.msg(256));
        Picture10.setHint(messages.msg(255));

        // Code 5 is the Romanian one, as in placeLanguageMarker(); any other code gets the general
        // picture.
        const char* picture = LinguaSel == 5 ? "39InOpenSC_Rom.JPG" : "39InOpenSC.JPG";
        std::string path = host_.programFolder() + "\\" + picture;
        // Turns a missing picture into an error for the trace below. Coming last, it costs no
        // caption, and Picture8 keeps what it had.
        if (!host_.fileExists(path)) throw VbError(kErrFileNotFound);
        Picture8.setPicture(path);
      },
      [&](const VbError& e) {
        // The table itself may be what failed; the trace must still go out.
        std::string head;
        resumeNext([&] { head = messages.msg(233); });
        host_.traceFileOnly(head + str(e.number()) + " in MultiLingua (Main).");
      });
}

// Only 0 and 5 move the marker; with any other code it stays where it was.
void MainWindow::placeLanguageMarker(int CodiceLingua) {
  if (CodiceLingua == 0) Shape12.setTop(kMarkerTopItalian);
  if (CodiceLingua == 5) Shape12.setTop(kMarkerTopRomanian);
}

// Each step is guarded separately, so a failure in one does not stop those after it. The timer is
// switched off before anything else is decided, making each start good for one tick.
void MainWindow::FinestraErrore_Timer() {
  resumeNext([&] { host_.timerLampChanged(kLampFinestraErrore, false); });
  resumeNext([&] { FinestraErrore.setEnabled(false); });
  // Stays false if the host cannot be asked, and the handler then ends without touching the window
  // or the flag.
  bool pending = false;
  resumeNext([&] { pending = host_.FlagErrore(); });
  if (!pending) return;
  int PrimoPiano = 0;
  resumeNext([&] { PrimoPiano = host_.PrimoPiano(); });
  // Any other value, or a failed query, leaves the window where it is; the error flag is still
  // cleared below.
  if (PrimoPiano == 1) {
    // The window is restored before it takes the focus, as a minimised one would stay out of
    // sight.
    resumeNext([&] { setWindowState(platform::forms::WindowState::Normal); });
    resumeNext([&] { setFocus(); });
    resumeNext([&] { host_.tripleBeep(); });
  }
  resumeNext([&] { host_.setFlagErrore(false); });
}

// Returns 1 only when the window was found and put on top. A 0 can mean a zero or unknown handle
// as well as a successful clearing, so the result does not tell these apart.
int IMPOSTAPRIMOPIANO(platform::forms::Desktop& desktop, platform::forms::WindowHandle window,
                      bool flag) {
  platform::forms::Form* form = window == 0 ? nullptr : desktop.formByHandle(window);
  if (!form) return 0;
  form->setTopmost(flag);
  return flag ? 1 : 0;
}

// Goes by way of the window's handle, so a form whose handle is 0 gets 0 back and is left
// unchanged.
int IMPOSTAPRIMOPIANO(platform::forms::Form& window, bool flag) {
  return IMPOSTAPRIMOPIANO(window.desktop(), window.hwnd(), flag);
}

}  // namespace kevarun
