/*
 * Cuts a command line at its semicolons into numbered fields: the code goes to field 0, the
 * parameters follow from field 1. The two public splitters differ only in how field 0 is read.
 * Each parameter passes through CONVERTICHRSPACE(), which expands a placeholder into blanks.
 */
#include "kevarun/commands/command_fields.h"

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"

namespace kevarun {

namespace {

constexpr std::string_view kPlaceholder = "CHRSPACENUM";

/// Stores the parameters after the first ";" of `line` from field 1 on.
/// Raises VbError 9 for a 102nd field; the fields stored before stay.
void splitParameters(std::string_view line, CampiComando& out, const TraceSink& traceFileOnly) {
  std::string rest(line);
  int i = 1;
  for (;;) {
    // Drops everything up to the first ";": the code on the first pass, the field just stored on
    // later ones. For "A;b;c" rest is "b;c", then "c".
    rest = trim(rest.substr(rest.find(';') + 1));
    const std::size_t next = rest.find(';');
    if (i >= CampiComando::kCount) throw VbError(kErrSubscript);
    if (next == std::string::npos) {
      out[i] = CONVERTICHRSPACE(rest, traceFileOnly);
      break;
    }
    out[i] = CONVERTICHRSPACE(trim(std::string_view(rest).substr(0, next)), traceFileOnly);
    ++i;
  }
  out.UltimoCampoComando = static_cast<std::int16_t>(i);
}

CampiComando split(std::string_view line, std::string_view routine, bool numericCode,
                   const TraceSink& traceFileOnly) {
  // Declared outside the trapped body, so the fields stored before an error are still returned.
  CampiComando out;
  trapErrors(traceFileOnly, ErrorTail::routine(routine), [&] {
    if (numericCode) {
      // val() stops at the ";", so the whole line can be passed. Leading zeros are lost: "007;x"
      // gives "7".
      out[0] = cstr(val(line));
    } else {
      out[0] = trim(line.substr(0, line.find(';')));
    }
    if (line.find(';') == std::string_view::npos) return;
    splitParameters(line, out, traceFileOnly);
    // Reached only when the line has a ";", so "2;x" gives "002" while a bare "2" stays "2".
    if (numericCode && out[0] == "2") out[0] = "002";
  });
  return out;
}

}  // namespace

CampiComando ASSEGNACOMANDO(std::string_view line, const TraceSink& traceFileOnly) {
  return split(line, "ASSEGNACOMANDO", true, traceFileOnly);
}

CampiComando ASSEGNAMACRO(std::string_view line, const TraceSink& traceFileOnly) {
  return split(line, "ASSEGNAMACRO", false, traceFileOnly);
}

std::string CONVERTICHRSPACE(std::string_view field, const TraceSink& traceFileOnly) {
  std::string result;
  trapErrors(traceFileOnly, ErrorTail::routineColon("CONVERTICHRSPACE"), [&] {
    // The position found in the upper-case copy is used on the original, which requires ucase() to
    // keep the length.
    const std::size_t p = ucase(field).find(kPlaceholder);
    if (p == std::string::npos) {
      result = std::string(field);
      return;
    }
    const std::string_view tail = field.substr(p + kPlaceholder.size());
    const std::size_t blank = tail.find(' ');
    if (blank == std::string_view::npos) {
      result = " ";
      return;
    }
    const double count = roundHalfEven(val(tail.substr(0, blank)));
    if (count < 0 || count > 32767) {
      result = " ";
      return;
    }
    // "CHRSPACENUM3 xyz" gives three blanks and "xyz"; text before the placeholder is dropped.
    result = space(static_cast<long>(count)) + trim(tail.substr(blank + 1));
  });
  return result;
}

}  // namespace kevarun
