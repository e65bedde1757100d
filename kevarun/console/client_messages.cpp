/*
 * Turns the text of a client message into a code, register frames, a number for the answer and a
 * reply time-out, keeping no state between calls. The code is looked up in a table whose framing
 * rule tells which fields go into the frames, and each field is encoded on its own. Numbers that
 * cannot be read give a fallback value, except in clientFrames, which lets the error reach its
 * caller.
 */
#include "kevarun/console/client_messages.h"

#include <array>
#include <cstdio>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

/// How an admitted code becomes frames.
enum class Framing {
  codeAlone,  // field 0 only; the other fields are dropped
  triples,    // field 0 alone, or one frame per code;value;text triple
  codeAndOne  // field 0 and field 1
};

struct AdmittedCode {
  std::int16_t code;
  Framing framing;
};

// A code added here with Framing::triples must be added to opensTriple too, or the walk in
// clientFrames steps over it and makes no frame.
constexpr std::array<AdmittedCode, 8> kAdmittedCodes{{
    {100, Framing::codeAlone},
    {713, Framing::codeAlone},
    {1300, Framing::codeAlone},
    {212, Framing::triples},
    {312, Framing::triples},
    {1090, Framing::triples},
    {1302, Framing::triples},
    {912, Framing::codeAndOne},
}};

/// The codes that open a triple inside a grouped message.
bool opensTriple(const std::string& field) {
  const double n = val(field);
  return n == 212 || n == 312 || n == 1302 || n == 1090;
}

/// The replies of the codes 1000 to 1099 take longer.
constexpr int kLongCodeFirst = 1000;
constexpr int kLongCodeLast = 1099;
constexpr int kLongClientReplyMs = 10000;
constexpr int kClientReplyMs = 6000;

}  // namespace

// Text without a leading number reads as 0, which is a valid code here but has no row in the
// table, so clientFrames refuses it.
std::optional<std::int16_t> clientMessageCode(std::string_view message) {
  try {
    return cint(val(message));
  } catch (const VbError&) {
    return std::nullopt;
  }
}

std::string clientMessageNumber(std::string_view message, bool nearestLong,
                                const CampiComando& fields) {
  try {
    const double n = val(message);
    return nearestLong ? cstr(clng(n)) : cstr(n);
  } catch (const VbError&) {
    return fields[0];
  }
}

std::vector<std::string> clientFrames(std::int16_t code, const CampiComando& fields) {
  const AdmittedCode* rule = nullptr;
  for (const AdmittedCode& row : kAdmittedCodes) {
    if (row.code == code) rule = &row;
  }
  if (!rule) return {};
  const int last = fields.UltimoCampoComando;
  switch (rule->framing) {
    case Framing::codeAlone:
      return {CODIFICACAMPO(fields[0])};
    case Framing::codeAndOne:
      return {CODIFICACAMPO(fields[0]) + CODIFICACAMPO(fields[1])};
    case Framing::triples:
      break;
  }
  if (last == 0) return {CODIFICACAMPO(fields[0])};
  std::vector<std::string> frames;
  // A field past the last one is empty.
  const auto at = [&](int i) -> std::string {
    return i < CampiComando::kCount ? fields[i] : std::string();
  };
  // A triple moves the walk by three, a stray field by one: "1090;7;A;1090;8;B" has last = 5 and
  // gives frames at 0 and 3. A code in the very last field opens nothing.
  for (int i = 0; i <= last - 1;) {
    if (!opensTriple(fields[i])) {
      ++i;
      continue;
    }
    frames.push_back(CODIFICACAMPO(at(i)) + CODIFICACAMPO(at(i + 1)) +
                     CODIFICACAMPO(TOGLIVIRGOLETTE(at(i + 2))));
    i += 3;
  }
  return frames;
}

bool holdsOverlongField(const CampiComando& fields) {
  for (const std::string& field : fields.fields) {
    if (field.size() > kMaxFieldLength) return true;
  }
  return false;
}

std::string frameCode(std::string_view frame) {
  if (frame.empty()) return {};
  // The first byte is the field's length plus 32: "$1090" starts with 36, so four characters
  // follow. Lengths above 95 give bytes above 127, which a signed char would show as negative,
  // hence the cast.
  const int length = static_cast<unsigned char>(frame[0]) - 32;
  if (length < 0 || static_cast<std::size_t>(length) > frame.size() - 1) return {};
  return std::string(frame.substr(1, static_cast<std::size_t>(length)));
}

int clientReplyTimeoutMs(std::string_view code) {
  double n = 0;
  try {
    n = val(code);
  } catch (const VbError&) {
    return kClientReplyMs;
  }
  return n >= kLongCodeFirst && n <= kLongCodeLast ? kLongClientReplyMs : kClientReplyMs;
}

}  // namespace kevarun
