#pragma once
// Test bench for the macros on their own: the command-file bench (virtual
// time, a scripted register behind the real exchange and frame handler, a
// temporary machine root with the instance's folders) with every macro of an
// instance built on it. Verbs: work(name) and output(name) read the macro's
// files ("" when missing); putOutput(name, text) leaves an older file in the
// output folder.

#include <string>

#include "kevarun/commands/command_file_test_bench.h"
#include "kevarun/commands/macro_set.h"

namespace kevarun::testing {

class MacroBench : public CommandFileBench {
 public:
  MacroBench() { trace.switches.FlagTraceFile = true; }

  std::string work(const std::string& name) const { return read("drive_c/KR/Temp/" + name); }
  std::string output(const std::string& name) const { return read("drive_c/KR/KR_OUT/" + name); }
  bool inWork(const std::string& name) const {
    return machine.hostExists("drive_c/KR/Temp/" + name);
  }
  bool inOutput(const std::string& name) const {
    return machine.hostExists("drive_c/KR/KR_OUT/" + name);
  }
  void putOutput(const std::string& name, const std::string& text) {
    machine.put("drive_c/KR/KR_OUT/" + name, text);
  }

  ReportWindowLink reportWindow;
  MacroSet set{{context, exchange, commands, files, "C:\\KR", *nomiIstanza("1")},
               handler.reportCapture(),
               reportWindow};

 private:
  std::string read(const std::string& relative) const {
    return machine.hostExists(relative) ? machine.hostRead(relative) : "";
  }
};

}  // namespace kevarun::testing
