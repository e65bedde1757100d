// The runtime's numbers: any text read as a number (Val, CDbl, CInt, CLng,
// CByte, CBool) and written back (Str, CStr); out of range is a run-time
// error (6 or 13), never anything else.

#include "fuzz/fuzz_util.h"
#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"

namespace {

template <class Conversion>
void tryConversion(Conversion&& conversion) {
  try {
    conversion();
  } catch (const kevarun::VbError&) {
    // Overflow or type mismatch, as the runtime raises them.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::bytesOf(data, size);
  double value = 0;
  tryConversion([&] { value = kevarun::val(text); });
  kevarun::str(value);
  kevarun::cstr(value);
  tryConversion([&] { kevarun::cdbl(text); });
  tryConversion([&] { kevarun::cint(text); });
  tryConversion([&] { kevarun::clng(text); });
  tryConversion([&] { kevarun::cbyte(text); });
  tryConversion([&] { kevarun::cbool(text); });
  tryConversion([&] { kevarun::cint(value); });
  tryConversion([&] { kevarun::clng(value); });
  tryConversion([&] { kevarun::roundHalfEven(value); });
  return 0;
}
