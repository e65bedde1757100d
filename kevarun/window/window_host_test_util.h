#pragma once
// Test helper: a main-window host that does nothing (program folder C:\KR).

#include <string>

#include "kevarun/window/main_window.h"

namespace kevarun::testing {

class FakeWindowHost : public MainWindowHost {
 public:
  std::string programFolder() const override { return "C:\\KR"; }
  bool fileExists(const std::string&) override { return true; }
  void traceFileOnly(const std::string&) override {}
  void timerLampChanged(int, bool) override {}
  bool FlagErrore() const override { return false; }
  void setFlagErrore(bool) override {}
  int PrimoPiano() const override { return topmostSetting; }
  void tripleBeep() override {}

  /// The setting `PrimoPiano` the window sees.
  int topmostSetting = 0;
};

}  // namespace kevarun::testing
