/*
 * Runs the settings window: it shows the configuration record in boxes, lets the operator change
 * them and carries a save back to the record and the INI file. Opening relabels the controls in
 * the active language, reads the file into the record and then fills the controls from it. Saving
 * goes the other way: the boxes are checked, copied into the record, written to the file if it is
 * there, and read back before the window closes. In between, click handlers show and hide the
 * frames that serve as pages and sub-groups, and keep dependent boxes in step. The record and the
 * open-window flag belong to the shared settings state, so copying the boxes changes the running
 * program's settings even before the file is written.
 */
#include "kevarun/settings/settings_window.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/settings/config_ini.h"
#include "kevarun/settings/lan_address.h"
#include "platform/forms/desktop.h"
#include "platform/forms/forms_error.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

using platform::forms::CheckBox;
using platform::forms::ComboBox;
using platform::forms::Control;
using platform::forms::Frame;
using platform::forms::TextBox;
using P = ParametriConfigurazione;

constexpr int kWidth = 7350;
constexpr int kHeight = 7620;
constexpr platform::forms::Color kGrey = platform::forms::rgb(192, 192, 192);
constexpr platform::forms::Color kRed = platform::forms::rgb(255, 0, 0);

/// Boxes that hold at most three characters.
constexpr int kShortBox = 3;
/// Where a page or a connection frame is shown.
constexpr int kPageLeft = 0;
constexpr int kPageTop = 10;
constexpr int kConnectionLeft = 2760;
constexpr int kConnectionTop = 120;

constexpr int kLanguageRomanian = 5;
constexpr int kMinComPort = 1;
// The two bounds serve both the list that design offers and the check before a save, so the two
// cannot drift apart.
constexpr int kMaxComPort = 9;
// The ComPort value that stands for a LAN link. It lies outside the serial range 1 to 9 and the
// USB range 10 to 12, so the one field tells the three kinds apart.
constexpr std::int16_t kLanChannel = 20;
// Pause between writing the INI and reading it back, in milliseconds.
constexpr int kAfterWriteMs = 300;

// The leading digit is data: Combo4_Click looks for "1 -" or "3 -", and a save takes the number in
// front as TipoFileKEVA. A new wording must keep it.
const char* const kFormatText = "1 - KEVA non formattato";
const char* const kFormatXml = "3 - XML Keva Manager";

// The chosen entry is stored word for word as PortSettings, so these strings are values as well as
// labels.
const char* const kPortSettings[] = {"4800,N,8,1", "9600,N,8,1", "19200,N,8,1",
                                     "4800,N,8,2", "9600,N,8,2", "19200,N,8,2"};

// Product ids of the registers' USB interface, each with the model that uses
// it; only the first four characters are stored.
const char* const kUsbProductIds[] = {"0A1F",
                                      "0A20    KV-110",
                                      "0A21    KV-120",
                                      "0A22    KV-130",
                                      "0A23    KV-140 PLUS",
                                      "0A24    KV-150 PLUS",
                                      "0A25    KV-200",
                                      "0A26    KV-210F",
                                      "0A27    KV-220F",
                                      "0A28    KV-300C",
                                      "0A29    KV-310",
                                      "0A2A    KV-320",
                                      "0A2B    KV-400",
                                      "0B10    KV-500",
                                      "0B11    KV-510",
                                      "0B12    KV-520",
                                      "0B13    KV-530",
                                      "0C01    KV-900"};

const char* const kFolderLetters[] = {"R", "S", "T", "U", "V", "Z"};
// Kept as text because DelayCopyFolder is stored as decimal text and selectEntry compares strings.
const char* const kCopyDelays[] = {"300", "350",  "400",  "450", "500",
                                   "700", "1000", "1250", "1500"};

// Exists in Italian only, which is why load hides its box when the language is Romanian.
const char* const kKeyRotationNote =
    "NOTA : nel caso di invio del comando di rotazione \r\n"
    "chiave (da stato COM a REG) , il POLLING non verra' \r\n"
    "disabilitato. I file verranno processati e quindi\r\n"
    "cancellati fino all'invio del comando di rotazione \r\n"
    "chiave (da REG a COM) o al ripristino manuale \r\n"
    "delle condizioni di collegamento.";

const char* const kShareNote =
    "                   NOTA\r\n"
    "La condivisione della cartella esterna (in cui \r\n"
    "verranno cercati i file con le informazioni \r\n"
    "dello scontrino da stampare) ed i relativi \r\n"
    "permessi in lettura e cancellazione sono a \r\n"
    "carico dell'amministratore del sistema.";

void place(Control& control, const std::string& caption, int left, int top, int width,
           int height = 255) {
  control.setCaption(caption);
  control.move(left, top, width, height);
}

// For rules the operator may see but not change. copyIntoSettings does not read the boxes set this
// way, so the tick is information only.
void shownOnly(CheckBox& box, int value) {
  box.setValue(value);
  box.setEnabled(false);
}

// Sets both colours in either case, so a call with false fully undoes an earlier call with true.
void markBox(Control& box, bool failed) {
  box.setBackColor(failed ? SettingsWindow::kErrorBack : SettingsWindow::kNormalBack);
  box.setForeColor(failed ? SettingsWindow::kErrorFore : SettingsWindow::kNormalFore);
}

/// A switch of the record as its box shows it: a box knows only on and off,
/// and the program takes a switch as on when it is 1.
int boxValue(std::int16_t field) {
  // A stored 2 shows as off, and the next save then writes 0 in its place.
  return field == 1 ? CheckBox::kChecked : CheckBox::kUnchecked;
}

/// Selects the entry equal to `text` in a drop-down list; a stored value
/// the list does not offer is added to it, so that a save keeps it.
void selectEntry(ComboBox& list, const std::string& text) {
  // No text means no selection, and so an empty text again at a save; without this an empty entry
  // would be added to the list.
  if (text.empty()) {
    list.setListIndex(-1);
    return;
  }
  for (int i = 0; i < list.listCount(); ++i) {
    // Case is ignored, so a stored "s" selects the entry "S", and a save then stores the list's
    // spelling.
    if (ucase(list.list(i)) == ucase(text)) {
      list.setListIndex(i);
      return;
    }
  }
  list.addItem(text);
  // Takes the index the list reports for the entry just added, so this does not depend on where
  // the list puts it.
  list.setListIndex(list.newIndex());
}

}  // namespace

SettingsWindow::SettingsWindow(platform::forms::Desktop& desktop, SettingsWindowParts parts)
    : Form(desktop, "Configurazione"), p_(std::move(parts)) {
  // The indexed controls must exist first: both placeControls and bindEvents reach for members
  // such as Option3(0) and Text15(0).
  addArrays();
  placeControls();
  bindEvents();
}

void SettingsWindow::addArrays() {
  for (int i = 0; i <= 2; ++i) add<OptionButton>("Option3", i);
  for (int i = 0; i <= 3; ++i) add<TextBox>("Text15", i);
  for (int i = 0; i <= 1; ++i) add<OptionButton>("Option1", i);
  for (int i = 0; i <= 1; ++i) add<OptionButton>("Option2", i);
  for (int i = 0; i <= 2; ++i) add<Label>("Label18", i);
  for (int i = 0; i <= 1; ++i) add<Label>("Label19", i);
}

// Which control sits in which frame; kept across loads.
void SettingsWindow::placeControls() {
  // Takes the controls by pointer, because the list mixes labels, boxes, buttons and frames.
  // Frames may themselves go into frames, as Frame19 goes into Frame1, so hiding the outer one
  // covers the whole group.
  auto into = [](Control& frame, std::initializer_list<Control*> controls) {
    for (Control* c : controls) c->setContainer(&frame);
  };
  into(Frame1, {&Option3(0), &Option3(1), &Option3(2), &Frame19, &Frame20, &Frame21});
  into(Frame19, {&Label1, &Combo1, &Label2, &Combo2});
  into(Frame20, {&Label3, &Combo3, &Command7});
  into(Frame21, {&Label22, &Text14, &Label23, &Text15(0), &Text15(1), &Text15(2), &Text15(3)});
  into(Frame3, {&Label6, &Label11, &Text2, &Label7, &Label12, &Text3, &Label8, &Text4, &Label9,
                &Text5, &Label10, &Combo4});
  into(Frame13, {&Check2, &Check30, &Check3, &Check8, &Check12, &Label4, &Label5, &Text1, &Check29,
                 &Check48, &Check49, &Frame4, &Command10});
  into(Frame4, {&Check4, &Option1(0), &Option1(1)});
  into(Frame5, {&Check5, &Check6, &Check7, &Check9, &Check10, &Check11, &Text6, &Command4});
  into(Frame6, {&Check13, &Frame7, &Command6});
  into(Frame7,
       {&Check14, &Check15, &Check28, &Check16, &Frame8, &Check20, &Frame9, &Check31, &Frame10});
  into(Frame8, {&Check17, &Check18, &Check24, &Check25, &Check19});
  into(Frame9, {&Check21, &Check22, &Check26, &Check27, &Check23});
  into(Frame10, {&Option2(1), &Option2(0)});
  into(Frame17, {&Label20, &Check42, &Frame18, &Frame22, &Command18});
  into(Frame18,
       {&Label18(0), &Label19(0), &Label18(1), &Label19(1), &Label18(2), &Text13, &Check43});
  into(Frame22, {&Check44, &Check45, &Check46, &Check47});
  into(Frame23, {&Frame24, &Command19});
  into(Frame24, {&Check50, &Label25, &Combo8, &Check51, &Check52, &Label24, &Combo7, &Text16});
}

void SettingsWindow::bindEvents() {
  onLoad = [this] { load(); };
  // However the window goes, a save of the settings writes the language again.
  onUnload = [this](int&) { p_.settings.FlagConfigurazioneAperta = false; };
  Command1.onClick = [this] { Command1_Click(); };
  Command2.onClick = [this] { Command2_Click(); };
  for (int i = 0; i <= 2; ++i) Option3(i).onClick = [this, i] { Option3_Click(i); };
  Combo4.onClick = [this] { Combo4_Click(); };
  // The window behind this button is optional: without a callback the click does nothing.
  Command7.onClick = [this] {
    if (p_.showUsbPortWindow) p_.showUsbPortWindow();
  };

  // The three-character boxes: typing stops at three, and a longer text
  // put into them is cut; a click gives back the normal colours.
  std::vector<TextBox*> shortBoxes{&Text4, &Text5};
  for (int i = 0; i <= 3; ++i) shortBoxes.push_back(&Text15(i));
  for (TextBox* box : shortBoxes) {
    // Captures the pointer by value, since the vector ends with this method while the control
    // stays with the window. If the cut text raises the event again, the second run finds three
    // characters and leaves it alone: "html" becomes "htm" and stops there.
    box->onChange = [box] {
      if (box->text().size() > kShortBox) box->setText(box->text().substr(0, kShortBox));
    };
    box->onClick = [box] { markBox(*box, false); };
  }

  Command11.onClick = [this] { showPage(Frame13, {&Frame5, &Frame6, &Frame17}); };
  Command3.onClick = [this] { showPage(Frame5, {&Frame6}); };
  Command5.onClick = [this] { showPage(Frame6, {&Frame5}); };
  Command16.onClick = [this] { showPage(Frame17, {&Frame5, &Frame6, &Frame13}); };
  // Hides no other page first, unlike the four buttons above.
  Command15.onClick = [this] { showPage(Frame23, {}); };
  const std::pair<CommandButton*, Frame*> pageExits[] = {{&Command10, &Frame13},
                                                         {&Command4, &Frame5},
                                                         {&Command6, &Frame6},
                                                         {&Command18, &Frame17},
                                                         {&Command19, &Frame23}};
  for (const auto& [button, page] : pageExits) {
    // The init capture copies the pointer out of the local array, which is gone by the time the
    // button is clicked.
    button->onClick = [page = page] { page->setVisible(false); };
  }

  const std::pair<CheckBox*, Frame*> subFrames[] = {
      {&Check13, &Frame7}, {&Check16, &Frame8}, {&Check20, &Frame9}, {&Check31, &Frame10}};
  for (const auto& [box, frame] : subFrames) {
    // Visibility follows the tick, so a rule's details are reachable only while the rule is on.
    // The pointers are copied for the same reason as for the page buttons.
    box->onClick = [box = box, frame = frame] { frame->setVisible(box->isChecked()); };
  }
  Check42.onClick = [this] {
    Frame18.setVisible(Check42.isChecked());
    Frame22.setVisible(Check42.isChecked());
    // Switching the channel off also clears this box, so a save cannot keep the file result notice
    // on for a closed channel.
    if (!Check42.isChecked()) Check44.setValue(CheckBox::kUnchecked);
  };
}

// Sets the layout, the list entries and the default values the window starts from. Defaults such
// as port "1" count even after the record is shown, because showSettings does not fill each box
// for each connection type. Positions inside a frame are measured from that frame.
void SettingsWindow::design() {
  setCaption("  Ambiente di configurazione");
  move(0, 0, kWidth, kHeight);
  setBackColor(kGrey);

  // Connection type and the three connection frames.
  place(Frame1, "", 0, 0, 7335, 1395);
  const char* types[] = {"RS232", "USB", "LAN"};
  // One step of 360 per option puts the three at 240, 600 and 960, inside the frame's height of
  // 1395.
  for (int i = 0; i <= 2; ++i) place(Option3(i), types[i], 120, 240 + i * 360, 1215);
  Option3(0).setValue(true);
  place(Frame19, "RS232", 2880, 120, 4335, 1155);
  place(Label1, "Porta seriale", 120, 300, 1455);
  Combo1.move(1680, 240, 975, 315);
  for (int port = kMinComPort; port <= kMaxComPort; ++port) Combo1.addItem(std::to_string(port));
  Combo1.setText("1");
  place(Label2, "Parametri", 120, 720, 1455);
  Combo2.move(1680, 660, 1935, 315);
  for (const char* settings : kPortSettings) Combo2.addItem(settings);
  Combo2.setText("9600,N,8,1");
  place(Frame20, "USB", 2760, 1380, 4335, 1155);
  place(Label3, "PID", 120, 300, 615);
  Combo3.move(840, 240, 2415, 315);
  for (const char* id : kUsbProductIds) Combo3.addItem(id);
  place(Command7, "Avanzate", 840, 660, 1575, 375);
  place(Frame21, "LAN", 2760, 1800, 4335, 1155);
  place(Label22, "Porta", 120, 300, 855);
  Text14.move(1080, 240, 975, 315);
  // Display only: the port comes from the file, and a save writes the same text back.
  Text14.setEnabled(false);
  place(Label23, "Address", 120, 720, 855);
  for (int i = 0; i <= 3; ++i) {
    // The boxes start at 1080, 1800, 2520 and 3240. The last one ends at 3855, within the frame's
    // width of 4335.
    Text15(i).move(1080 + i * 720, 660, 615, 315);
    Text15(i).setMaxLength(kShortBox);
    markBox(Text15(i), false);
  }

  // Folders and command format.
  place(Frame3, "", 0, 1440, 7335, 1935);
  place(Label6, "Cartella file di INPUT  condivisa come", 120, 240, 3735);
  place(Label11, "", 3960, 240, 3135);
  Text2.move(120, 480, 7095, 285);
  Text2.setEnabled(false);
  place(Label7, "Cartella file di OUTPUT condivisa come", 120, 840, 3735);
  place(Label12, "", 3960, 840, 3135);
  Text3.move(120, 1080, 7095, 285);
  Text3.setEnabled(false);
  place(Label8, "Estensione file di INPUT", 120, 1500, 2295);
  Text4.move(2400, 1440, 615, 285);
  place(Label9, "di OUTPUT", 3120, 1500, 1095);
  Text5.move(4200, 1440, 615, 285);
  markBox(Combo1, false);
  for (TextBox* box : {&Text4, &Text5}) {
    markBox(*box, false);
    box->setText("Txt");
    box->setMaxLength(kShortBox);
    box->setHint("  Inserire un estensione di tre caratteri  ");
  }
  place(Label10, "Formato comandi", 4920, 1260, 2295);
  Combo4.move(4920, 1500, 2295, 315);
  Combo4.setStyle(ComboBox::kDropdownList);
  Combo4.addItem(kFormatText);
  Combo4.addItem(kFormatXml);
  // Stays locked until load enables it.
  Combo4.setEnabled(false);

  // Page buttons and the two bottom buttons.
  place(Command11, "Visualizza e personalizza le varie ABILITAZIONI", 0, 3480, 3615, 975);
  place(Command5, "Visualizza e personalizza le REGOLE per il RECOVERY anomalie in automatico",
        3720, 3480, 3615, 975);
  place(Command3, "Visualizza e personalizza le REGOLE gestione files", 0, 4560, 3615, 975);
  place(Command16, "Visualizza e personalizza le REGOLE per il CANALE DIRETTO", 3720, 4560, 3615,
        975);
  place(Command15, "Visualizza e personalizza le REGOLE per cartella di INPUT files ESTERNA", 3720,
        5640, 3615, 975);
  place(Command1, "Uscita", 0, 6840, 3615, 735);
  place(Command2, "Salva", 3720, 6840, 3615, 735);

  // The pages: as large as the window, hidden until their button.
  for (Frame* page : {&Frame13, &Frame5, &Frame6, &Frame17, &Frame23}) {
    // Parked one window width to the right as well as hidden; showPage brings a page to the left
    // edge when it is wanted.
    page->move(kWidth, 0, kWidth, kHeight);
    page->setVisible(false);
  }

  Frame13.setCaption("Abilitazioni varie");
  place(Check2, "Collega ECR all'avvio", 240, 360, 6855);
  place(Check30, "Abilitazione 3 retray su connessione", 240, 720, 6855);
  place(Check3, "Run minimized", 240, 1080, 6855);
  place(Check8, "Monitorizza", 240, 1440, 6855);
  place(Check12, "Applicazione in primo piano se ci sono errori", 240, 1800, 6855);
  place(Label4, "Frequenza ricerca", 240, 2220, 2655);
  place(Label5, "file in input (in millisecondi)", 240, 2460, 2655);
  Text1.move(3000, 2280, 1095, 315);
  Text1.setText("1000");
  Text1.setHint("  Inserire un valore NON inferiore ai 500 ms.  ");
  place(Check29, "Gestione tasto Apertura Cassetto su ECR", 240, 2880, 6855);
  Check29.setHint(
      "  A seguito pressione tasto Apertura cassetto su ECR , viene forzata l'apertura.   ");
  place(Check48, "Abilitazione retray su perdita connessione USB", 240, 3240, 6855);
  place(Check49,
        "Identificativo Scontrino completo nel file di Output (se RT) o solo numero progressivo "
        "scontrino se opzione non abilitata",
        240, 3600, 6855, 495);
  place(Frame4, "Log su file", 240, 4200, 6855, 1215);
  place(Check4, "Abilitazione ", 120, 300, 2415);
  place(Option1(0), "Completo", 2760, 300, 3855);
  place(Option1(1), "Solo esito processo FILE(s)", 2760, 660, 3855);
  Option1(0).setValue(true);
  // Locked while the other option is preset. Neither option is stored: only the tick of Check4
  // reaches the record.
  Option1(1).setEnabled(false);
  place(Command10, "Uscita", 0, 6840, 3615, 735);

  Frame5.setCaption("Regole");
  place(Check5, "Processare sempre un file in INPUT", 240, 360, 6855);
  shownOnly(Check5, CheckBox::kChecked);
  place(Check6,
        "Terminare il processo di un file in INPUT(stampa scontrino) anche con errori su CMD "
        "intermedi",
        240, 720, 6855, 495);
  shownOnly(Check6, CheckBox::kUnchecked);
  place(Check7,
        "Terminare il processo di un file in INPUT(gestione dati) anche con errori su CMD "
        "intermedi",
        240, 1320, 6855, 495);
  shownOnly(Check7, CheckBox::kChecked);
  place(Check9, "Cancellare i file(s) nelle cartelle di INPUT e di OUTPUT all'avvio del programma.",
        240, 1920, 6855, 495);
  place(Check10,
        "Non cancellare un file in INPUT se non e' stato processato (mancanza di condizioni per "
        "la stampa ) e disabilitare il POLLING sulla cartella di INPUT",
        240, 2520, 6855, 735);
  place(Check11,
        "Riabilitare il POLLING in automatico una volta ripristinate le condizioni per la stampa",
        240, 3360, 6855, 495);
  Text6.move(240, 4080, 6855, 1575);
  Text6.setMultiLine(true);
  Text6.setText(kKeyRotationNote);
  Text6.setEnabled(false);
  place(Command4, "Uscita", 0, 6840, 3615, 735);

  Frame6.setCaption("Recovery");
  place(Check13, "Abilitazione procedura in automatico", 240, 360, 6855);
  place(Frame7, "da applicarsi a :", 240, 720, 6855, 5895);
  Frame7.setVisible(false);
  place(Check14, "Gestione di FINE CARTA", 120, 300, 6495);
  place(Check15, "Gestione di COPERCHIO APERTO  (carta o DGFE)", 120, 600, 6495);
  place(Check28, "Gestione di CARTUCCIA ASSENTE", 120, 900, 6495);
  for (CheckBox* box : {&Check14, &Check15, &Check28}) shownOnly(*box, CheckBox::kChecked);
  place(Check16, "Gestione di scontrino a seguito di Fine Carta e/o COPERCHIO APERTO", 120, 1260,
        6495);
  place(Frame8, "Regole su scontrino in base allo stato", 360, 1560, 6255, 1155);
  place(Frame9, "Regole su stato fiscale all'avvio", 360, 3120, 6255, 1155);
  for (Frame* frame : {&Frame8, &Frame9}) frame->setVisible(false);
  const struct {
    CheckBox& voidBox;
    CheckBox& closeReceipt;
    CheckBox& closeNonFiscal;
    CheckBox& closeAppendix;
    CheckBox& z10;
  } documentRules[] = {{Check17, Check18, Check24, Check25, Check19},
                       {Check21, Check22, Check26, Check27, Check23}};
  // Both groups sit in frames of the same size and share one layout, so a single set of
  // coordinates serves them. The four boxes handled here are ticked and locked.
  for (const auto& rules : documentRules) {
    place(rules.voidBox, "Annullo", 120, 300, 1455);
    place(rules.closeReceipt, "Chiusura scontrino", 1680, 300, 2055);
    place(rules.closeNonFiscal, "Chiusura scontrino non fiscale", 120, 660, 3135);
    place(rules.closeAppendix, "Chiusura appendice", 3360, 660, 2055);
    for (CheckBox* box :
         {&rules.voidBox, &rules.closeReceipt, &rules.closeNonFiscal, &rules.closeAppendix}) {
      shownOnly(*box, CheckBox::kChecked);
    }
  }
  // Unlike the other boxes in these two groups, this one and Check23 stay open to the operator and
  // are stored, as Regola_09 and Regola_11.
  place(Check19, "Chiusura  Z10", 3960, 300, 1815);
  place(Check23, "Chiusura Z10", 3960, 300, 1815);
  place(Check20,
        "Gestione di stato fiscale ECR diverso da MONITOR (FIS=41) all'invio di un nuovo file", 120,
        2760, 6495, 315);
  place(Check31, "Gestione overflow dati su Fattura Ordinaria", 120, 4380, 6495);
  place(Frame10, "Regole overflow dati", 360, 4680, 6255, 735);
  Frame10.setVisible(false);
  place(Option2(1), "Annullo", 120, 300, 1815);
  place(Option2(0), "Pagamento", 2160, 300, 1815);
  Option2(1).setValue(true);
  // With this option locked and the other one hidden, the operator cannot change the choice. A
  // save therefore returns what showSettings selected from the record.
  Option2(1).setEnabled(false);
  Option2(0).setVisible(false);
  place(Command6, "Uscita", 0, 6840, 3615, 735);

  Frame17.setCaption("Canale diretto (via socket)");
  place(Label20,
        " Si consiglia di leggere l'help per l'utilizzo e per  la lista dei comandi attualmente "
        "supportati.",
        240, 360, 6855, 495);
  Label20.setForeColor(kRed);
  place(Check42, "Abilitazione", 240, 960, 6855);
  place(Frame18, "", 240, 1320, 6855, 1815);
  Frame18.setVisible(false);
  const char* listenerCaptions[] = {"Nome Computer", "IP Address", "Local Port"};
  for (int i = 0; i <= 2; ++i) place(Label18(i), listenerCaptions[i], 120, 240 + i * 360, 1815);
  for (int i = 0; i <= 1; ++i) place(Label19(i), "", 2040, 240 + i * 360, 4575);
  Text13.move(2040, 960, 1095, 315);
  Text13.setText("1100");
  place(Check43,
        "Richiesta risposta di conferma ricezione comando ( verra' inviata la stringa RECV )", 120,
        1380, 6615, 375);
  place(Frame22, "Invio informazioni (modo asincrono)", 240, 3240, 6855, 1695);
  Frame22.setVisible(false);
  place(Check44, "Esito processo file", 120, 300, 6615);
  place(Check45, "Variazione chiave o connessione", 120, 660, 6615);
  place(Check46, "Fine carta (durante stampa scontrino)", 120, 1020, 6615);
  place(Check47, "Coperchio aperto (durante stampa scontrino)", 120, 1380, 6615);
  // Hidden but still in use: showSettings fills these three from the record and a save copies them
  // back.
  for (CheckBox* box : {&Check45, &Check46, &Check47}) box->setVisible(false);
  place(Command18, "Uscita", 0, 6840, 3615, 735);

  place(Frame24, "Connessione cartella esterna con file(s) scontrino/i", 240, 240, 6855, 6375);
  place(Check50, "Abilitazione ricerca in cartella condivisa", 120, 360, 6615);
  place(Label25, "Selezionare lettera usata per la mappatura", 120, 780, 4215);
  Combo8.move(4440, 720, 975, 315);
  place(Check51, "Prelievo file(s) dalla cartella INPUT esterna                        (\\IN)", 120,
        1200, 6615);
  shownOnly(Check51, CheckBox::kChecked);
  place(Check52, "Deposito esito processo files nella cartella OUTPUT esterna        (\\OUT)", 120,
        1560, 6615);
  place(Label24, "Temporizzazione attesa COPY", 120, 1980, 4215);
  Combo7.move(4440, 1920, 975, 315);
  // These two lists take no typed text, so a stored value can be shown only if it is an entry.
  // That is why they are filled through selectEntry.
  for (ComboBox* list : {&Combo8, &Combo7}) list->setStyle(ComboBox::kDropdownList);
  for (const char* letter : kFolderLetters) Combo8.addItem(letter);
  for (const char* delay : kCopyDelays) Combo7.addItem(delay);
  Text16.move(120, 2520, 6615, 1575);
  Text16.setMultiLine(true);
  Text16.setText(kShareNote);
  Text16.setEnabled(false);
  place(Command19, "Uscita", 0, 6840, 3615, 735);
}

// Replaces the captions given by design with the texts of the loaded language. Controls that are
// not in the list, such as Command15 or Frame24, keep their design caption. If an error stops the
// run midway, the captions already set stay, the rest keep their former wording, and one line is
// traced.
void SettingsWindow::MultiLingua() {
  trapErrorsWith(
      [&] {
        const ElencoMessaggi& m = p_.messages;
        setCaption(m.msg(48));
        // One text may serve several controls: 60 labels exit buttons, 55 both Check4 and Check42,
        // and 100 the three void choices. Changing such a text in a language file changes each of
        // them.
        const std::pair<Control*, int> captions[] = {
            {&Label1, 126},     {&Label2, 127},    {&Command7, 125},  {&Label22, 123},
            {&Label6, 132},     {&Label7, 131},    {&Label8, 130},    {&Label9, 129},
            {&Label10, 128},    {&Command11, 120}, {&Command5, 117},  {&Command3, 118},
            {&Command16, 122},  {&Command1, 60},   {&Command2, 119},  {&Frame13, 74},
            {&Check2, 82},      {&Check30, 77},    {&Check3, 81},     {&Check8, 80},
            {&Check12, 79},     {&Label4, 87},     {&Label5, 86},     {&Check29, 78},
            {&Check48, 76},     {&Check49, 75},    {&Frame4, 83},     {&Check4, 55},
            {&Option1(0), 85},  {&Option1(1), 84}, {&Command10, 60},  {&Frame5, 111},
            {&Check5, 116},     {&Check6, 115},    {&Check7, 114},    {&Check9, 113},
            {&Check11, 112},    {&Command4, 60},   {&Frame6, 96},     {&Check13, 110},
            {&Frame7, 98},      {&Check14, 109},   {&Check15, 108},   {&Check28, 103},
            {&Check16, 107},    {&Frame8, 106},    {&Check17, 100},   {&Check18, 91},
            {&Check24, 93},     {&Check25, 94},    {&Check19, 92},    {&Check20, 105},
            {&Frame9, 104},     {&Check21, 100},   {&Check22, 91},    {&Check26, 93},
            {&Check27, 94},     {&Check23, 92},    {&Check31, 102},   {&Frame10, 99},
            {&Option2(1), 100}, {&Command6, 60},   {&Frame17, 49},    {&Label20, 61},
            {&Check42, 55},     {&Label18(0), 59}, {&Label18(1), 58}, {&Label18(2), 57},
            {&Check43, 56},     {&Frame22, 50},    {&Check44, 54},    {&Check45, 53},
            {&Check46, 52},     {&Check47, 51},    {&Command18, 60}};
        for (const auto& [control, n] : captions) control->setCaption(m.msg(n));
        const std::pair<Control*, int> hints[] = {
            {&Text4, 254}, {&Text5, 254}, {&Text1, 253}, {&Check29, 252}};
        for (const auto& [control, n] : hints) control->setHint(m.msg(n));
        const char* types[] = {"RS232", "USB", "LAN"};
        for (int i = 0; i <= 2; ++i) Option3(i).setCaption(types[i]);
      },
      [&](const VbError& e) {
        p_.traceFileOnly(multiLinguaErrorLine(p_.messages, e.number(), "Configurazione"));
      });
}

// ---- Opening ----

void SettingsWindow::load() {
  SettingsState& s = p_.settings;
  MultiLingua();
  // The note in this box has no translation.
  Text6.setVisible(s.CodiceLingua != kLanguageRomanian);
  // From here until the window closes or a save starts, a save made elsewhere leaves the language
  // out of the file.
  s.FlagConfigurazioneAperta = true;
  Combo4.setEnabled(true);
  // The listener's names may be unknown to the host; the labels stay empty.
  resumeNext([&] {
    if (p_.localHostName) Label19(0).setCaption(p_.localHostName());
  });
  resumeNext([&] {
    if (p_.localIp) Label19(1).setCaption(p_.localIp());
  });
  Label11.setCaption(p_.names.inputShare);
  Label12.setCaption(p_.names.outputShare);
  // Read before showing, so the boxes start from the file and not from what memory held.
  readSettings();
  trapErrors(p_.traceFileOnly, ErrorTail::handler("Form_Load (Configurazione)"),
             [&] { showSettings(); });
}

void SettingsWindow::showSettings() {
  SettingsState& s = p_.settings;
  P& p = s.parameters;

  // The drive letter goes through selectEntry, so a letter outside the offered six, for example
  // "W", is added and survives a save.
  selectEntry(Combo8, p.LetteraFolder);
  Check50.setValue(boxValue(p.AbilitazioneFolder));
  selectEntry(Combo7, p.DelayCopyFolder);
  Check52.setValue(boxValue(p.AbilitazioneOutput));
  Text14.setText(p.LanPort);
  // Unlike the two fixed lists this box takes free text, so the bare four digits can be shown
  // although the entries also carry a model name.
  Combo3.setText(p.PID);

  // Spreads the dotted address over the four boxes; copyIntoSettings joins them with dots again.
  DIVIDILANADD(p.LanAdd, array<TextBox>("Text15"), p_.traceFileOnly);

  // USB channels are 10 to 12, which is the base 10 plus a UsbPort of 0, 1 or 2.
  if (p.ComPort >= kUsbChannelBase && p.ComPort <= kUsbChannelBase + 2) {
    Option3(1).setValue(true);
    // The serial port box is checked at each save, whichever link is chosen. Showing a channel
    // number such as 11 here would fail the range 1 to 9 and block the save.
    Combo1.setText("1");
    Combo2.setText(p.PortSettings);
  } else if (p.ComPort == kLanChannel) {
    // Leaves the serial boxes at their design defaults, so the port check still finds a valid "1".
    Option3(2).setValue(true);
  } else {
    Option3(0).setValue(true);
    // Also reached by values that belong to no known link. A stored 0 shows as "0", and the port
    // check then refuses a save until a port from 1 to 9 is chosen.
    Combo1.setText(std::to_string(p.ComPort));
    Combo2.setText(p.PortSettings);
  }

  Text2.setText(p_.programFolder + p_.names.inputFolder);
  Text3.setText(p_.programFolder + p_.names.outputFolder);

  // Check30 shows Regola_13 itself and not rule13Active(). Retries forced on for this run
  // therefore do not appear as a tick, and a save cannot turn them into a setting.
  const std::pair<CheckBox*, std::int16_t> switches[] = {
      {&Check2, p.AutoStart},   {&Check30, p.Regola_13},  {&Check3, p.RunMinimize},
      {&Check8, p.Monitorizza}, {&Check12, p.PrimoPiano}, {&Check29, p.Regola_12},
      {&Check48, p.Regola_19},  {&Check49, p.Regola_20},  {&Check4, p.Trace},
      {&Check9, p.Regola_04},   {&Check10, p.Regola_05},  {&Check11, p.Regola_06},
      {&Check13, p.Regola_07},  {&Check16, p.Regola_08},  {&Check19, p.Regola_09},
      {&Check20, p.Regola_10},  {&Check23, p.Regola_11},  {&Check31, p.Regola_14}};
  for (const auto& [box, field] : switches) box->setValue(boxValue(field));
  // Anything but 0 selects option 1, so a stored 2 comes back from a save as 1.
  Option2(p.Regola_15 != 0 ? 1 : 0).setValue(true);
  Text1.setText(std::to_string(p.FreqTimer));

  if (p.TipoFileKEVA == 3) {
    Combo4.setListIndex(1);
    Text5.setEnabled(false);
  } else {
    Combo4.setListIndex(0);
    Text5.setEnabled(true);
    // Any value but 3 is treated as the text format, and the record is corrected at once so that
    // it agrees with the list.
    p.TipoFileKEVA = 1;
  }

  // Has to follow the choice of format: Combo4_Click puts its own extension into Text4 and would
  // replace the stored one if selecting the entry runs it.
  Text4.setText(p.EstensioneIN);
  Text5.setText(p.EstensioneOUT);

  Check42.setValue(boxValue(p.STCP_Abilitazione));
  Check43.setValue(boxValue(p.STCP_Risposta));
  Text13.setText(p.STCP_Porta);
  // Comes after Check42, whose handler clears Check44 when the channel is off. In this order the
  // stored value is what the box ends up showing.
  const std::pair<CheckBox*, std::int16_t> notices[] = {{&Check44, p.STCP_Processo},
                                                        {&Check45, p.STCP_Chiave},
                                                        {&Check46, p.STCP_Carta},
                                                        {&Check47, p.STCP_Cover}};
  for (const auto& [box, field] : notices) box->setValue(boxValue(field));
}

// ---- Events ----

void SettingsWindow::Option3_Click(int index) {
  Frame* frames[] = {&Frame19, &Frame20, &Frame21};
  for (int i = 0; i <= 2; ++i) {
    if (i == index) {
      // The three frames are designed at different places; the chosen one is moved to a common
      // spot beside the options.
      frames[i]->move(kConnectionLeft, kConnectionTop);
      frames[i]->setVisible(true);
    } else {
      frames[i]->setVisible(false);
    }
  }
  // The button is withheld in Romanian. Its visibility is settled here because this runs when USB
  // is picked.
  if (index == 1) Command7.setVisible(p_.settings.CodiceLingua != kLanguageRomanian);
}

void SettingsWindow::Combo4_Click() {
  // Tests the number in front of the entry. For XML the output extension is locked but keeps its
  // text, and it must still have three characters to pass a save.
  if (instr(Combo4.text(), "3 -") > 0) {
    Text4.setText("Xml");
    Text5.setEnabled(false);
  } else if (instr(Combo4.text(), "1 -") > 0) {
    Text4.setText("txt");
    Text5.setEnabled(true);
  }
}

// The other pages are hidden first because pages are as large as the window and would otherwise
// cover one another.
void SettingsWindow::showPage(Frame& page, std::initializer_list<Frame*> hideFirst) {
  for (Frame* other : hideFirst) other->setVisible(false);
  page.move(kPageLeft, kPageTop);
  page.setVisible(true);
}

// Leaves without saving: edits stay in the controls, since only Command2_Click copies them into
// the record.
void SettingsWindow::Command1_Click() {
  p_.settings.FlagConfigurazioneAperta = false;
  unload();
}

void SettingsWindow::Command2_Click() {
  // Stays false when a check fails or an error ends the block early, so the window remains open
  // for a correction.
  bool done = false;
  trapErrors(p_.traceFileOnly, ErrorTail::routine("COMMAND2_Click"), [&] {
    P& p = p_.settings.parameters;
    // Must come before the write: while the flag is set, a save leaves the language out of the
    // file.
    p_.settings.FlagConfigurazioneAperta = false;
    // The external folders go into memory before the checks, and stay there
    // when a check fails.
    p.LetteraFolder = Combo8.text();
    p.AbilitazioneFolder = static_cast<std::int16_t>(Check50.value());
    p.DelayCopyFolder = Combo7.text();
    p.AbilitazioneOutput = static_cast<std::int16_t>(Check52.value());
    if (!checksPass()) return;
    copyIntoSettings();
    writeAndReadBack();
    done = true;
  });
  if (done) unload();
}

// Runs through each check even after one has failed, so a single attempt marks all the wrong
// boxes. A box that passes gets its normal colours back. Returns true when nothing failed.
bool SettingsWindow::checksPass() {
  bool failed = false;
  for (TextBox* extension : {&Text4, &Text5}) {
    const bool tooShort = extension->text().size() < kShortBox;
    markBox(*extension, tooShort);
    failed |= tooShort;
  }
  // Text that is not a number counts as 0 and so fails the lower bound. "9" passes, "10" does not.
  const double port = val(Combo1.text());
  const bool badPort = port < kMinComPort || port > kMaxComPort;
  markBox(Combo1, badPort);
  failed |= badPort;
  // The compound assignment evaluates the call even if an earlier check failed; a short-circuit
  // would leave the address boxes unmarked. The address is checked for serial and USB links too.
  failed |= CHECKLANADD(array<TextBox>("Text15"), p_.traceFileOnly);
  return !failed;
}

// Copies the boxes into the record without further checks, so it relies on checksPass having
// succeeded. Fields with no control here, such as SettleTime or the client addresses, are left as
// they were.
void SettingsWindow::copyIntoSettings() {
  P& p = p_.settings.parameters;
  auto value = [](const CheckBox& box) { return static_cast<std::int16_t>(box.value()); };

  p.EstensioneIN = Text4.text();
  p.EstensioneOUT = Text5.text();
  // Keeps the product id and drops the model name: "0A20    KV-110" is stored as "0A20".
  p.PID = kevarun::left(trim(Combo3.text()), 4);
  p.LanPort = trim(Text14.text());
  std::string address;
  for (int i = 0; i <= 3; ++i) address += (i == 0 ? "" : ".") + trim(Text15(i).text());
  p.LanAdd = address;
  if (Option3(1).value()) {
    // UsbPort is not chosen in this window; the record's own value is used, so 2 gives channel 12.
    p.ComPort = static_cast<std::int16_t>(p.UsbPort + kUsbChannelBase);
  } else if (Option3(2).value()) {
    p.ComPort = kLanChannel;
  } else {
    p.ComPort = cint(val(Combo1.text()));
    // Written for a serial link only. When the window opened on a LAN link, Combo2 holds just the
    // design default, which must not replace the stored line settings.
    p.PortSettings = Combo2.text();
  }
  p.AutoStart = value(Check2);
  p.RunMinimize = value(Check3);
  p.Trace = value(Check4);
  p.Monitorizza = value(Check8);
  p.PrimoPiano = value(Check12);
  const std::pair<std::int16_t*, CheckBox*> rules[] = {
      {&p.Regola_04, &Check9},  {&p.Regola_05, &Check10}, {&p.Regola_06, &Check11},
      {&p.Regola_07, &Check13}, {&p.Regola_08, &Check16}, {&p.Regola_09, &Check19},
      {&p.Regola_10, &Check20}, {&p.Regola_11, &Check23}, {&p.Regola_12, &Check29},
      {&p.Regola_13, &Check30}, {&p.Regola_14, &Check31}};
  for (const auto& [field, box] : rules) *field = value(*box);
  // The reverse of showSettings: option 0 stores 0, and otherwise 1 is stored.
  p.Regola_15 = Option2(0).value() ? 0 : 1;
  p.Regola_19 = value(Check48);
  // Raises short periods to the minimum without telling the operator: "200" and text that is not a
  // number both become 500, while "1000" stays.
  p.FreqTimer = std::max(clng(val(Text1.text())), kMinFreqTimer);
  p.Regola_20 = value(Check49);
  // Takes the number at the start of the entry, so "3 - XML Keva Manager" gives 3.
  p.TipoFileKEVA = cint(val(Combo4.text()));
  p.STCP_Abilitazione = value(Check42);
  p.STCP_Risposta = value(Check43);
  p.STCP_Porta = Text13.text();
  p.STCP_Processo = value(Check44);
  p.STCP_Chiave = value(Check45);
  p.STCP_Carta = value(Check46);
  p.STCP_Cover = value(Check47);
}

void SettingsWindow::writeAndReadBack() {
  // The file is not created here. If it is absent, a framed notice is traced and the new values
  // stay in memory only; the caller then closes the window as after a normal save.
  if (!settingsIniThere()) {
    const std::string dashes = " " + std::string(60, '-');
    // Five trace lines: dashes, texts 320 and 321 joined, text 304, dashes and a single blank.
    for (const std::string& line : {dashes, p_.messages.msg(320) + p_.messages.msg(321),
                                    p_.messages.msg(304), dashes, std::string(" ")}) {
      p_.traceFileOnly(line);
    }
    return;
  }
  SCRIVIFILECONFIGURAZIONE(p_.profiles, settingsIni(), p_.settings, p_.traceFileOnly);
  desktop().loop().sleep(kAfterWriteMs);
  // Leaves the record as a fresh load gives it, including what a load sets by itself, such as the
  // three notice fields that are 0 afterwards.
  readSettings();
}

// The INI as the runtime's Dir() sees it: a hidden or system file, or a
// folder, is not there.
bool SettingsWindow::settingsIniThere() {
  std::optional<platform::winpath::FileInfo> info = p_.files.fileInfo(settingsIni());
  // The order matters: an empty result ends the test before its attributes are looked at.
  return info && !info->isDirectory() && !info->isHidden() && !info->isSystem();
}

// Used both on opening and after a save, so the record is filled by the same load in both cases.
void SettingsWindow::readSettings() {
  LEGGIINIFILE(p_.profiles, settingsIni(), p_.settings, p_.traceFileOnly, p_.Main);
}

}  // namespace kevarun
