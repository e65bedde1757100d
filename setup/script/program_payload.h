#pragma once
// Finding the script payload after the running program's own image.

#include <optional>
#include <string>

#include "setup/script/script_payload.h"

namespace setup {

/// The box text when the program carries no payload it can read.
inline constexpr const char* kNoPayloadMessage = "For internal use only";

/// What start-up finds after its image: the payload, or why there is none
/// (nothing appended, a payload cut short or damaged, a file that cannot be
/// read). Start-up ends with kExitNoPayload in every case without one.
struct PayloadSearch {
  std::optional<ScriptPayload> payload;
  std::string problem;
};

/// Never throws for a bad or missing file: the reason is in `problem`.
PayloadSearch findProgramPayload(const std::string& programHostPath);

}  // namespace setup
