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

/// A variable reference written with square brackets ("[NAME]") becomes a
/// "$" reference before expansion.
std::string bracketsExpanded(const Statement& s, int n) {
  std::string text = s.param(n);
  for (char& c : text)
    if (c == '[' || c == ']') c = '$';
  return s.variables().ExpandVariables(text);
}

std::string leftPath(const Statement& s, int n) {
  return s.variables().NormalizePath(splitAtFirstBar(s.param(n)).first);
}

/// The fields of the kinds that put the prepared values first.
bool usesPreparedValues(std::string_view kind) {
  for (std::string_view name :
       {"Install Files", "Install Assembly", "Install Service", "Control Service",
        "Create Shortcut", "Advertised Shortcut", "Create File Type", "Install ODBC Driver"}) {
    if (kind == name) return true;
  }
  return false;
}

/// The kind's own fields; false for a statement that is no native action.
bool appendOwnFields(const Statement& s, std::vector<std::string>& f) {
  const std::string& kind = s.name();
  auto p = [&](int n) { return s.param(n); };
  auto path = [&](int n) { return s.path(n); };
  auto exp = [&](int n) { return s.expanded(n); };
  if (kind == "Write Registry") {
    std::string root = p(2);
    if (root == "4") root = TextToBool(s.variables().GetVariable("ALLUSERS")) ? "2" : "1";
    std::string type = TextToBool(p(6)) ? "STRING" : TextToBool(p(7)) ? "INTEGER" : p(7);
    f.insert(f.end(), {p(1) == "10" ? "TRUE" : "FALSE", root, path(3), path(4), path(5), type});
  } else if (kind == "Install Files") {
    f.insert(f.end(), {path(3), p(4), p(5), p(6), p(7), p(9), p(10), p(11), p(12)});
  } else if (kind == "Create Folder") {
    f.push_back(path(1));
  } else if (kind == "Install Assembly") {
    f.insert(f.end(), {path(3), p(2)});
  } else if (kind == "Install Service") {
    f.insert(f.end(), {path(2), p(7), p(8), p(11), p(12), exp(13), exp(14), exp(15)});
  } else if (kind == "Control Service") {
    f.insert(f.end(), {path(2), p(3), p(4)});
  } else if (kind == "Delete Files") {
    f.insert(f.end(), {path(1), exp(2)});
  } else if (kind == "Set Environment") {
    f.insert(f.end(), {exp(1), exp(2), p(3), p(4), p(5), p(6)});
  } else if (kind == "Edit INI File") {
    f.insert(f.end(), {AddBackslash(path(1)) + exp(2), exp(4), exp(5), exp(6), exp(3)});
  } else if (kind == "Create ODBC DSN") {
    f.insert(f.end(), {exp(1), exp(2), p(3), bracketsExpanded(s, 4)});
  } else if (kind == "Copy/Move Local Files") {
    std::string subfolders = splitAtFirstBar(p(6)).second;
    f.insert(f.end(),
             {path(1), exp(2), path(3), p(5), subfolders.empty() ? "FALSE" : subfolders, path(4)});
  } else if (kind == "Create Shortcut" || kind == "Advertised Shortcut") {
    f.insert(f.end(), {leftPath(s, 7), splitAtFirstBar(p(8)).first, splitAtFirstBar(p(9)).first});
  } else if (kind == "Create File Type") {
    f.insert(f.end(), {p(6), p(7)});
  } else if (kind == "Install ODBC Driver") {
    f.insert(f.end(), {exp(1), path(4), bracketsExpanded(s, 6)});
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string SerializeNativeParams(const Statement& statement,
                                  const std::vector<std::string>& prepared) {
  std::vector<std::string> fields;
  if (usesPreparedValues(statement.name())) fields = prepared;
  if (!appendOwnFields(statement, fields)) return {};
  return toCommaText(fields);
}

}  // namespace setup
