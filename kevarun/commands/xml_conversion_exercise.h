#pragma once
// One hostile input through the XML structure reader and the converter:
// shared by the bounded random-input test and the libFuzzer target. Header
// only, for tests and fuzzing; not part of the library.

#include <optional>
#include <string>
#include <string_view>

#include "kevarun/commands/xml_conversion.h"
#include "kevarun/commands/xml_structure.h"

namespace kevarun::testing {

/// What one input came to.
enum class XmlExerciseOutcome { refusedByStructure, converted, refusedByConversion };

/// Runs `file` through INSERISCIFILESUARRAY and, when accepted, through
/// CONVERTISCXMLINTXT with the given data files. Every input must be
/// converted or refused with a reason. Returns what went wrong as text
/// (nothing when all is well) and leaves the outcome in `outcome`. A crash
/// or a hang is the other kind of failure.
inline std::optional<std::string> exerciseXmlBytes(std::string_view file, std::string_view DbCmdKM,
                                                   std::string_view DbParKM, XmlFontState& font,
                                                   XmlExerciseOutcome* outcome = nullptr) {
  const TraceSink quiet = [](const std::string&) {};
  XmlItems items;
  const std::string structure = INSERISCIFILESUARRAY(file, items, quiet);
  if (items.size() > kRigheXmlSize) return std::string("more items than the list holds");
  if (!structure.empty()) {
    if (outcome) *outcome = XmlExerciseOutcome::refusedByStructure;
    if (structure.back() != ')') return "a structure refusal without its line: " + structure;
    return std::nullopt;
  }
  if (items.empty() || items.back() != "</ECR>") {
    return std::string("an accepted structure that does not end with </ECR>");
  }
  const XmlConversionOutcome out = CONVERTISCXMLINTXT(items, DbCmdKM, DbParKM, font, quiet);
  if (out.result.empty()) return std::string("a conversion refused without a reason");
  if (outcome) {
    *outcome = out.result == "OK" ? XmlExerciseOutcome::converted
                                  : XmlExerciseOutcome::refusedByConversion;
  }
  return std::nullopt;
}

}  // namespace kevarun::testing
