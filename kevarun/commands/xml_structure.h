#pragma once
// The structure of a Keva Manager XML command file, read line by line: every
// marker stands alone on its line and every element of a command on a line
// of its own.
//
//   <?xml version="1.0"?>          declaration, comments: skipped
//   <ECR>                          item 0
//   <CMD>
//   <SALE>                         the command element
//   <DESCRIPTION>PENNA</DESCRIPTION>
//   <AMOUNT>150</AMOUNT>
//   </SALE>
//   </CMD>
//   <CMD>
//   <CLOSERECEIPT/>                stored as "<CLOSERECEIPT></CLOSERECEIPT>"
//   </CMD>
//   </ECR>                         the last item; nothing after it is read
//
// Each significant line is stored as an item, trimmed of blanks and without
// tabs; xml_conversion.h converts the items command by command.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// `RigheXml`: the significant lines of the file being converted.
using XmlItems = std::vector<std::string>;
/// Items a file may have (indexes 0 to 5000).
inline constexpr std::size_t kRigheXmlSize = 5001;
/// Lines a file may have, and bytes a line may have.
inline constexpr int kMaxXmlLines = 32767;
inline constexpr std::size_t kMaxXmlLineLength = 32767;

/// `TOGLITAB(text)`: the text without its tabs.
std::string TOGLITAB(std::string_view text);

/// `INSERISCIFILESUARRAY`, over the bytes of the file (the work folder's
/// "T_" copy): fills `RigheXml` from index 0 and returns "" when the file has
/// the structure above. Otherwise the reason, ending with the number of the
/// line read last:
///   "Manca <ECR>.     (Linea : n)"   <CMD> before any <ECR>
///   "Manca <ECR>.    (Linea : n)"    the end of the file, or </ECR>, without <ECR>
///   "Manca </ECR>.     (Linea : n)"  the end of the file after <ECR>
///   "Struttura errata <CMD> ... </CMD>.     (Linea : n)"  a <CMD> inside a
///       command, a </CMD> outside one, an </ECR> inside one
/// A file beyond the limits above is refused with a reason that says so,
/// after the file line " -----> Errore in routine INSERISCIFILESUARRAY : "
/// + number (9 too many items, 6 too many lines or too long a line).
/// Lines end at CR LF, CR or LF.
std::string INSERISCIFILESUARRAY(std::string_view fileBytes, XmlItems& RigheXml,
                                 const TraceSink& traceFileOnly);

}  // namespace kevarun
