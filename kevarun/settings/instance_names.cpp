/*
 * Maps the instance argument to the file, folder and share names that instance uses.
 * instanceNumber normalises the text, instanceNames turns the result into a full set of names or
 * nothing, and oldTraceFolder derives one more folder from such a set.
 */
#include "kevarun/settings/instance_names.h"

#include "kevarun/basic/strings.h"

namespace kevarun {

std::string instanceNumber(std::string_view argument) {
  std::string number = trim(argument);
  return number.empty() ? "1" : number;
}

std::optional<NomiIstanza> instanceNames(std::string_view number) {
  if (number.empty() || number == "1" || number == "0") {
    // The values follow the member order of NomiIstanza; all are strings, so a swapped pair would
    // still compile.
    NomiIstanza names{"\\KR_IN",        "KR_INPUT",       "\\KR_OUT",     "KR_OUTPUT",
                      "\\ConfigKR.ini", "\\ConfigKR.rel", "\\Status.ini", "\\Trace.txt",
                      "\\ShareDir.bat", "\\Temp",         "ECR_NU.TXT"};
    if (number == "0") names.settingsTemplate.clear();
    return names;
  }
  // The length test comes first, so number[0] exists and "02" or "10" is refused; "3" passes and
  // gets the suffix "2".
  if (number.size() != 1 || number[0] < '2' || number[0] > '5') return std::nullopt;
  // Instance n uses the suffix n - 1.
  const std::string s(1, static_cast<char>(number[0] - 1));
  return NomiIstanza{"\\KR_IN_" + s,
                     "KR_INPUT_" + s,
                     "\\KR_OUT_" + s,
                     "KR_OUTPUT_" + s,
                     "\\ConfigKR" + s + ".ini",
                     "\\ConfigKR" + s + ".rel",
                     "\\Status" + s + ".ini",
                     "\\Trace" + s + ".txt",
                     "\\ShareDir" + s + ".bat",
                     "\\Temp" + s,
                     "ECR" + s + "_NU.TXT"};
}

std::string oldTraceFolder(const NomiIstanza& names) {
  return names.tempFolder + "\\OldTrace";
}

}  // namespace kevarun
