#pragma once
// "Mathematics": one operation on 64-bit integers given as text, the result
// stored as decimal text.

namespace setup {

class StatementHandlers;

/// Parameter 1 (a) and 2 (b) expanded and read as 64-bit integers,
/// parameter 3 the operation code, parameter 4 the result variable. Codes:
/// 0 a+b, 1 a-b, 2 a*b, 3 a div b, 4 a mod b, 5 and, 6 or, 7 xor, 8 a shifted
/// left by b, 9 a shifted right by b (zeros in), 10 not a, 11 the code of
/// parameter 1's first character, 12 the character of a's low byte, 13 the
/// generator's multiplier and increment := a, b (result a+b), 14 its value
/// := a, 15 its next value, modulo a. Arithmetic wraps in 64 bits and never
/// traps: the lowest number divided by -1 is itself (remainder 0). A
/// failure (an operand or code that is no integer, a division by 0, a shift
/// count outside 0 to 63, code 11 on an empty text, an unknown code) stores
/// "" and the script goes on.
void addMathematicsStatement(StatementHandlers& handlers);

}  // namespace setup
