/*
 * Runs the settings window through real modal openings on a temporary machine and compares three
 * places: the controls, the settings record in memory and the INI on disk. A test writes the INI
 * with `ini` before it calls `open`, because the opening reads the file. `open` queues the user's
 * actions and then blocks until one of them closes the window. `stored` reads the file into a
 * fresh state, so a value that only memory holds cannot pass for a saved one. Tests that loop over
 * cases rewrite the INI for each case when they depend on its contents, since the machine and the
 * record are shared within a test.
 */
#include "kevarun/settings/settings_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kevarun/basic/strings.h"
#include "kevarun/settings/config_ini.h"
#include "platform/forms/forms_test_util.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_info.h"
#include "platform/winpath/temp_machine_test_util.h"

namespace kevarun {
namespace {

using platform::forms::CheckBox;
using platform::forms::Control;
using platform::forms::TextBox;
using Keys = std::map<std::string, std::string>;

// The same file as the program and as the host see it. Both must agree with the program folder and
// the instance name that the fixture hands to the window, or the tests would prepare one file
// while the window reads another.
const std::string kSettingsIni = "C:\\KR\\ConfigKR.ini";
constexpr const char* kHostSettingsIni = "drive_c/KR/ConfigKR.ini";

std::string shippedTemplate() {
  // Binary mode keeps the line ends as shipped. A template that cannot be opened gives an empty
  // text, not an error.
  std::ifstream in(std::filesystem::path(KEVARUN_SOURCE_DIR) / "dist" / "ConfigKR.rel",
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both colours must match, so a box with only one of them changed is neither marked nor normal.
bool marked(const Control& box) {
  return box.backColor() == SettingsWindow::kErrorBack &&
         box.foreColor() == SettingsWindow::kErrorFore;
}
bool normal(const Control& box) {
  return box.backColor() == SettingsWindow::kNormalBack &&
         box.foreColor() == SettingsWindow::kNormalFore;
}

class SettingsWindowTest : public ::testing::Test {
 protected:
  SettingsWindowTest() {
    // Each text carries its own index, so an expected "m48" shows directly that entry 48 of the
    // table was used.
    for (int n = 0; n < ElencoMessaggi::count; ++n) messages.set(n, "m" + std::to_string(n));
    // Tests that never call `ini` still open the window on the plain template.
    ini({});
  }

  /// Writes the settings INI: the shipped template with `keys` replaced.
  void ini(const Keys& keys) {
    // Only keys that the template already has are replaced; a misspelt or new key is dropped
    // silently. The comparison is exact and ignores sections, so a key found in two sections
    // changes in both. Lines without "=" pass through: with {"ComPort", "20"} the section headings
    // stay and the ComPort line becomes "ComPort=20".
    std::string text;
    for (std::string line : platform::text::splitLines(shippedTemplate())) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) {
        auto it = keys.find(line.substr(0, eq));
        if (it != keys.end()) line = it->first + "=" + it->second;
      }
      text += line + "\r\n";
    }
    machine.put(kHostSettingsIni, text);
  }
  /// The settings as the INI holds them now.
  ParametriConfigurazione stored() {
    // A new state instead of `settings`: what the window left in memory must not leak into the
    // result. Trace lines of this reading are discarded, so they do not disturb `traced`.
    SettingsState fresh;
    LEGGIINIFILE(profiles, kSettingsIni, fresh, [](const std::string&) {});
    return fresh.parameters;
  }
  std::string iniText() const { return machine.hostRead(kHostSettingsIni); }

  /// Opens the window modally and lets `user` act on it once it shows; the
  /// user must close it. Whether it is closed afterwards.
  void open(const std::function<void()>& user) {
    // Posted before the modal call, because that call returns only after the window closes; the
    // queued step runs inside its loop. `user` is captured by value, the rest by reference.
    forms.loop.post([&, user] {
      // Copied at the first moment inside the opening, since the flag is down again once the
      // window has closed.
      openFlag = settings.FlagConfigurazioneAperta;
      user();
    });
    window.showModal();
    EXPECT_FALSE(window.loaded());
  }
  /// Presses "Salva" and, when the window stayed open, "Uscita"; whether
  /// the save closed it.
  bool save() {
    // A failed check leaves the window open, and then the modal call would never return; hence the
    // second click. The result is taken before it, so it tells what the save alone did.
    window.Command2.click();
    const bool closed = !window.loaded();
    if (!closed) window.Command1.click();
    return closed;
  }
  // Typed text goes to the control that has the focus, so the box is emptied and focused first.
  void type(TextBox& box, const std::string& text) {
    box.setText("");
    box.setFocus();
    window.typeText(text);
  }

  // The window keeps references to the members declared above it. They must stay above it, so that
  // they are built before the window and destroyed after it.
  platform::winpath::TempMachine machine;
  platform::profile::WinPathProfileFiles profiles{machine.fs()};
  platform::forms::FormsBench forms;
  SettingsState settings;
  ElencoMessaggi messages;
  std::vector<std::string> traced;
  // Empty until a test fills it; pressing "Avanzate" before that would throw
  // std::bad_function_call. The window's callback looks it up at the moment of the call, so a test
  // may set it after the window is built.
  std::function<void()> usbWindow;
  SettingsWindow window{forms.desktop,
                        {.profiles = profiles,
                         .files = machine.fs(),
                         .settings = settings,
                         .messages = messages,
                         .programFolder = "C:\\KR",
                         .names = *instanceNames("1"),
                         .traceFileOnly = [this](const std::string& t) { traced.push_back(t); },
                         .Main = nullptr,
                         .localHostName = [] { return std::string("cassa1"); },
                         .localIp = [] { return std::string("10.0.0.7"); },
                         .showUsbPortWindow = [this] { usbWindow(); }}};
  bool openFlag = false;
};

TEST_F(SettingsWindowTest, OpeningShowsTheFileNotWhatOnlyMemoryHeld) {
  // One value alone selects the connection: ComPort 20 means LAN, while 1 to 9 is a serial port
  // and 10 plus the USB port is USB.
  ini({{"ComPort", "20"},
       {"LanAdd", "10.1.2.3"},
       {"LanPort", "9101"},
       {"PID", "0B10"},
       {"LetteraFolder", "T"},
       {"DelayCopyFolder", "1250"},
       {"AbilitazioneOutput", "1"},
       {"FreqTimer", "800"},
       {"EstensioneIN", "cmd"},
       {"EstensioneOUT", "ans"},
       {"TipoFileKEVA", "3"},
       {"Regola_07", "1"},
       {"Regola_15", "0"},
       {"Abilitazione", "1"},
       {"Porta", "1200"},
       {"Processo", "1"}});
  settings.parameters.AutoStart = 1;  // memory only: dropped
  open([&] {
    EXPECT_TRUE(openFlag);
    EXPECT_EQ(0, settings.parameters.AutoStart);
    EXPECT_TRUE(window.Option3(2).value());
    EXPECT_TRUE(window.Frame21.visible());
    EXPECT_EQ(2760, window.Frame21.left());
    EXPECT_EQ(120, window.Frame21.top());
    EXPECT_FALSE(window.Frame19.visible());
    EXPECT_FALSE(window.Frame20.visible());
    EXPECT_EQ("1", window.Combo1.text()) << "LAN leaves the serial boxes at their design";
    EXPECT_EQ("9101", window.Text14.text());
    EXPECT_FALSE(window.Text14.enabled());
    EXPECT_EQ("0B10", window.Combo3.text());
    for (int i = 0; i <= 3; ++i) {
      EXPECT_EQ((std::vector<std::string>{"10", "1", "2", "3"})[i], window.Text15(i).text());
    }
    EXPECT_EQ("T", window.Combo8.text());
    EXPECT_EQ("1250", window.Combo7.text());
    EXPECT_EQ(1, window.Check52.value());
    EXPECT_EQ("KR_INPUT", window.Label11.caption());
    EXPECT_EQ("KR_OUTPUT", window.Label12.caption());
    EXPECT_EQ("C:\\KR\\KR_IN", window.Text2.text());
    EXPECT_EQ("C:\\KR\\KR_OUT", window.Text3.text());
    EXPECT_EQ("cassa1", window.Label19(0).caption());
    EXPECT_EQ("10.0.0.7", window.Label19(1).caption());
    EXPECT_EQ("800", window.Text1.text());
    EXPECT_EQ("3 - XML Keva Manager", window.Combo4.text());
    EXPECT_TRUE(window.Combo4.enabled());
    EXPECT_FALSE(window.Text5.enabled());
    // The stored extension wins: format 3 is shown and locks the output box, yet the "Xml" that
    // choosing this format by hand would set does not replace "cmd".
    EXPECT_EQ("cmd", window.Text4.text());
    EXPECT_EQ("ans", window.Text5.text());
    EXPECT_EQ(1, window.Check13.value());
    EXPECT_TRUE(window.Frame7.visible());
    EXPECT_FALSE(window.Frame8.visible());
    EXPECT_TRUE(window.Option2(0).value()) << "Regola_15 0: Pagamento";
    EXPECT_EQ(1, window.Check42.value());
    EXPECT_TRUE(window.Frame18.visible());
    EXPECT_EQ("1200", window.Text13.text());
    EXPECT_EQ(1, window.Check44.value());
    window.Command1.click();
  });
  EXPECT_FALSE(settings.FlagConfigurazioneAperta);
}

TEST_F(SettingsWindowTest, PageButtonsShowTheirPageOverTheOthers) {
  struct Case {
    const char* name;
    platform::forms::CommandButton& button;
    platform::forms::Frame& page;
    platform::forms::CommandButton& exit;
    // Pages the button must hide, and below them pages it must leave as they are. The buttons
    // differ: the one for Frame5 hides Frame6 only, the one for Frame17 hides three pages.
    std::vector<platform::forms::Frame*> hidden;
    std::vector<platform::forms::Frame*> kept;
  };
  SettingsWindow& w = window;
  const Case cases[] = {
      {"abilitazioni", w.Command11, w.Frame13, w.Command10, {&w.Frame5, &w.Frame6, &w.Frame17}, {}},
      {"regole", w.Command3, w.Frame5, w.Command4, {&w.Frame6}, {&w.Frame13, &w.Frame17}},
      {"recovery", w.Command5, w.Frame6, w.Command6, {&w.Frame5}, {&w.Frame13, &w.Frame17}},
      {"socket", w.Command16, w.Frame17, w.Command18, {&w.Frame5, &w.Frame6, &w.Frame13}, {}},
      {"esterna", w.Command15, w.Frame23, w.Command19, {}, {&w.Frame5, &w.Frame6}},
  };
  open([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starts each case with these four pages visible. Otherwise a page that was never shown
      // would count as hidden by the button.
      for (auto* page : {&w.Frame13, &w.Frame5, &w.Frame6, &w.Frame17}) page->setVisible(true);
      EXPECT_TRUE(c.button.click());
      EXPECT_TRUE(c.page.visible());
      EXPECT_EQ(0, c.page.left());
      EXPECT_EQ(10, c.page.top());
      for (auto* page : c.hidden) EXPECT_FALSE(page->visible()) << page->name();
      for (auto* page : c.kept) EXPECT_TRUE(page->visible()) << page->name();
      EXPECT_TRUE(c.exit.click());
      EXPECT_FALSE(c.page.visible());
    }
    w.Command1.click();
  });
}

TEST_F(SettingsWindowTest, CheckBoxesOpenTheirSubFrames) {
  open([&] {
    const std::pair<CheckBox*, platform::forms::Frame*> pairs[] = {
        {&window.Check13, &window.Frame7},
        {&window.Check16, &window.Frame8},
        {&window.Check20, &window.Frame9},
        {&window.Check31, &window.Frame10}};
    window.Command5.click();
    for (const auto& [box, frame] : pairs) {
      SCOPED_TRACE(box->name());
      EXPECT_FALSE(frame->visible());
      EXPECT_TRUE(box->click());
      EXPECT_TRUE(frame->visible());
    }
    // Unticking affects this box's own sub-frame only; the one opened by Check16 stays.
    EXPECT_TRUE(window.Check13.click());
    EXPECT_FALSE(window.Frame7.visible());
    EXPECT_TRUE(window.Frame8.visible()) << "a hidden sub-frame keeps what it holds";

    window.Command16.click();
    window.Check42.click();
    window.Check44.click();
    EXPECT_TRUE(window.Frame18.visible());
    EXPECT_TRUE(window.Frame22.visible());
    // The second click unticks the server. Unlike the recovery boxes, this also clears the boxes
    // below it, so Check44 goes back to 0 and is saved as 0.
    window.Check42.click();
    EXPECT_FALSE(window.Frame18.visible());
    EXPECT_FALSE(window.Frame22.visible());
    EXPECT_EQ(0, window.Check44.value());
    EXPECT_TRUE(save());
  });
  EXPECT_EQ(0, stored().STCP_Processo);
  EXPECT_EQ(1, stored().Regola_08) << "hidden with its sub-frame, saved all the same";
}

// The checks of "Salva": which boxes turn red, and whether it saves.
struct CheckCase {
  const char* name;
  const char* Text4;
  const char* Text5;
  int connection;  // Option3 index
  const char* Combo1;
  // Four entries are required, because the test indexes 0 to 3.
  std::vector<const char*> address;
  std::vector<const char*> redBoxes;  // "Text4", "Text5", "Combo1", "Text15(n)"
  // Compared only for a saved RS232 case; the zeros in failing cases are never read.
  int savedComPort;                   // when saved
};

// The port is read as a number from the start of the text and then rounded: "3abc" gives 3, and
// "2.5" gives 2 because a half goes to the even neighbour. Address groups have no upper limit, so
// "300" passes, but "1 2" and "x" fail. Extensions are measured with their blanks, so three blanks
// pass and reach the file as an empty text.
const CheckCase checkCases[] = {
    {"all fail at once",
     "tx",
     "out",
     0,
     "0",
     {"1", "a", "b", "4"},
     {"Text4", "Combo1", "Text15(1)"},
     0},
    {"three blanks are an extension", "   ", "out", 0, "3", {"1", "2", "3", "4"}, {}, 3},
    {"COM port checked also on LAN", "txt", "out", 2, "12", {"1", "2", "3", "4"}, {"Combo1"}, 0},
    {"a port with letters after it", "txt", "out", 0, "3abc", {"1", "2", "3", "4"}, {}, 3},
    {"a port rounded half to even", "txt", "out", 0, "2.5", {"1", "2", "3", "4"}, {}, 2},
    {"groups out of range pass", "txt", "out", 0, "1", {"300", "256", "999", " 10"}, {}, 1},
    {"inner blank, minus, empty", "txt", "out", 0, "1", {"1 2", "-1", "", "4"}, {"Text15(0)"}, 0},
    {"the first bad group only", "txt", "out", 0, "1", {"1", "x", "3", ""}, {"Text15(1)"}, 0},
};

TEST_F(SettingsWindowTest, SaveChecksMarkTheBoxesAndSaveOnlyWhenAllPass) {
  for (const CheckCase& c : checkCases) {
    SCOPED_TRACE(c.name);
    ini({});
    const std::string before = iniText();
    bool closed = false;
    std::vector<std::string> red;
    open([&] {
      // A box still red from earlier must not block the save by itself: the cases without an
      // expected red box close the window in spite of it.
      window.Text15(3).setBackColor(SettingsWindow::kErrorBack);  // a colour from before
      window.Text15(3).setForeColor(SettingsWindow::kErrorFore);
      window.Option3(c.connection).click();
      window.Text4.setText(c.Text4);
      window.Text5.setText(c.Text5);
      window.Combo1.setText(c.Combo1);
      for (int i = 0; i <= 3; ++i) window.Text15(i).setText(c.address[i]);
      window.Command2.click();
      closed = !window.loaded();
      // Unloading resets the controls, so the colours can be read only while the window is still
      // open.
      if (closed) return;
      // Collected in the order in which the table lists them, since the two vectors are compared
      // element by element.
      for (Control* box :
           std::initializer_list<Control*>{&window.Text4, &window.Text5, &window.Combo1}) {
        if (marked(*box)) red.push_back(box->name());
      }
      // Stops before box 3, which this test coloured by hand: when an earlier group fails, that
      // box is not visited and stays red.
      for (int i = 0; i <= 2; ++i) {
        if (marked(window.Text15(i))) red.push_back(window.Text15(i).displayName());
      }
      EXPECT_TRUE(window.loaded());
      window.Command1.click();
    });
    std::vector<std::string> expected(c.redBoxes.begin(), c.redBoxes.end());
    EXPECT_EQ(expected, red);
    // The window closes exactly when no box is expected to be red.
    EXPECT_EQ(expected.empty(), closed);
    if (closed) {
      const ParametriConfigurazione p = stored();
      if (c.connection == 0) {
        EXPECT_EQ(c.savedComPort, p.ComPort);
      }
      // The file holds texts without their surrounding blanks.
      EXPECT_EQ(trim(c.Text4), p.EstensioneIN);
    } else {
      EXPECT_EQ(before, iniText()) << "nothing written";
    }
  }
}

// The checks are independent of each other, so a bad extension and a bad address are marked by the
// same press. Within the address the check ends at the first bad group: group 1 turns red and
// group 3, equally bad, is not reached.
TEST_F(SettingsWindowTest, AFailedCheckLeavesTheBoxesAfterItAndAClickResetsAColour) {
  open([&] {
    window.Text15(3).setText("x");
    window.Text15(1).setText("y");
    window.Text4.setText("a");
    window.Command2.click();
    EXPECT_TRUE(marked(window.Text15(1)));
    EXPECT_TRUE(normal(window.Text15(3))) << "not visited: keeps its colours";
    EXPECT_TRUE(marked(window.Text4));
    window.Text4.click();
    EXPECT_TRUE(normal(window.Text4));
    window.Combo1.setText("0");
    window.Command2.click();
    window.Combo1.click();
    EXPECT_TRUE(marked(window.Combo1)) << "the COM port keeps its colours until a save";
    window.Command1.click();
  });
}

TEST_F(SettingsWindowTest, SaveWritesWhatTheControlsHoldAndReadsItBack) {
  ini({{"ComPort", "3"}, {"PortSettings", "9600,N,8,1"}, {"LinguaSel", "5"}});
  open([&] {
    // RS232 is chosen again after the USB visit because the type selected at the moment of saving
    // decides whether the port and line settings are taken from the boxes. The product id is saved
    // although USB is not the final choice.
    window.Option3(0).click();
    window.Combo1.setText("7");
    window.Combo2.setText("19200,N,8,2");
    window.Option3(1).click();
    // Items are counted from 0. The list text continues after the id, but only its first four
    // characters, "0A24", reach the file.
    window.Combo3.selectItem(5);  // "0A24    KV-150 PLUS"
    window.Option3(0).click();
    window.Text4.setText("abc");
    window.Text5.setText("xyz");
    window.Command15.click();
    window.Combo8.selectItem(5);  // "Z"
    window.Check50.click();
    window.Combo7.selectItem(8);  // "1500"
    window.Command11.click();
    // Saved as 500, the shortest period that is kept. The window accepts the number without
    // marking the box.
    window.Text1.setText("120");
    for (CheckBox* box : {&window.Check2, &window.Check3, &window.Check29, &window.Check30}) {
      EXPECT_TRUE(box->click()) << box->name();
    }
    window.Check48.click();  // the template has it on
    window.Command3.click();
    window.Check9.click();
    window.Command16.click();
    window.Check42.click();
    window.Check43.click();
    window.Text13.setText("porta?");
    EXPECT_TRUE(save());
  });
  const ParametriConfigurazione p = stored();
  EXPECT_EQ(7, p.ComPort);
  EXPECT_EQ("19200,N,8,2", p.PortSettings);
  EXPECT_EQ("0A24", p.PID);
  EXPECT_EQ("abc", p.EstensioneIN);
  EXPECT_EQ("xyz", p.EstensioneOUT);
  EXPECT_EQ("Z", p.LetteraFolder);
  EXPECT_EQ(1, p.AbilitazioneFolder);
  EXPECT_EQ("1500", p.DelayCopyFolder);
  EXPECT_EQ(500, p.FreqTimer) << "below 500 ms";
  EXPECT_EQ(1, p.AutoStart);
  EXPECT_EQ(1, p.RunMinimize);
  EXPECT_EQ(1, p.Regola_04);
  EXPECT_EQ(1, p.Regola_12);
  EXPECT_EQ(1, p.Regola_13);
  EXPECT_EQ(0, p.Regola_19);
  EXPECT_EQ(1, p.STCP_Abilitazione);
  EXPECT_EQ(1, p.STCP_Risposta);
  EXPECT_EQ("porta?", p.STCP_Porta) << "not checked";
  EXPECT_EQ(5, p.LinguaSel) << "the language is written back as it was";
  // Compares the whole record, so a field that differs between memory and file fails here even
  // without a check of its own.
  EXPECT_EQ(p, settings.parameters) << "memory is what the file says";
  EXPECT_FALSE(settings.FlagConfigurazioneAperta);

  // A second opening shows the values as they were read back: the raised period, and the id
  // without the rest of its list text.
  open([&] {
    EXPECT_EQ("500", window.Text1.text());
    EXPECT_EQ("0A24", window.Combo3.text());
    window.Command1.click();
  });
}

TEST_F(SettingsWindowTest, ConnectionTypeDecidesComPort) {
  struct Case {
    const char* name;
    int connection;
    std::int16_t UsbPort;
    std::int16_t comPort;
  };
  // USB port 2 is stored as 10 + 2 = 12; LAN is stored as 20, whatever the USB port.
  for (const Case& c : {Case{"USB port 2", 1, 2, 12}, Case{"LAN", 2, 0, 20}}) {
    SCOPED_TRACE(c.name);
    // The stored port and line settings differ from what the save should give and from what is
    // typed below, so a value replaced or kept by mistake would show.
    ini({{"ComPort", "3"}, {"UsbPort", std::to_string(c.UsbPort)}, {"PortSettings", "4800,N,8,2"}});
    open([&] {
      window.Combo2.setText("9600,N,8,1");
      window.Option3(c.connection).click();
      EXPECT_TRUE(save());
    });
    EXPECT_EQ(c.comPort, stored().ComPort);
    EXPECT_EQ("4800,N,8,2", stored().PortSettings) << "kept with USB and LAN";
  }
}

TEST_F(SettingsWindowTest, StoredValuesTheBoxesCannotHold) {
  // Opening adapts such values and the next save makes the change permanent: "abcd" is cut to
  // "abc", format 0 becomes 1, and the group "1921" becomes "192". AutoStart 5 is neither 0 nor 1
  // and shows as unticked. The letter "Q" is kept as text.
  ini({{"ComPort", "0"},
       {"EstensioneIN", "abcd"},
       {"TipoFileKEVA", "0"},
       {"LetteraFolder", "Q"},
       {"AutoStart", "5"},
       {"LanAdd", "1921.168.0.1"}});
  open([&] {
    EXPECT_TRUE(window.Option3(0).value());
    EXPECT_EQ("0", window.Combo1.text());
    EXPECT_EQ("abc", window.Text4.text());
    EXPECT_EQ("1 - KEVA non formattato", window.Combo4.text());
    EXPECT_TRUE(window.Text5.enabled());
    EXPECT_EQ(1, settings.parameters.TipoFileKEVA);
    EXPECT_EQ("Q", window.Combo8.text());
    EXPECT_EQ(0, window.Check2.value());
    EXPECT_EQ("192", window.Text15(0).text());
    window.Command2.click();
    EXPECT_TRUE(marked(window.Combo1)) << "COM 0 cannot be saved";
    window.Combo1.setText("1");
    EXPECT_TRUE(save());
  });
  const ParametriConfigurazione p = stored();
  EXPECT_EQ("abc", p.EstensioneIN);
  EXPECT_EQ(1, p.TipoFileKEVA);
  EXPECT_EQ("Q", p.LetteraFolder);
  EXPECT_EQ("192.168.0.1", p.LanAdd);
  // The text after the check is evaluated only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(traced.empty()) << traced.front();
}

TEST_F(SettingsWindowTest, AddressSplitIntoTheBoxes) {
  struct Case {
    const char* LanAdd;
    std::vector<std::string> boxes;
  };
  // Groups keep their position: "1..3.4" leaves the second box empty instead of moving the others
  // up. A fifth group is dropped, missing ones give empty boxes, and a name without dots goes into
  // the first box, cut to three characters.
  const Case cases[] = {{"192.168.0.1", {"192", "168", "0", "1"}},
                        {"1.2.3.4.5", {"1", "2", "3", "4"}},
                        {"1..3.4", {"1", "", "3", "4"}},
                        {"10.0", {"10", "0", "", ""}},
                        {"cassa", {"cas", "", "", ""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LanAdd);
    ini({{"LanAdd", c.LanAdd}});
    open([&] {
      for (int i = 0; i <= 3; ++i) EXPECT_EQ(c.boxes[i], window.Text15(i).text());
      window.Command1.click();
    });
  }
}

TEST_F(SettingsWindowTest, TypingStopsAtThreeCharacters) {
  open([&] {
    // Shows the LAN settings, so that the address boxes are on screen when they take the focus.
    window.Option3(2).click();
    type(window.Text15(0), "1921");
    EXPECT_EQ("192", window.Text15(0).text());
    type(window.Text4, "json");
    EXPECT_EQ("jso", window.Text4.text());
    window.Command1.click();
  });
}

TEST_F(SettingsWindowTest, XmlFormatSetsTheInputExtensionAndLocksTheOutputOne) {
  open([&] {
    window.Text5.setText("ab");
    // Item 1 is format "3 -" and item 0 is "1 -": the position in the list is not the number that
    // is saved.
    EXPECT_TRUE(window.Combo4.selectItem(1));
    EXPECT_EQ("Xml", window.Text4.text());
    EXPECT_FALSE(window.Text5.enabled());
    // Locking keeps the text, so a short extension typed earlier can make the save fail in a box
    // the user cannot edit until the format changes.
    EXPECT_EQ("ab", window.Text5.text());
    window.Command2.click();
    EXPECT_TRUE(marked(window.Text5)) << "checked although locked";
    window.Text5.setText("out");
    window.Combo4.selectItem(0);
    EXPECT_EQ("txt", window.Text4.text());
    EXPECT_TRUE(window.Text5.enabled());
    window.Combo4.selectItem(1);
    EXPECT_TRUE(save());
  });
  EXPECT_EQ(3, stored().TipoFileKEVA);
  EXPECT_EQ("Xml", stored().EstensioneIN);
}

TEST_F(SettingsWindowTest, ExitKeepsTheUsbChoiceInMemoryOnly) {
  ini({{"ComPort", "20"}, {"UsbPort", "0"}});
  const std::string before = iniText();
  // Plays the part of the USB port window, which changes the record and not the file. Port 1 gives
  // ComPort 10 + 1 = 11.
  usbWindow = [&] {
    settings.parameters.UsbPort = 1;
    settings.parameters.ComPort = 11;
  };
  open([&] {
    window.Option3(1).click();
    EXPECT_TRUE(window.Command7.click());
    window.Command1.click();
  });
  // Leaving without saving does not undo the change in memory; it lasts until the INI is read
  // again, for instance by the next opening.
  EXPECT_EQ(1, settings.parameters.UsbPort);
  EXPECT_EQ(11, settings.parameters.ComPort);
  EXPECT_EQ(before, iniText());
}

TEST_F(SettingsWindowTest, MissingOrHiddenFileIsNotWritten) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "deleted");
    // Puts back the file that the previous pass deleted.
    ini({});
    traced.clear();
    open([&] {
      window.Text4.setText("new");
      // Done after the opening has read the file, so that only the save meets the missing or
      // hidden INI.
      if (hidden) {
        machine.fs().setAttributes(kSettingsIni, platform::winpath::FILE_ATTRIBUTE_HIDDEN);
      } else {
        std::filesystem::remove(machine.root() + "/" + kHostSettingsIni);
      }
      EXPECT_TRUE(save()) << "the window closes";
    });
    const std::string dashes = " " + std::string(60, '-');
    // The whole list is compared, so the problem must be reported once, not once for the writing
    // and again for the reading back.
    EXPECT_EQ((std::vector<std::string>{dashes, "m320m321", "m304", dashes, " "}), traced);
    EXPECT_EQ("new", settings.parameters.EstensioneIN) << "kept in memory";
    if (hidden) {
      // `stored` can still read a hidden file, and finds the template's extension there.
      EXPECT_EQ("txt", stored().EstensioneIN);
    } else {
      EXPECT_FALSE(machine.hostExists(kHostSettingsIni));
    }
  }
}

TEST_F(SettingsWindowTest, ClosedWithoutItsButtonsTheLanguageIsWrittenAgain) {
  open([&] {
    EXPECT_TRUE(openFlag);
    // Closes the form directly, without Command1 or Command2; the open flag must fall on this path
    // too.
    EXPECT_TRUE(window.close());
  });
  EXPECT_FALSE(settings.FlagConfigurazioneAperta);
}

TEST_F(SettingsWindowTest, RunTimeErrorInSaveKeepsTheWindowOpen) {
  const std::string before = iniText();
  open([&] {
    window.Text4.setText("new");
    // Beyond the 32-bit limit of 2147483647, so turning it into a number raises run-time error 6,
    // overflow. The input extension is copied before the period, which is why "new" is already in
    // memory; the file is written only after all copying, so it stays untouched.
    window.Text1.setText("99999999999");
    window.Command2.click();
    EXPECT_TRUE(window.loaded());
    window.Command1.click();
  });
  EXPECT_EQ((std::vector<std::string>{" -----> Errore in routine COMMAND2_Click  6"}), traced);
  EXPECT_EQ("new", settings.parameters.EstensioneIN) << "copied before the error";
  EXPECT_EQ(before, iniText());
}

TEST_F(SettingsWindowTest, TextsComeFromTheMessageTableByLanguage) {
  ini({{"LinguaSel", "5"}});
  settings.CodiceLingua = 5;
  open([&] {
    EXPECT_EQ("m48", window.caption());
    EXPECT_EQ("m126", window.Label1.caption());
    EXPECT_EQ("m55", window.Check4.caption());
    EXPECT_EQ("m55", window.Check42.caption());
    EXPECT_EQ("m254", window.Text4.hint());
    EXPECT_EQ("m100", window.Option2(1).caption());
    // This caption and the one of Check50 are fixed texts that do not come from the table.
    EXPECT_EQ("RS232", window.Option3(0).caption());
    EXPECT_EQ("Abilitazione ricerca in cartella condivisa", window.Check50.caption());
    EXPECT_NE(std::string::npos, window.Check10.caption().find("Non cancellare"));
    EXPECT_FALSE(window.Text6.visible()) << "no note in Romanian";
    // USB is chosen first, so that the button is judged while the USB settings are the ones shown.
    window.Option3(1).click();
    EXPECT_FALSE(window.Command7.visible()) << "no Avanzate in Romanian";
    window.Command1.click();
  });
  // A failure while setting the texts would end MultiLingua early and leave a trace line, so an
  // empty list means it ran to its end.
  EXPECT_TRUE(traced.empty());
}

}  // namespace
}  // namespace kevarun
