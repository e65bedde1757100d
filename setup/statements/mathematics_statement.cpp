/*
 * Carries out one integer operation per statement and stores its result as text. runMathematics
 * makes sure that the target variable exists, lets mathResult read the operands and compute, and
 * writes the outcome back. The helpers throw NoMathResult for anything that has no answer, and
 * runMathematics turns that into "". Sums, products and shifts are done on unsigned bits, because
 * signed overflow is undefined in C++. The three generator codes share state that lives in the
 * run, so their results depend on earlier statements.
 */
#include "setup/statements/mathematics_statement.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/text/casefold.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

using MathNumber = std::int64_t;
using MathBits = std::uint64_t;

/// The generator's value is kept below this modulus.
constexpr MathNumber kGeneratorModulus = 32767;

// The underlying type is fixed, so any 64-bit number can be cast to this enum; one without a name
// ends in the default case of mathResult. The numeric order counts too, as mathResult compares
// codes with `<`.
enum class MathCode : MathNumber {
  Add = 0,
  Subtract = 1,
  Multiply = 2,
  Divide = 3,
  Remainder = 4,
  And = 5,
  Or = 6,
  Xor = 7,
  ShiftLeft = 8,
  ShiftRight = 9,
  Not = 10,  // codes below this one read b
  CharacterCode = 11,
  Character = 12,
  SeedGenerator = 13,
  SetGeneratorValue = 14,
  NextGeneratorValue = 15,
};

/// The operation cannot give a result; the statement stores "".
struct NoMathResult {};

// Reads the bits as two's complement, so all ones become -1.
MathNumber mathWrapped(MathBits bits) {
  return static_cast<MathNumber>(bits);
}

MathNumber signedQuotient(MathNumber a, MathNumber b) {
  if (b == 0) throw NoMathResult{};
  // The lowest number divided by -1 does not fit in 64 bits and can trap in the processor, so this
  // divisor is handled by negating the bits.
  if (b == -1)
    return mathWrapped(MathBits{0} - static_cast<MathBits>(a));  // the lowest number stays
  // Rounds toward zero: -7 / 2 gives -3.
  return a / b;
}

MathNumber signedRemainder(MathNumber a, MathNumber b) {
  if (b == 0) throw NoMathResult{};
  if (b == -1) return 0;
  // The sign follows a: -7 % 2 gives -1, and 7 % -2 gives 1.
  return a % b;
}

unsigned mathShiftCount(MathNumber b) {
  // Shifting a 64-bit value by 64 or more, or by a negative count, is undefined in C++.
  if (b < 0 || b > 63) throw NoMathResult{};
  return static_cast<unsigned>(b);
}

std::int32_t mathLow32(MathNumber value) {
  // Drops the upper half: -4294967295 becomes 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<MathBits>(value)));
}

MathNumber mathOperand(std::string_view text) {
  std::optional<MathNumber> value = parseInteger64(text);
  if (!value) throw NoMathResult{};
  return *value;
}

/// The result text of one operation; throws NoMathResult.
std::string mathResult(Statement& statement) {
  // The code is taken as written, without expanding variables, unlike the two operands.
  const auto code = static_cast<MathCode>(mathOperand(statement.param(3)));
  const std::string first = statement.expanded(1);
  // Code 11 works on the text itself, so "A" must not be parsed as a number.
  const MathNumber a = code == MathCode::CharacterCode ? 0 : mathOperand(first);
  // b is parsed only where it is used. For the other codes a text such as "x" there does no harm.
  const MathNumber b = code < MathCode::Not || code == MathCode::SeedGenerator
                           ? mathOperand(statement.expanded(2))
                           : 0;
  const auto ua = static_cast<MathBits>(a);
  const auto ub = static_cast<MathBits>(b);
  NumberGenerator& generator = statement.run().generator;
  switch (code) {
    case MathCode::Add:
      return std::to_string(mathWrapped(ua + ub));
    case MathCode::Subtract:
      return std::to_string(mathWrapped(ua - ub));
    case MathCode::Multiply:
      return std::to_string(mathWrapped(ua * ub));
    case MathCode::Divide:
      return std::to_string(signedQuotient(a, b));
    case MathCode::Remainder:
      return std::to_string(signedRemainder(a, b));
    case MathCode::And:
      return std::to_string(mathWrapped(ua & ub));
    case MathCode::Or:
      return std::to_string(mathWrapped(ua | ub));
    case MathCode::Xor:
      return std::to_string(mathWrapped(ua ^ ub));
    case MathCode::ShiftLeft:
      return std::to_string(mathWrapped(ua << mathShiftCount(b)));
    case MathCode::ShiftRight:
      // The shift is on unsigned bits, so zeros come in from the left: -1 shifted by 60 gives 15.
      return std::to_string(mathWrapped(ua >> mathShiftCount(b)));
    case MathCode::Not:
      return std::to_string(mathWrapped(~ua));
    case MathCode::CharacterCode:
      if (first.empty()) throw NoMathResult{};
      // Without the cast, a byte such as 0xE9 could come out negative where char is signed; here
      // it gives 233.
      return std::to_string(static_cast<unsigned char>(first[0]));
    case MathCode::Character:
      return std::string(1, static_cast<char>(ua & 0xFF));
    case MathCode::SeedGenerator:
      generator.multiplier = mathLow32(a);
      generator.increment = mathLow32(b);
      // The sum uses the full 64-bit operands, while the generator keeps just their low 32 bits.
      return std::to_string(mathWrapped(ua + ub));
    case MathCode::SetGeneratorValue:
      generator.value = mathLow32(a);
      return std::to_string(generator.value);
    case MathCode::NextGeneratorValue: {
      // m * x + c in 32 bits, wrapping; the state moves on before the
      // draw, even when the draw then fails (a = 0).
      const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(generator.multiplier) *
                                                   static_cast<std::uint32_t>(generator.value) +
                                               static_cast<std::uint32_t>(generator.increment));
      // `%` keeps the sign of t, so the state can be negative as well.
      generator.value = static_cast<std::int32_t>(t % kGeneratorModulus);
      // The draw uses t before it is reduced. With multiplier 5, increment 3 and value 2, t is 13
      // and a draw modulo 10 gives 3.
      return std::to_string(signedRemainder(t, a));
    }
    default:
      throw NoMathResult{};
  }
}

void runMathematics(Statement& statement) {
  const std::string target = statement.param(4);
  ScriptVariables& vars = statement.variables();
  // Done before the operands are read, so the variable exists even when the operation fails.
  if (!target.empty() && !vars.VariableDefined(target))
    vars.DefineVariable(platform::text::upper(target), "", statement.actionContext());
  std::string result;
  try {
    result = mathResult(statement);
  } catch (const NoMathResult&) {
    result.clear();
  }
  // A failure overwrites the older value with "". Without a target the operation has still run,
  // which matters for the generator codes.
  if (!target.empty()) vars.SetVariable(target, result, statement.actionContext());
}

}  // namespace

void addMathematicsStatement(StatementHandlers& handlers) {
  handlers.set("Mathematics", runMathematics);
}

}  // namespace setup
