#pragma once
// The readable description of an install script, from which the script
// builder writes a payload. One keyword per line, then one blank, then the
// value to the end of the line, taken as it stands (blanks included); a
// keyword alone gives an empty value. Blanks and tabs before a keyword are
// ignored, as are empty lines and lines whose first character is ";" or "#".
// The text is 8-bit in the system code page, like the payload it becomes.
//
// Script fields (each at most once; the default in brackets; a GUID is
// "{" 8-4-4-4-12 hexadecimal digits "}"):
//   product-code GUID     revision-code GUID       (both required)
//   title TEXT
//   company TEXT          contact TEXT             help-link URL
//   update-link URL       comments TEXT            version TEXT
//   media-mode N [1]      code-page N [1252]       progress-total N [0]
//   language-choice TEXT [FALSE]                   default-language NAME
// Lists (repeatable, in order):
//   plugin-statement NAME               a statement carried out by a plug-in
//   web-media NAME = DESCRIPTOR         a web media block; the builder scrambles
//   web-media-scrambled NAME = HEX      the same, the descriptor already scrambled
//   component NAME = BYTES              a predefined component size
//   constant NAME = VALUE               a build constant (#NAME#)
//   media-file DIRID FILEID NAME        a media file (ids: 8 hexadecimal digits)
//   native-file FILEID DIRID NAME       a native file header
//   line ITEM TEXT                      one raw line for list item ITEM, added after
//                                       the lines the other keywords give it
// Statements, in script order; the lines after "statement" describe it:
//   statement NAME        starts a statement ("If", "Set Variable", ...): a
//                         name of the interpreter's statement table
//                         (setup/interpreter/statement_table.h), "Label", or a
//                         name given by "plugin-statement"; exact case
//   guid GUID             [a fixed GUID made from the statement's number]
//   disabled              the statement is disabled (flag "C")
//   param TEXT            the next parameter (1, 2, ...); never a statement's
//                         GUID (which would end the record). Each statement
//                         gets every parameter it reads (statementParameterCount
//                         of the statement table), those not given empty; a
//                         statement that reads none and is given none has no
//                         parameter record
//   media FOLDER          the media folder of its files, e.g. OFFLINE\ [empty]
//   source FILE*LINE      its source location [<description name>*<line of
//                         its "statement" keyword, 0-based>]
//   header HEX8           its command header
// In the pairs the name ends at the first " = ".

#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/script/script_payload.h"

namespace scriptbuild {

/// A description that cannot be built; what() reads "NAME:LINE: message"
/// with the 1-based line, or "NAME: message" for a field it lacks.
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The payload that `description` describes; `sourceName` names it in
/// messages and in the default source locations. Throws DescriptionError.
setup::ScriptPayload parseDescription(std::string_view description,
                                      std::string_view sourceName = "script");

/// The GUID a statement gets when its description gives none: statement
/// `index` (0-based) -> "{00000000-0000-4000-8000-" + 12 hexadecimal digits
/// of index + 1 + "}".
std::string defaultStatementGuid(std::size_t index);

}  // namespace scriptbuild
