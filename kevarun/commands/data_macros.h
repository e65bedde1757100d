#pragma once
// The data macros: the register's department table and its hourly totals,
// read record by record and written as readable reports.
//
// `Macro_003(type, department, name)` (macro "READDATI_REP;type;department[;name]"):
// "$3213" for each department, type 1 the departments' settings, 2 and 3
// their totals of period 1 or 2; department "0" reads 1 to 999 (until the
// register answers 3, the end of the table), another one only that
// department. The report is "\KR_OUT\<name>": a plain name of at least 5
// characters ending in ".txt" (any case) and holding no "\", "/" or ":",
// which keeps it inside the output folder; otherwise "DatiDelDbReparti.txt".
//
// `Macro_004()` (macro "READDATI_ORA"): "$3613" for each hour 1 to 24, the
// sales and customers of period 1 in "\KR_OUT\DatiDelDbOrari.txt", with the
// day's totals at the end.
//
// Both build the report in the work folder and copy it into the output folder
// after the last record. Per record: no reply ends the macro with -1 (the
// work copy deleted); result 3 ends the table; 2 or 5 end it with 2 (the work
// copy left in the work folder); any other result r with r. A field that is
// not a number where one is needed, or a total that overflows, is a failure
// (-2), never a partial report. Results: macro_support.h.

#include <cstdint>
#include <string>
#include <vector>

#include "kevarun/commands/macro_support.h"

namespace kevarun {

/// The report name `Macro_003` writes for the name given on the macro line.
std::string departmentReportName(const std::string& name);

/// Loop thread only; REQUIRES no exchange waiting when a macro starts.
class DataMacros {
 public:
  explicit DataMacros(MacroEnvironment environment) : steps_(std::move(environment)) {}

  /// `Macro_003(type, department, file name)`: the department table.
  std::int16_t Macro_003(const std::string& type, const std::string& department,
                         const std::string& fileName);
  /// `Macro_004()`: the hourly totals.
  std::int16_t Macro_004();

  /// How one record of a table was answered.
  enum class Record { data, endOfTable, failed };

 private:
  /// One record's exchange and the judgement of its result; on a failure
  /// `result` holds it and the work copy is dealt with.
  Record record(const MacroExchange& x, MacroFile& file, std::int16_t& result);
  /// The normal end: the report copied into the output folder.
  void publish(MacroFile& file);
  std::vector<std::string> departmentBlock(int department, bool settings);
  std::vector<std::string> hourBlock(int hour, float& sales, float& customers);

  MacroSteps steps_;
};

}  // namespace kevarun
