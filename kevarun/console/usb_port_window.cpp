/*
 * Lets the user pick one of three ports from a row of option buttons and writes the choice into
 * the shared settings record. The constructor creates the buttons and connects the events,
 * design() sets fixed Italian texts and positions, and load() takes most texts from the message
 * table and marks the stored port. Only the confirm handler changes the settings; both handlers
 * end by unloading the window.
 */
#include "kevarun/console/usb_port_window.h"

#include <string>
#include <utility>

#include "kevarun/basic/number_text.h"

namespace kevarun {

namespace {

constexpr int kPorts = 3;

constexpr const char* kWarning =
    "Scegliere una porta diversa da 0 solo se al computer sono collegati due registratori "
    "dello stesso modello attraverso la coppia di porte USB dello stesso componente. "
    "In tutti gli altri casi lasciare \"Porta 0\".";

}  // namespace

UsbPortWindow::UsbPortWindow(platform::forms::Desktop& desktop, const ElencoMessaggi& messages,
                             ParametriConfigurazione& settings, TraceSink traceFileOnly)
    : Form(desktop, "UsbSpeciali"),
      messages_(messages),
      settings_(settings),
      traceFileOnly_(std::move(traceFileOnly)) {
  // design(), load() and the confirm handler reach these buttons by index through Option1(i), so
  // all of 0..2 must exist before any of them runs.
  for (int i = 0; i < kPorts; ++i) add<platform::forms::OptionButton>("Option1", i);
  onLoad = [this] { load(); };
  Command1.onClick = [this] { Command1_Click(); };
  Command2.onClick = [this] { Command2_Click(); };
}

void UsbPortWindow::design() {
  setCaption(" USB - Avanzate");
  move(0, 0, 4800, 3600);
  for (int i = 0; i < kPorts; ++i) {
    Option1(i).setCaption("Porta " + std::to_string(i));
    Option1(i).move(240, 240 + i * 360, 1815, 255);
  }
  Label1.setCaption(kWarning);
  Label1.setForeColor(platform::forms::rgb(255, 0, 0));
  Label1.move(2160, 240, 2415, 2055);
  Command1.setCaption("Conferma");
  Command1.move(240, 2640, 1815, 495);
  Command2.setCaption("Uscita");
  Command2.move(2760, 2640, 1815, 495);
}

void UsbPortWindow::MultiLingua() {
  trapErrorsWith(
      [&] {
        // The texts are replaced one by one, so a failure part way leaves the later controls with
        // the texts they had. Label1 is not among them and keeps its fixed warning.
        setCaption(messages_.msg(196));
        for (int i = 0; i < kPorts; ++i) {
          Option1(i).setCaption(messages_.msg(123) + " " + std::to_string(i));
        }
        Command1.setCaption(messages_.msg(197));
        Command2.setCaption(messages_.msg(60));
      },
      [&](const VbError& e) {
        std::string head;
        // This lookup can fail just as the ones above did; head then stays empty and the error
        // line is still traced.
        resumeNext([&] { head = messages_.msg(233); });
        traceFileOnly_(head + str(e.number()) + " in MultiLingua (About).");
      });
}

void UsbPortWindow::load() {
  MultiLingua();
  // A stored port outside 0..2 selects none, so that "Conferma" cannot turn
  // a value it does not know into port 0 unasked.
  if (settings_.UsbPort >= 0 && settings_.UsbPort < kPorts)
    Option1(settings_.UsbPort).setValue(true);
}

void UsbPortWindow::Command1_Click() {
  for (int p = 0; p < kPorts; ++p) {
    if (!Option1(p).value()) continue;
    settings_.UsbPort = static_cast<std::int16_t>(p);
    // Written together with UsbPort so that the two agree; a ComPort of 20 (LAN) also moves to USB
    // here.
    settings_.ComPort = static_cast<std::int16_t>(kUsbChannelBase + p);
    break;
  }
  unload();
}

void UsbPortWindow::Command2_Click() {
  unload();
}

}  // namespace kevarun
