/*
 * Lays out the About window and fills in its texts when it loads. The constructor ties loading to
 * load() and the OK button to unload(); design() sets positions and first captions, which load()
 * and MultiLingua() replace with texts from the message table and the version data.
 */
#include "kevarun/console/about_window.h"

#include <utility>

#include "kevarun/basic/number_text.h"

namespace kevarun {

namespace {

/// The notice before the company's name.
constexpr const char* kRightsNotice =
    "Programma protetto dalle leggi sul diritto d'autore. Tutti i diritti riservati. "
    "Copyright (C) ";

}  // namespace

AboutWindow::AboutWindow(platform::forms::Desktop& desktop, const ElencoMessaggi& messages,
                         VersionInfo version, TraceSink traceFileOnly)
    : Form(desktop, "About"),
      messages_(messages),
      version_(std::move(version)),
      traceFileOnly_(std::move(traceFileOnly)) {
  // Line1(int) only looks a shape up, so both indices must be added here before design() moves
  // them.
  for (int i = 0; i <= 1; ++i) add<platform::forms::Shape>("Line1", i);
  onLoad = [this] { load(); };
  cmdOK.onClick = [this] { unload(); };
}

void AboutWindow::design() {
  setCaption("About");
  move(0, 0, 7755, 2850);
  picIcon.move(240, 240, 540, 540);
  lblTitle.setCaption("Titolo applicazione");
  lblTitle.move(1050, 240, 6405, 480);
  lblVersion.setCaption("Versione");
  lblVersion.move(1050, 780, 6405, 225);
  lblDescription.setCaption("Descrizione applicazione");
  lblDescription.move(1050, 1125, 6405, 1170);
  Line1(0).move(225, 1687, 7246, 0);
  Line1(1).move(240, 1697, 7246, 0);
  cmdOK.setCaption("OK");
  cmdOK.move(6240, 2025, 1260, 345);
  // Default and cancel together let Enter and Esc both press OK.
  cmdOK.setDefault(true);
  cmdOK.setCancel(true);
  cmdSysInfo.setCaption("&System Info...");
  cmdSysInfo.move(6240, 2475, 1245, 345);
  cmdSysInfo.setVisible(false);
}

void AboutWindow::MultiLingua() {
  trapErrorsWith(
      [&] {
        cmdOK.setCaption(messages_.msg(41));
        cmdSysInfo.setCaption(messages_.msg(40));
      },
      [&](const VbError& e) {
        std::string head;
        // The message table may be what failed, so reading message 233 may fail as well; `head`
        // then stays empty and the error number is still traced.
        resumeNext([&] { head = messages_.msg(233); });
        traceFileOnly_(head + str(e.number()) + " in MultiLingua (About).");
      });
}

void AboutWindow::load() {
  // MultiLingua traps its own errors, so the title and version are still set after it fails.
  MultiLingua();
  const std::string& product = version_.ProductName;
  setCaption(messages_.msg(46) + product);
  lblTitle.setCaption(messages_.msg(47) + product);
  lblVersion.setCaption(messages_.msg(43) + ": " + versionNumbers(version_) + "_02");
  lblDescription.setCaption(kRightsNotice + version_.CompanyName);
}

}  // namespace kevarun
