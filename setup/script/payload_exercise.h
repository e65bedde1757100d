#pragma once
// One hostile input through the payload reader, the checker and the image
// size: shared by the bounded random-input test and the libFuzzer target.
// Header only, for tests and fuzzing; not part of the library.

#include <optional>
#include <string>
#include <string_view>

#include "setup/script/image_size.h"
#include "setup/script/script_checker.h"
#include "setup/script/script_payload.h"
#include "setup/script/statement_data.h"
#include "setup/script/statement_error.h"

namespace setup::testing {

/// Runs `bytes` as a payload and as a program file. Every input must be read
/// or refused with an error; a payload that reads must write back to the
/// same payload and pass through the checker. Returns what went wrong, or
/// nothing. A crash or a hang is the other kind of failure.
inline std::optional<std::string> exercisePayloadBytes(std::string_view bytes) {
  try {
    GetStubSize(bytes);
  } catch (const ImageSizeError&) {
  }
  ScriptPayload payload;
  try {
    payload = readScriptPayload(bytes);
  } catch (const PayloadError&) {
    return std::nullopt;
  }
  try {
    if (!(readScriptPayload(writeScriptPayload(payload)) == payload)) {
      return std::string("the payload does not read back as written");
    }
  } catch (const PayloadError& e) {
    return std::string("a payload that was read cannot be written: ") + e.what();
  }
  ScriptEngineGlobals globals;
  globals.script = payload;
  CheckResult result =
      CheckScript(globals.script, globals.variables, {globals.labels, globals.statementStates},
                  [](std::string_view) { return true; });
  if (result.result != kScriptGood && result.result != kBlockCountsUnbalanced &&
      result.result != kCodeNotAGuid && result.result != kStatementListsMismatch &&
      (result.result < 0 || static_cast<std::size_t>(result.result) >= payload.statementCount())) {
    return "the checker failed a statement that does not exist: " + std::to_string(result.result);
  }
  for (std::size_t i = 0; i < payload.statementCount(); ++i) {
    try {
      GetCommandHeader(globals, i);
    } catch (const StatementError&) {
    }
    GetStatementParam(payload, payload.statementGuids.lineOr(i), 1);
  }
  ExpandBuildConstants(payload.buildConstants, payload.title);
  return std::nullopt;
}

}  // namespace setup::testing
