#pragma once
// What the tests of the deferred statements share: statements written in
// the description form (with a command header and a media folder, which the
// compact lines cannot give), and the properties a run gave the Windows
// Installer.

#include <string>
#include <vector>

#include "setup/statements/statement_test_util.h"

namespace setup {

/// A statement of a description: its name, its parameters, and its command
/// header and media folder when it has them.
inline std::string describedStatement(const std::string& name,
                                      const std::vector<std::string>& params,
                                      const std::string& header = "",
                                      const std::string& media = "") {
  std::string text = "statement " + name + "\n";
  for (const std::string& param : params) text += "param " + param + "\n";
  if (!header.empty()) text += "header " + header + "\n";
  if (!media.empty()) text += "media " + media + "\n";
  return text;
}

/// A "Set Variable" in the description form.
inline std::string describedSet(const std::string& name, const std::string& value) {
  return describedStatement("Set Variable", {name, value});
}

/// The properties the run gave the Windows Installer ("NAME=VALUE"), in
/// order, less the action switches the preamble turns off.
inline std::vector<std::string> installerProperties(const StatementBench& bench) {
  std::vector<std::string> out;
  for (const std::string& call : bench.engines.calls) {
    if (!call.starts_with("AddMsiProperty ") || call.ends_with("=FALSE")) continue;
    out.push_back(call.substr(15));
  }
  return out;
}

}  // namespace setup
