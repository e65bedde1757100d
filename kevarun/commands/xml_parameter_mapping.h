#pragma once
// The fields that one parameter element of an XML command adds to its Keva
// line, by the command's Keva code (trimmed, from DbCmdKM.dat). Most codes
// take the element's value as it is; the rules below translate keywords,
// convert dates, combine and reorder values, or drop elements:
//
//   code 112, <STATION>PAPER</STATION>           adds "1"
//   code 1020, <DOCDATE>12/05/24</DOCDATE>       adds "12052024"
//   code 1302, <ATTRIBUTE>41</ATTRIBUTE>         adds "10;31"
//   code 1330, elements a, b, c                  the line 1330;b;a;c
//
// The rules are a table of rows (kMappingRows in the .cpp), tested row by
// row. An element is recognised by the start of its line ("<CODE>" is not
// "<CODETYPE>"); keywords compare the trimmed value exactly, case too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/basic/error_trap.h"
#include "kevarun/commands/dbconv_records.h"

namespace kevarun {

/// What the conversion of one file remembers from element to element;
/// a fresh one for every file.
struct XmlMappingState {
  /// `ModoSconto`: 1 after a discount command, 2 after an increase.
  int ModoSconto = 0;
  /// A "SETLUCKYMSG" command waits for its FONT element.
  bool luckyMessage = false;
  /// `CodiceAzione` of code 1090: ACTION, then TYPE added to it.
  std::int16_t CodiceAzione = 0;
  /// The line type (1303 LINETYPE), code type (1304 CODETYPE) and ID (1341,
  /// 1342): kept for a later element.
  std::string lineType;
  std::string codeType;
  std::string id;
  /// What the latest 1358 ACTION or DOCTYPE produced (or its trimmed value).
  std::string selector1358;
  /// The elements of the current command converted so far (for 1330).
  int position = 0;
  /// The ";" the line of the current command should hold so far: one per
  /// field the rules meant to add, and those of the data's suffixes and
  /// fixed fields. The conversion checks the line against it, so a value
  /// can never add a field of its own. The remembered texts above carry
  /// theirs with them.
  int separators = 0;
  int lineTypeSeparators = 0;
  int codeTypeSeparators = 0;
  int idSeparators = 0;
};

/// Every Keva code that has a rule of its own.
std::vector<std::string> codesWithRules();

/// The ";" in `text`: the field separators of a command line.
int separatorsIn(std::string_view text);

/// Reads the element's value: `ESTRAIDATIPARAMETRI`, or
/// `ESTRAIDATIPARAMETRI1` (no font state) when `withFont` is false.
using ElementValueReader = std::function<ParameterValue(bool withFont)>;

/// Adds the fields of `element` (its line as stored) of a command with Keva
/// code `code` to `RigaComando`, each led by ";". Reads the value only where
/// the rule needs it. A value stays one field: one holding ";" is refused,
/// since a command line has no way to keep it in its field; one holding a
/// double quote is put between quotes, which the run strips again before
/// the frame is sent (a rule that cuts or converts it refuses it). Returns
/// "" or the reason why the element cannot be converted: the value
/// reader's, "Carattere ; non ammesso nel valore : " + value, "Trama non
/// valida" for a frame of code "C" that does not decode or has a field
/// holding ";", "Valore non valido : " + value for a 1090 TYPE sum beyond 16
/// bits or a quote in a value that is cut or converted.
std::string addElementFields(std::string_view code, std::string_view element,
                             XmlMappingState& state, std::string& RigaComando,
                             const ElementValueReader& read);

}  // namespace kevarun
