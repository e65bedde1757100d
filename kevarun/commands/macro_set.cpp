/*
 * Joins the macro block's call signatures to the report, data and value objects of the set,
 * dropping the text argument that Macro_001, Macro_004 and Macro_007 do not take. Each lambda
 * holds the set's address, not copies of its objects.
 */
#include "kevarun/commands/macro_set.h"

namespace kevarun {

MacroRoutines MacroSet::routines() {
  return {
      .Macro_001 = [this](const std::string& id,
                          const std::string& /*unused*/) { return reports.Macro_001(id); },
      .Macro_002 = [this](const std::string& id) { return reports.Macro_002(id); },
      .Macro_003 =
          [this](const std::string& type, const std::string& department,
                 const std::string& fileName) {
            return data.Macro_003(type, department, fileName);
          },
      .Macro_004 = [this](const std::string& /*unused*/) { return data.Macro_004(); },
      .Macro_007 = [this](int selector,
                          const std::string& /*unused*/) { return values.Macro_007(selector); },
  };
}

}  // namespace kevarun
