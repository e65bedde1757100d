#pragma once
// Conditions of the install script, in two forms:
// - the condition language of "Evaluate Expression": comparisons of quoted
//   operands joined by "and" / "or", with parentheses (EvaluateCondition);
// - the four-parameter condition of "If", "Else If", "While" and "Until":
//   a variable, an operator code, a value and a negation flag, whose
//   comparison is conditionHolds.
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace setup {

inline constexpr std::string_view kConditionError = "ERROR";

/// `EvaluateCondition`: "TRUE", "FALSE", or "ERROR" for a text that is no
/// condition. Grammar (the text is read as if wrapped in parentheses, and
/// nothing may follow the expression):
///   expression := term { word term }      word: "and" or "or", left to
///                                         right without precedence
///   term       := "(" expression ")" | comparison
///   comparison := operand op operand      op: = <> < <= > >=
///   operand    := a double-quoted text, "" standing for one quote
/// Blanks may separate everything; a word or operator runs up to the next
/// blank or double quote. A comparison with a missing operand or an unknown
/// operator is invalid: alone it makes the text "ERROR", joined by "and" /
/// "or" it counts as false. Operands that are both integers (a sign and at
/// least one digit, nothing else) compare as numbers, others byte by byte.
/// Throws ConversionError when such an integer does not fit 32 bits.
std::string EvaluateCondition(std::string_view text);

/// `IsValidCondition`, the script checker's test of an "Evaluate
/// Expression" text whose operands are references such as $NAME$: every "$"
/// becomes a double quote and the result must not be "ERROR". Never throws:
/// an integer too large for 32 bits is a run-time matter, not a syntax fault.
bool IsValidCondition(std::string_view text);

/// The comparison of the four-parameter condition for operator codes other
/// than "5" (which tests whether a variable is defined): when both texts are
/// 32-bit integers, "0", "1", "3" and "4" test equality and "2" left > right;
/// otherwise "0" equals, "1" contains, "2" sorts after (byte by byte), "3"
/// contains ignoring case, "4" equals ignoring ASCII case. "6": left is a
/// higher dotted version than right (CompareDottedVersions; throws
/// ConversionError for a field that is no integer). Any other code: false.
bool compareByOperator(std::string_view op, std::string_view left, std::string_view right);

}  // namespace setup
