/*
 * Reads one table of programmed values from the register and writes them as a text listing.
 * Macro_007 picks a row of kTables by selector, the four Lettura methods pick theirs directly, and
 * both routes end in read, which does the work. The listing grows in a work file that is published
 * under its final name only after the last id has answered, so a reading cut short leaves an
 * earlier listing in place.
 */
#include "kevarun/commands/value_macros.h"

#include <array>
#include <cstdio>

#include "kevarun/basic/vb_error.h"
#include "kevarun/link/frame.h"

namespace kevarun {

using namespace macro_result;

struct ValueMacros::Table {
  /// The routine, as the error trace names it.
  const char* routine;
  /// The table field of the "1090" frame.
  const char* table;
  int lastId;
  const char* workName;
  const char* finalName;
  const char* heading;
};

namespace {

constexpr int kInvalidArgument = 5;
constexpr int kValueTimeoutMs = 8000;
constexpr int kAfterCopyMs = 150;
constexpr int kAfterDeleteMs = 100;

/// By selector - 1.
constexpr std::array<ValueMacros::Table, 4> kTables{{
    {"Lettura_Flag", "2", 250, "READ_FLAG.txt", "READ_FLAG.txt", " Valori FLAG "},
    {"Lettura_Numeri", "5", 600, "READ_NUMERI.txt", "READ_Numeri.txt", " Valori NUMERI "},
    {"Lettura_Descr", "11", 200, "READ_DESCR.txt", "READ_DESCR.txt", " Valori DESCRIZIONI "},
    {"Lettura_Registri", "8", 10, "READ_REG.txt", "READ_REG.txt", " Valori REGISTRI "},
}};

}  // namespace

std::string valueLine(int id, const std::string& value) {
  // Four is a minimum width: an id of 10000 would push the value one column right. Sixteen bytes
  // hold even the longest int, 11 characters and the terminator.
  char number[16];
  std::snprintf(number, sizeof number, "%4d", id);
  return "   " + std::string(number) + "       " + value;
}

std::int16_t ValueMacros::Macro_007(int selector) {
  std::int16_t result = kDone;
  return steps_.trapped("Macro_007", result, [&] {
    WaitCursor hourglass(steps_.env().link.Main);
    if (selector < 1 || selector > static_cast<int>(kTables.size())) {
      throw VbError(kInvalidArgument);
    }
    result = read(kTables[static_cast<std::size_t>(selector - 1)]);
  });
}

std::int16_t ValueMacros::Lettura_Flag() {
  return read(kTables[0]);
}
std::int16_t ValueMacros::Lettura_Numeri() {
  return read(kTables[1]);
}
std::int16_t ValueMacros::Lettura_Descr() {
  return read(kTables[2]);
}
std::int16_t ValueMacros::Lettura_Registri() {
  return read(kTables[3]);
}

std::int16_t ValueMacros::read(const Table& table) {
  std::int16_t result = kDone;
  MacroFile file(steps_.env(), table.workName, table.finalName);
  // An error in here is traced under table.routine and comes back as -2; Macro_007's own trap then
  // sees an ordinary return.
  steps_.trapped(table.routine, result, [&] {
    file.create();
    for (const std::string& line :
         {std::string(" "), std::string(table.heading), " ( il " + steps_.nowText() + " )",
          std::string(" "), std::string("     Id.    Valore")}) {
      file.printLine(line);
    }
    // The prefix of a field changes with its length: table "2" and id 1 give $1090!2!1, table "11"
    // and id 1 give $1090"11!1.
    const std::string frame = "$1090" + CODIFICACAMPOMACRO(table.table);
    for (int id = 1; id <= table.lastId; ++id) {
      const std::string idText = std::to_string(id);
      if (!steps_.exchange({.frame = frame + CODIFICACAMPOMACRO(idText),
                            .code = "1090",
                            .timeoutMs = kValueTimeoutMs})) {
        steps_.setComandoEseguito(false);
        // The return below leaves only the lambda, so the code must be in result first.
        result = kNoReply;
        steps_.discard(file, kAfterDeleteMs);
        return;
      }
      file.printLine(valueLine(id, steps_.field(4)));
    }
    file.printLine(" ");
    file.close();
    steps_.clearFlagStatusOperazione();
    steps_.setComandoEseguito(true);
    steps_.publish(file, kAfterCopyMs);
  });
  return result;
}

}  // namespace kevarun
