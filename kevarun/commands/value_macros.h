#pragma once
// The value-reading macros: one table of the register's programmed values
// read id by id with "$1090" + table + id, and listed in a file of the
// output folder. `Macro_007(selector)` runs one of four near twins:
//
//   selector  macro name               routine           ids     table  file
//   1         READVALORI_FLAG          Lettura_Flag      1..250  2      READ_FLAG.txt
//   2         READVALORI_NUMERI        Lettura_Numeri    1..600  5      READ_Numeri.txt
//   3         READVALORI_DESCRIZIONI   Lettura_Descr     1..200  11     READ_DESCR.txt
//   4         READVALORI_REGISTRI      Lettura_Registri  1..10   8      READ_REG.txt
//
// (the numbers' work copy is "READ_NUMERI.txt"). The file:
//
//    Valori FLAG
//    ( il 01/01/2026 10:00:00 )
//
//        Id.    Valore
//         1       0            (the id right-aligned in 4, then the value as received)
//   ...
//
// A reply with any result gives its value (index 4); a value without reply
// ends the reading with -1, the values read so far discarded. Results:
// macro_support.h.

#include <cstdint>
#include <string>

#include "kevarun/commands/macro_support.h"

namespace kevarun {

/// The line of one value: three blanks, the id right-aligned in four
/// characters, seven blanks, the value.
std::string valueLine(int id, const std::string& value);

/// Loop thread only; REQUIRES no exchange waiting when a macro starts.
class ValueMacros {
 public:
  explicit ValueMacros(MacroEnvironment environment) : steps_(std::move(environment)) {}

  /// `Macro_007(selector)`: the reading of `selector` (1 to 4) with the
  /// hourglass on the main window. Another selector is a run-time error.
  std::int16_t Macro_007(int selector);

  std::int16_t Lettura_Flag();
  std::int16_t Lettura_Numeri();
  std::int16_t Lettura_Descr();
  std::int16_t Lettura_Registri();

  /// One member of the family.
  struct Table;

 private:
  std::int16_t read(const Table& table);

  MacroSteps steps_;
};

}  // namespace kevarun
