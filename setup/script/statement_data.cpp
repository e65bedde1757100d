#include "setup/script/statement_data.h"

#include <cctype>

#include "platform/text/casefold.h"
#include "setup/script/statement_error.h"
#include "setup/variables/native_settings.h"
#include "setup/variables/value_text.h"
#include "setup/variables/variable_manager.h"

namespace setup {

namespace {

namespace text = platform::text;

constexpr char kConstantMark = '#';
constexpr std::string_view kLocModeReference = "#LOCMODE#";
constexpr std::string_view kLocModeNewOnly = "NEWONLY";
constexpr std::string_view kLocModeVarsOnly = "VARSONLY";
constexpr std::string_view kLocalizationKeyStart = "VELDRASH$";
constexpr std::string_view kLocalizationKeyEnd = "$VELDRASH";
constexpr std::string_view kNoCommandHeader =
    "Unable to obtain command headers. Please rebuild your project.";

// Build-constant expansion stops after this many passes even when each pass
// still changes the text (a constant whose value holds its own reference).
constexpr int kMaxBuildConstantPasses = 64;

/// The next "#NAME#" (`reference`, compared ignoring case) at or after `from`.
std::size_t findReference(const std::string& text, std::string_view reference, std::size_t from) {
  for (std::size_t at = text.find(kConstantMark, from); at != std::string::npos;
       at = text.find(kConstantMark, at + 1)) {
    if (text.size() - at < reference.size()) return std::string::npos;
    if (text::equalsNoCase(std::string_view(text).substr(at, reference.size()), reference)) {
      return at;
    }
  }
  return std::string::npos;
}

/// Replaces every `reference` in `text` by `value`, in one scan of the text
/// (an inserted value is not scanned again in this pass); spends one unit of
/// `budget` per replacement. False when the budget or the length bound
/// stopped it; the replacements made so far stay.
bool replaceAll(std::string& text, std::string_view reference, std::string_view value,
                int& budget) {
  std::size_t at = findReference(text, reference, 0);
  if (at == std::string::npos) return true;
  std::string out;
  std::size_t from = 0;
  bool complete = true;
  while (at != std::string::npos) {
    // The text's length once this reference is replaced.
    const std::size_t length = out.size() + (text.size() - from) - reference.size() + value.size();
    if (budget <= 0 || length > kMaxExpandedLength) {
      complete = false;
      break;
    }
    --budget;
    out.append(text, from, at - from);
    out.append(value);
    from = at + reference.size();
    at = findReference(text, reference, from);
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
  return complete;
}

/// "{" 8-4-4-4-12 hexadecimal digits "}", the form of a statement's GUID.
bool looksLikeGuid(std::string_view text) {
  constexpr std::string_view kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'x' ? !std::isxdigit(static_cast<unsigned char>(text[i]))
                         : text[i] != kShape[i])
      return false;
  }
  return true;
}

}  // namespace

std::string GetStatementParam(std::span<const TextList> parameterLists,
                              const TextList& statementGuids, std::string_view guid, long long n) {
  for (const TextList& list : parameterLists) {
    auto at = list.lastIndexOf(guid);
    if (!at) continue;
    if (n < 0) return {};  // before the record: no line of it
    const auto start = static_cast<long long>(*at);
    for (long long i = 1; i <= n; ++i) {
      const std::string line = list.lineOr(start + i);
      // The next record starts at another statement's GUID line.
      if (looksLikeGuid(line) && statementGuids.lastIndexOf(line)) return {};
    }
    return list.lineOr(start + n);
  }
  return {};
}

std::string GetStatementParam(const ScriptPayload& script, std::string_view guid, long long n) {
  return GetStatementParam(script.parameterLists(), script.statementGuids, guid, n);
}

std::string ExpandBuildConstants(const TextList& buildConstants, std::string_view input) {
  std::string result(input);
  int budget = kMaxExpansionReplacements;
  const auto& pairs = buildConstants.lines();
  for (int pass = 0; pass < kMaxBuildConstantPasses; ++pass) {
    if (result.find(kConstantMark) == std::string::npos) return result;
    const std::string before = result;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      std::string reference = kConstantMark + pairs[i] + kConstantMark;
      if (!replaceAll(result, reference, pairs[i + 1], budget)) return result;
    }
    if (result == before) return result;
  }
  return result;
}

bool keepsCommandHeaderUnderNativeEngine(std::string_view statementName) {
  return statementName == "Install Files" || statementName == "Install Assembly" ||
         statementName == "Install Service" || statementName == "Install ODBC Driver";
}

std::string GetCommandHeader(const ScriptEngineGlobals& globals, std::size_t statementIndex) {
  const std::string name =
      globals.script.statementNames.lineOr(static_cast<long long>(statementIndex));
  if (IsNativeEngine(globals.variables) && !keepsCommandHeaderUnderNativeEngine(name)) return {};
  std::string header;
  const TextList& headers = globals.script.commandHeaders;
  if (auto at = headers.lastIndexOf(std::to_string(statementIndex))) {
    header = headers.lineOr(static_cast<long long>(*at) - 1);
  }
  if (header.empty() && !globals.headerScanFlag)
    throw StatementError(std::string(kNoCommandHeader));
  return header;
}

std::string LocalizeParam(const TranslationLists& translations, const TextList& buildConstants,
                          std::string_view value, std::string_view key, long long n) {
  std::string mode = ExpandBuildConstants(buildConstants, kLocModeReference);
  if (mode == kLocModeReference) mode = kLocModeNewOnly;
  const bool variableKey = key.find(kLocalizationKeyStart) != std::string_view::npos &&
                           key.find(kLocalizationKeyEnd) != std::string_view::npos;
  if (text::equalsNoCase(mode, kLocModeVarsOnly) && !variableKey) return std::string(value);
  auto first = translations.keys.firstIndexOf(key);
  if (!first) return std::string(value);
  const long long entry = static_cast<long long>(*first) + n - 1;
  // An entry that does not exist leaves the value as it is.
  if (entry < 0 || static_cast<std::size_t>(entry) >= translations.translatedTexts.size()) {
    return std::string(value);
  }
  if (text::equalsNoCase(mode, kLocModeNewOnly)) {
    if (static_cast<std::size_t>(entry) >= translations.sourceTexts.size() ||
        translations.sourceTexts.at(static_cast<std::size_t>(entry)) != value) {
      return std::string(value);
    }
  }
  return ExpandBuildConstants(buildConstants,
                              translations.translatedTexts.at(static_cast<std::size_t>(entry)));
}

bool TestVariableReference(const ScriptVariables& variables, std::string_view text, bool marked) {
  std::string name = StripVariableMarks(text);
  if (!name.empty()) return variables.VariableDefined(name);
  return marked || variables.VariableDefined(text);
}

}  // namespace setup
