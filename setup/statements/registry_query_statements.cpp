#include "setup/statements/registry_query_statements.h"

#include <optional>
#include <vector>

#include "platform/registry/registry.h"
#include "setup/interpreter/statement_table.h"
#include "setup/statements/registry_statements.h"
#include "setup/statements/statement_support.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"

namespace setup {
namespace {

using namespace platform::registry;

/// How "Find All Registry" lists the default value.
constexpr std::string_view kDefaultValueName = "(Default)";

/// A string value up to its first NUL, as the string calls give it.
std::string upToNul(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

std::string hexBytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

/// The strings of a multi-string (its data less the last byte): up to the
/// first empty one, which ends the list.
std::vector<std::string> multiStrings(const std::string& data) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (from < data.size()) {
    std::size_t end = data.find('\0', from);
    if (end == std::string::npos) end = data.size();
    if (end == from) break;
    items.push_back(data.substr(from, end - from));
    from = end + 1;
  }
  return items;
}

/// What the frame of the three statements reads of parameter 2: its root,
/// none for a number outside 0 to 4; a text that is no number throws.
std::optional<HKEY> queryRoot(const Statement& s) {
  return scriptRegistryRoot(wholeNumber(s.param(2)));
}

/// Runs one statement's work in the frame: the script's view while it
/// runs, the result variable defined first, the result stored last.
template <typename Work>
void runRegistryQuery(Statement& s, Work work) {
  std::string result;
  {
    ScopedRegistryView view(s.parts().wow64);
    defineResultVariable(s, 1);
    std::optional<HKEY> root = queryRoot(s);
    RegistryHelpers helpers(s.parts().registry, s.parts().viewMask);
    result = work(helpers, root);
  }
  s.storeResult(1, result);
}

void runFindAllRegistry(Statement& s) {
  runRegistryQuery(s, [&](RegistryHelpers& helpers, std::optional<HKEY> root) {
    std::string names;
    if (!root) return names;
    bool subKeys = TextToBool(s.param(4));
    std::string key = s.path(3);
    runGuarded([&] {
      RegRead<std::vector<std::string>> list = helpers.RegNameList(*root, key, subKeys);
      if (!subKeys) {
        for (std::string& name : list.value)
          if (name.empty()) name = kDefaultValueName;
      }
      names = joinWithNewlineTokens(list.value);
    });
    return names;
  });
}

bool isMarker(std::string_view text) {
  for (std::string_view marker : {kReadError, kNoKey, kNoValue, kUnknownType, kBinaryValue})
    if (text == marker) return true;
  return false;
}

void runReadOrCheckRegistry(Statement& s) {
  bool check = s.name() == "Check Registry";
  runRegistryQuery(s, [&](RegistryHelpers& helpers, std::optional<HKEY> root) {
    std::string value(kNoKey);
    std::string key = s.path(3);
    std::string name = s.path(4);
    if (root && !runGuarded([&] { value = readValueText(helpers, *root, key, name); }))
      value = kReadError;
    if (!check && isMarker(value)) value.clear();
    return value;
  });
}

}  // namespace

std::string readValueText(RegistryHelpers& helpers, HKEY root, std::string_view key,
                          std::string_view name) {
  if (!helpers.RegKeyExists(root, key)) return std::string(kNoKey);
  if (!helpers.RegValueExists(root, key, name)) return std::string(kNoValue);
  RegRead<DWORD> type = helpers.RegGetValueType(root, key, name);
  if (!type) return std::string(kReadError);
  switch (type.value) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      RegRead<std::string> text = type.value == REG_SZ
                                      ? helpers.RegGetString(root, key, name)
                                      : helpers.RegGetExpandString(root, key, name);
      return text ? upToNul(text.value) : std::string(kReadError);
    }
    case REG_DWORD: {
      RegRead<std::uint32_t> number = helpers.RegGetDWord(root, key, name);
      if (!number) return std::string(kReadError);
      return std::to_string(static_cast<std::int32_t>(number.value));
    }
    case REG_BINARY: {
      RegRead<std::string> bytes = helpers.RegGetValue(root, key, name, REG_BINARY);
      return bytes ? hexBytes(bytes.value) : std::string();
    }
    default: {
      RegRead<std::string> multi = helpers.RegGetMultiString(root, key, name);
      if (!multi) return std::string(kUnknownType);
      return joinWithNewlineTokens(multiStrings(multi.value));
    }
  }
}

void addRegistryQueryStatements(StatementHandlers& handlers) {
  handlers.set("Find All Registry", runFindAllRegistry);
  handlers.set("Read Registry", runReadOrCheckRegistry);
  handlers.set("Check Registry", runReadOrCheckRegistry);
}

}  // namespace setup
