#pragma once
// What the main window asks of its instance (MainWindowHost), answered from
// the instance's parts.

#include <string>

#include "kevarun/link/beeper.h"
#include "kevarun/link/console_port.h"
#include "kevarun/link/status_decoding.h"
#include "kevarun/settings/settings_record.h"
#include "kevarun/settings/trace_writer.h"
#include "kevarun/window/main_window.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

/// Every reference must outlive the object; the console port is looked at
/// only once the window runs (it may be built after this object).
class MainWindowServices final : public MainWindowHost {
 public:
  struct Parts {
    platform::winpath::FileSystem& files;
    /// Windows form, without a trailing backslash.
    std::string programFolder;
    TraceWriter& writer;
    /// `FlagErrore`.
    StatusState& status;
    /// `PrimoPiano`.
    const ParametriConfigurazione& settings;
    /// The timer lamps and `TRIPLOBEEP`.
    ConsolePort& console;
  };

  explicit MainWindowServices(Parts parts) : p_(std::move(parts)) {}

  std::string programFolder() const override { return p_.programFolder; }
  bool fileExists(const std::string& windowsPath) override { return p_.files.exists(windowsPath); }
  void traceFileOnly(const std::string& text) override { p_.writer.traceFileOnly(text); }
  void timerLampChanged(int lamp, bool enabled) override {
    p_.console.timerLampChanged(lamp, enabled);
  }
  bool FlagErrore() const override { return p_.status.FlagErrore; }
  void setFlagErrore(bool value) override { p_.status.FlagErrore = value; }
  int PrimoPiano() const override { return p_.settings.PrimoPiano; }
  void tripleBeep() override { p_.console.TRIPLOBEEP(); }

 private:
  Parts p_;
};

}  // namespace kevarun
