/*
 * Answers questions about the screen and the hardware from a stored DPI value and small text
 * files. The machine tests go through dmi(), which reads its file anew on each call and gives ""
 * for a missing one, so an absent file simply fails to match.
 */
#include "setup/system/system_probes.h"

#include <fstream>

#include "platform/text/casefold.h"

namespace setup {
namespace {

using platform::text::equalsNoCaseAscii;
using platform::text::findNoCase;

// The size check comes first, so a text shorter than the prefix is no match.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace

SystemProbes::SystemProbes(std::string dmiFolder, std::optional<int> screenDpi)
    : dmiFolder_(std::move(dmiFolder)), screenDpi_(screenDpi) {}

std::string SystemProbes::dmi(std::string_view name) const {
  std::ifstream in(dmiFolder_ + "/" + std::string(name));
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  const char* blanks = " \t\r\n";
  std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // For "  ab c " the first non-blank is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters
  // remain; inner blanks stay.
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

int SystemProbes::GetScreenDpi() const {
  return screenDpi_.value_or(-1);
}

bool SystemProbes::RunningUnderVirtualPC() const {
  // Both names must match, because Microsoft also makes physical machines that carry its name as
  // maker.
  return equalsNoCaseAscii(dmi("sys_vendor"), "Microsoft Corporation") &&
         equalsNoCaseAscii(dmi("product_name"), "Virtual Machine");
}

bool SystemProbes::RunningUnderVMware() const {
  for (const char* maker : {"sys_vendor", "board_vendor", "bios_vendor"}) {
    // Found anywhere in the text, so a maker name with further words still counts.
    if (findNoCase(dmi(maker), "VMware") != std::string::npos) return true;
  }
  return startsWithNoCase(dmi("product_name"), "VMware");
}

std::string SystemProbes::GetBaseBoardText() const {
  std::string maker = dmi("board_vendor");
  std::string product = dmi("board_name");
  // Only two empty names give ""; with one missing the blank stays, so maker "Acme" alone gives
  // "Acme ".
  if (maker.empty() && product.empty()) return {};
  return maker + " " + product;
}

}  // namespace setup
