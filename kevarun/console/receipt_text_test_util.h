#pragma once
// Test helper: the text of a receipt command file, and the receipt number of
// its answer.

#include <string>

namespace kevarun::testing {

/// A receipt of `sales` sale lines ("1301;ART <tag> <n>;<cents>;1;1") paid in
/// full ("1320;0;1"), CR LF lines.
inline std::string receiptFile(const std::string& tag, int sales, int cents = 100) {
  std::string text;
  for (int n = 1; n <= sales; ++n) {
    text += "1301;ART " + tag + " " + std::to_string(n) + ";" + std::to_string(cents) + ";1;1\r\n";
  }
  return text + "1320;0;1\r\n";
}

/// The value after "Numero Scontrino : " in an answer; "" when none.
inline std::string receiptNumberOf(const std::string& answer) {
  const std::string label = "Numero Scontrino : ";
  const std::size_t at = answer.find(label);
  if (at == std::string::npos) return {};
  const std::size_t end = answer.find("\r\n", at);
  return answer.substr(at + label.size(), end == std::string::npos ? end : end - at - label.size());
}

}  // namespace kevarun::testing
