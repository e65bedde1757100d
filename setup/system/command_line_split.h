#pragma once
// The argument vector a Windows program makes of its command line, by the
// rules of the C runtime every program of the platform starts with. The
// program runner builds a started program's arguments with it, so a command
// line reaches the program as it would on Windows and never passes through a
// shell. Pure; any thread.
//
// Argument 0, the program: runs to the first blank or tab outside double
// quotes; each double quote only switches quoting and is dropped; a
// backslash is an ordinary character.
// Every later argument: blanks and tabs outside double quotes separate
// arguments (several count as one); a run of n backslashes followed by a
// double quote gives n / 2 backslashes, and the quote switches quoting when
// n is even or is a literal double quote when n is odd; inside double quotes
// two double quotes give one literal double quote; backslashes not followed
// by a double quote stay as they are. "" gives an empty argument.

#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// The whole vector; an empty or blank command line gives none.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

/// The arguments of a parameter text (the part after the program), each by
/// the rules of the later arguments.
std::vector<std::string> splitArguments(std::string_view parameters);

}  // namespace setup
