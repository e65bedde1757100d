#pragma once
// Web media descriptors: the script's web media list (payload item 14) pairs
// each block name with its descriptor, stored scrambled. The descrambled
// descriptor (and any password in it) is a SecretText: it never reaches a
// trace or an error text.

#include <string>
#include <string_view>

#include "setup/script/secret_text.h"
#include "setup/script/text_list.h"

namespace setup {

/// `GetWebMediaBlockValue`: the line after the first name line (positions
/// 0, 2, 4 ...) that equals `blockName` ignoring case; "" when none. A
/// descriptor line is never taken for a name.
std::string GetWebMediaBlockValue(const TextList& webMediaBlocks, std::string_view blockName);

/// `DescrambleText`: hexadecimal pairs to bytes, each byte combined by
/// exclusive-or with its position (low 8 bits), and the result read again
/// as hexadecimal pairs with the digits of each pair swapped. A trailing odd
/// character is ignored at both steps. Throws StatementError for a pair that
/// is not hexadecimal; the message holds no part of the text.
SecretText DescrambleText(std::string_view scrambled);

/// The inverse of DescrambleText, for the script builder: the scrambled
/// form (upper-case hexadecimal) of a plain descriptor.
std::string scrambleText(std::string_view plain);

}  // namespace setup
