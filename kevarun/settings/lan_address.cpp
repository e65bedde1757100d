/*
 * Moves an address between one dotted text and four text boxes, and checks what the boxes hold.
 * Splitting does not validate, and checking does not change the text; it reports through its
 * result and the box colours.
 */
#include "kevarun/settings/lan_address.h"

#include <string>

#include "kevarun/basic/strings.h"
#include "platform/forms/colors.h"

namespace kevarun {

namespace {

using platform::forms::rgb;

constexpr int kBoxLength = 3;
constexpr int kBoxes = 4;

void putGroup(const AddressBoxes& boxes, int index, std::string_view group) {
  boxes(index).setText(left(group, kBoxLength));
}

// True for an empty text as well, so the caller tests for that separately.
bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void DIVIDILANADD(std::string_view LanAdd, const AddressBoxes& Text15,
                  const TraceSink& traceFileOnly) {
  trapErrors(traceFileOnly, ErrorTail::handler("DIVIDILANADD"), [&] {
    std::string_view rest = LanAdd;
    for (int box = 0; box < kBoxes; ++box) {
      std::size_t dot = rest.find('.');
      if (dot == std::string_view::npos) {
        putGroup(Text15, box, rest);
        return;
      }
      putGroup(Text15, box, rest.substr(0, dot));
      // After a trailing dot the rest is empty, and the next box is cleared: "10." gives "10" and
      // "".
      rest.remove_prefix(dot + 1);
    }
  });
}

bool CHECKLANADD(const AddressBoxes& Text15, const TraceSink& traceFileOnly) {
  bool failed = false;
  trapErrors(traceFileOnly, ErrorTail::handler("CHECKLANADD"), [&] {
    for (int index = 0; index < kBoxes; ++index) {
      platform::forms::TextBox& box = Text15(index);
      box.setBackColor(rgb(255, 255, 255));
      box.setForeColor(rgb(0, 0, 0));
      std::string group = trim(box.text());
      if (group.empty() || !allDigits(group)) {
        box.setBackColor(rgb(255, 0, 0));
        box.setForeColor(rgb(255, 255, 255));
        failed = true;
        // Leaves only the lambda; the result travels in failed, which is captured by reference.
        return;
      }
    }
  });
  return failed;
}

}  // namespace kevarun
