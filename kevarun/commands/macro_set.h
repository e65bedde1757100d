#pragma once
// Every register-reading macro of one instance, bound for the macro block
// (macro_block.h):
//
//   MacroSet macros(environment, frameHandler.reportCapture(), reportWindow);
//   MacroBlock block(context, commands, replyFile, macros.routines());

#include "kevarun/commands/data_macros.h"
#include "kevarun/commands/macro_block.h"
#include "kevarun/commands/macro_support.h"
#include "kevarun/commands/report_macros.h"
#include "kevarun/commands/value_macros.h"

namespace kevarun {

/// Loop thread only. Everything given must outlive the set.
class MacroSet {
 public:
  MacroSet(const MacroEnvironment& environment, ReportCapture& capture, ReportWindowLink& window)
      : reports(environment, capture, window), values(environment), data(environment) {}
  MacroSet(const MacroSet&) = delete;
  MacroSet& operator=(const MacroSet&) = delete;

  /// The macros with the arguments the macro block passes; valid while the
  /// set lives.
  MacroRoutines routines();

  ReportMacros reports;
  ValueMacros values;
  DataMacros data;
};

}  // namespace kevarun
