#pragma once
// The plain text of a rich-text (.rtf) file, for the read-only rich edits
// of setup's pages (readme and licence): no fonts, colours or pictures are
// kept, only the characters a reader sees and the paragraph breaks.

#include <string>
#include <string_view>

namespace setup::wizard {

/// Reads groups ("{" and "}"), control words with their numeric parameter
/// and the one space that ends them, control symbols, "\par" and "\line"
/// (CR LF), "\tab", "\'hh" (the byte hh of the code page) and "\uN" with its
/// fallback character skipped. Groups that hold no text (the font, colour
/// and style tables, "\*" destinations, pictures, the document information)
/// are skipped whole. Text that is no rich text comes back as it is.
std::string RtfToPlainText(std::string_view rtf);

}  // namespace setup::wizard
