#pragma once
// `UsbSpeciali` ("USB - Avanzate"): which of the driver's three USB ports
// the USB channel uses. Opened modally from the settings window; it changes
// `UsbPort` and `ComPort` in memory only, and the settings window's save
// writes them.

#include "kevarun/basic/error_trap.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace kevarun {

/// Loop thread only. Desktop, messages and settings must outlive the window.
class UsbPortWindow : public platform::forms::Form {
 public:
  /// The USB channel of port p is ComPort 10 + p.
  static constexpr int kUsbChannelBase = 10;

  /// `traceFileOnly` takes the error line of MultiLingua.
  UsbPortWindow(platform::forms::Desktop& desktop, const ElencoMessaggi& messages,
                ParametriConfigurazione& settings, TraceSink traceFileOnly);

  /// The texts from the message table: caption 196, options 123 + " " + i,
  /// "Conferma" 197, "Uscita" 60. A failure stops there and is traced as
  /// message 233, the error number, " in MultiLingua (About).".
  void MultiLingua();

  /// "Conferma": the selected port p gives `UsbPort` p and `ComPort` 10 + p;
  /// with none selected nothing changes. Closes the window.
  void Command1_Click();
  /// "Uscita": closes the window without change.
  void Command2_Click();

  /// The USB ports to choose from, "Porta 0" to "Porta 2".
  platform::forms::OptionButton& Option1(int index) const {
    return get<platform::forms::OptionButton>("Option1", index);
  }
  platform::forms::CommandButton& Command1 =
      add<platform::forms::CommandButton>("Command1");  // "Conferma"
  platform::forms::CommandButton& Command2 =
      add<platform::forms::CommandButton>("Command2");  // "Uscita"
  /// The fixed warning on when to leave "Porta 0".
  platform::forms::Label& Label1 = add<platform::forms::Label>("Label1");

 protected:
  void design() override;

 private:
  /// `Form_Load`: the texts, then the option of the stored `UsbPort`; a
  /// value outside 0..2 selects none.
  void load();

  const ElencoMessaggi& messages_;
  ParametriConfigurazione& settings_;
  TraceSink traceFileOnly_;
};

}  // namespace kevarun
