#pragma once
// Windows file-name wildcards, as FindFirstFile applies them: letters compare
// without case (code-page fold), and the DOS rules hold:
//   "*"      any run of characters;          "*.*"  every name, dotted or not
//   "?"      one character, or none at a "." or at the end ("KR?.INI" matches
//            "KR.INI" and "KR1.INI", not "KR12.INI")
//   "*."     names without a dot;            "*.TXT" "a.txt" and "a.b.txt",
//            not "a.txt.bak" (a "*" before "." stops at the name's last dot)
//   "."      before "*", "?" or at the end: a dot, or nothing at the end.

#include <string_view>

namespace platform::winpath {

/// True when `name` (one file name, no folder) matches `pattern`.
bool wildcardMatch(std::string_view pattern, std::string_view name);

/// True when `text` holds "*" or "?".
bool hasWildcards(std::string_view text);

}  // namespace platform::winpath
