#include "setup/statements/native_data_line.h"

#include <string_view>

#include "setup/interpreter/statement.h"
#include "setup/statements/statement_support.h"
#include "setup/system/file_helpers.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// How one field of a data line is taken from the statement.
enum class Take {
  Raw,               // the parameter as written
  Path,              // expanded, doubled backslashes collapsed
  Expanded,          // expanded only
  LeftRaw,           // the part before the first "|"
  LeftPath,          // the part before the first "|", as a path
  RightOrFalse,      // the part after the first "|", "FALSE" when empty
  Brackets,          // "[" and "]" made "$", then expanded
  Permanence,        // "TRUE" when the parameter is exactly "10"
  RegistryRoot,      // "4" made "2" (ALLUSERS) or "1"
  RegistryKind,      // "STRING", "INTEGER", or the type word of the next
  FolderAndFileName  // the parameter as a folder + "\" + the next expanded
};

struct Field {
  Take take;
  int param;
};

/// One native action kind: whether its line starts with the statement's
/// native value list, and its own fields in order.
struct KindFields {
  std::string_view kind;
  bool prepared;
  std::vector<Field> fields;
};

const std::vector<KindFields>& nativeKindFields() {
  using T = Take;
  static const std::vector<KindFields> rows = {
      {"Write Registry",
       false,
       {{T::Permanence, 1},
        {T::RegistryRoot, 2},
        {T::Path, 3},
        {T::Path, 4},
        {T::Path, 5},
        {T::RegistryKind, 6}}},
      {"Install Files",
       true,
       {{T::Path, 3},
        {T::Raw, 4},
        {T::Raw, 5},
        {T::Raw, 6},
        {T::Raw, 7},
        {T::Raw, 9},
        {T::Raw, 10},
        {T::Raw, 11},
        {T::Raw, 12}}},
      {"Install Assembly", true, {{T::Path, 3}, {T::Raw, 2}}},
      {"Install Service",
       true,
       {{T::Path, 2},
        {T::Raw, 7},
        {T::Raw, 8},
        {T::Raw, 11},
        {T::Raw, 12},
        {T::Expanded, 13},
        {T::Expanded, 14},
        {T::Expanded, 15}}},
      {"Control Service", true, {{T::Path, 2}, {T::Raw, 3}, {T::Raw, 4}}},
      {"Create Shortcut", true, {{T::LeftPath, 7}, {T::LeftRaw, 8}, {T::LeftRaw, 9}}},
      {"Advertised Shortcut", true, {{T::LeftPath, 7}, {T::LeftRaw, 8}, {T::LeftRaw, 9}}},
      {"Create File Type", true, {{T::Raw, 6}, {T::Raw, 7}}},
      {"Install ODBC Driver", true, {{T::Expanded, 1}, {T::Path, 4}, {T::Brackets, 6}}},
      {"Create Folder", false, {{T::Path, 1}}},
      {"Delete Files", false, {{T::Path, 1}, {T::Expanded, 2}}},
      {"Set Environment",
       false,
       {{T::Expanded, 1}, {T::Expanded, 2}, {T::Raw, 3}, {T::Raw, 4}, {T::Raw, 5}, {T::Raw, 6}}},
      {"Edit INI File",
       false,
       {{T::FolderAndFileName, 1},
        {T::Expanded, 4},
        {T::Expanded, 5},
        {T::Expanded, 6},
        {T::Expanded, 3}}},
      {"Create ODBC DSN",
       false,
       {{T::Expanded, 1}, {T::Expanded, 2}, {T::Raw, 3}, {T::Brackets, 4}}},
      {"Copy/Move Local Files",
       false,
       {{T::Path, 1},
        {T::Expanded, 2},
        {T::Path, 3},
        {T::Raw, 5},
        {T::RightOrFalse, 6},
        {T::Path, 4}}},
  };
  return rows;
}

std::string fieldValue(const Statement& s, const Field& field) {
  const ScriptVariables& vars = s.variables();
  const int n = field.param;
  switch (field.take) {
    case Take::Raw:
      return s.param(n);
    case Take::Path:
      return s.path(n);
    case Take::Expanded:
      return s.expanded(n);
    case Take::LeftRaw:
      return splitAtFirstBar(s.param(n)).first;
    case Take::LeftPath:
      return s.pathText(n, splitAtFirstBar(s.param(n)).first);
    case Take::RightOrFalse: {
      std::string right = splitAtFirstBar(s.param(n)).second;
      return right.empty() ? std::string(kFalseText) : right;
    }
    case Take::Brackets: {
      std::string text = s.param(n);
      for (char& c : text)
        if (c == '[' || c == ']') c = '$';
      return s.expandedText(n, text);
    }
    case Take::Permanence:
      return std::string(s.param(n) == "10" ? kTrueText : kFalseText);
    case Take::RegistryRoot: {
      std::string root = s.param(n);
      if (root == "4") root = TextToBool(vars.GetVariable("ALLUSERS")) ? "2" : "1";
      return root;
    }
    case Take::RegistryKind:
      if (TextToBool(s.param(n))) return "STRING";
      if (TextToBool(s.param(n + 1))) return "INTEGER";
      return s.param(n + 1);
    case Take::FolderAndFileName:
      return AddBackslash(s.path(n)) + s.expanded(n + 1);
  }
  return {};
}

}  // namespace

std::string SerializeNativeParams(const Statement& statement,
                                  const std::vector<std::string>& prepared) {
  for (const KindFields& row : nativeKindFields()) {
    if (row.kind != statement.name()) continue;
    std::vector<std::string> fields;
    if (row.prepared) fields = fromCommaText(toCommaText(prepared));
    for (const Field& field : row.fields) fields.push_back(fieldValue(statement, field));
    return toCommaText(fields);
  }
  return {};
}

}  // namespace setup
