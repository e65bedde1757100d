#pragma once
// Comma text: a list of items as one line, the form in which the whole
// variable store crosses to and from plug-ins and in which the undo log and
// the native data lines keep their fields. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// Items joined by ",". An item holding a control character or blank
/// (0x00 to 0x20), a double quote or a comma is written between double quotes
/// with each inner double quote doubled; other items, the empty item among
/// them, as they are. A list of exactly one empty item is written as two
/// double quotes (so it does not read back as no item); no items give "".
std::string toCommaText(const std::vector<std::string>& items);
/// The same with another delimiter (which then is quoted in place of ",").
std::string toDelimitedText(const std::vector<std::string>& items, char delimiter);

/// The items of a comma text. Blanks and control characters (0x01 to 0x20)
/// before and after an item are skipped. An item that starts with a double
/// quote runs to the matching closing quote (a doubled quote inside stands
/// for one; a missing closing quote takes the rest); any other item runs up
/// to the next "," or character from 0x00 to 0x20, so an unquoted blank
/// separates items as a comma does. A "," at the very end adds one empty
/// item. An unquoted NUL ends the text. "" gives no items; toCommaText's
/// output always reads back as the same items.
std::vector<std::string> fromCommaText(std::string_view text);

}  // namespace setup
