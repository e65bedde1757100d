#include "setup/statements/text_statements.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/system_helper_services.h"
#include "setup/interpreter/system_queries.h"
#include "setup/statements/statement_support.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/system/wow64.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

/// A parameter that must be an integer (a selector, a mode).
std::int32_t selectorParam(const Statement& statement, int n) {
  return wholeNumber(statement.param(n));
}

/// The value of the variable that parameter `n` names, its references
/// expanded and its doubled backslashes collapsed.
std::string variableAsPath(const Statement& statement, int n) {
  return statement.pathText(n, statement.variables().GetVariable(statement.param(n)));
}

/// The text without the blanks and control characters at either end.
std::string trimmedPart(std::string_view text) {
  auto kept = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  std::size_t first = 0;
  while (first < text.size() && !kept(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && !kept(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// ---- Convert Case ----------------------------------------------------------

void runConvertCase(Statement& statement) {
  std::string value = variableAsPath(statement, 1);
  value =
      TextToBool(statement.param(2)) ? platform::text::upper(value) : platform::text::lower(value);
  statement.variables().SetVariable(statement.param(1), value, statement.actionContext());
}

// ---- Replace String --------------------------------------------------------

/// `find` replaced by `replacement` in `source`, left to right and without
/// overlaps: the first occurrence, or all of them. With `ignoreCase` both
/// texts compare in upper case (which keeps every position: the code page
/// folds byte for byte).
/// A result that would grow past `maxLength` stops the replacement and is
/// the statement's error (it is never built whole).
std::string replacedText(const Statement& statement, const std::string& source,
                         const std::string& find, const std::string& replacement, bool ignoreCase,
                         bool all) {
  if (source.empty() || find.empty() || find.size() > source.size()) return source;
  std::string hay = ignoreCase ? platform::text::upper(source) : source;
  std::string needle = ignoreCase ? platform::text::upper(find) : find;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = hay.find(needle, from)) != std::string::npos;) {
    // The length of the result if nothing more were replaced.
    statement.checkResultLength(out.size() + (at - from) + replacement.size() +
                                (source.size() - at - needle.size()));
    out.append(source, from, at - from);
    out += replacement;
    from = at + needle.size();
    if (!all) break;
  }
  out.append(source, from);
  return out;
}

void runReplaceString(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  std::string name = StripVariableMarks(statement.param(1));
  if (name.empty()) name = statement.param(1);
  std::string result = replacedText(statement, CrLfToNewlineTokens(vars.GetVariable(name)),
                                    CrLfToNewlineTokens(statement.expanded(2)),
                                    CrLfToNewlineTokens(statement.expanded(3)),
                                    TextToBool(statement.param(4)), TextToBool(statement.param(5)));
  vars.DefineVariable(platform::text::upper(name), result, statement.actionContext());
}

// ---- Parse String ----------------------------------------------------------

/// Where "Parse String" cuts its text: the 1-based split position p (0: no
/// parts), the left part's offset and the number of characters the right
/// part skips after p.
struct ParseCut {
  std::int64_t position = 0;
  std::int64_t leftOffset = 1;
  std::int64_t rightSkip = 1;
};

ParseCut parseCutOf(std::int32_t mode, const std::string& text, const std::string& separator) {
  ParseCut cut;
  const auto length = static_cast<std::int64_t>(text.size());
  const auto separatorLength = static_cast<std::int64_t>(separator.size());
  // An empty separator occurs nowhere.
  std::size_t first = separator.empty() ? std::string::npos : text.find(separator);
  std::size_t last = separator.empty() ? std::string::npos : text.rfind(separator);
  switch (mode) {
    case 0:  // the first occurrence; none: all of it on the left
      cut.rightSkip = separatorLength;
      cut.position = first == std::string::npos ? length + 1 : static_cast<std::int64_t>(first) + 1;
      break;
    case 1:  // the last occurrence; none: all of it on the right
      cut.rightSkip = separatorLength;
      if (last == std::string::npos) {
        cut.position = 1;
        cut.rightSkip = 0;
      } else {
        cut.position = static_cast<std::int64_t>(last) + 1;
      }
      break;
    case 2:  // a count from the left
      cut.leftOffset = 0;
      if (std::optional<std::int32_t> count = parseInteger(separator)) {
        cut.position = *count;
        if (*count == 0) cut = {1, 1, -1};
      }
      break;
    case 3:  // a count from the right
      cut.leftOffset = 0;
      if (std::optional<std::int32_t> count = parseInteger(separator))
        cut.position = length - *count;
      break;
    default:
      break;
  }
  return cut;
}

/// `count` characters of `text` from the 1-based `start` (below 1: from the
/// first), as the runtime's Copy takes them.
std::string runtimeCopy(const std::string& text, std::int64_t start, std::int64_t count) {
  if (start < 1) start = 1;
  const auto length = static_cast<std::int64_t>(text.size());
  if (count < 1 || start > length) return {};
  return text.substr(static_cast<std::size_t>(start - 1),
                     static_cast<std::size_t>(std::min(count, length - start + 1)));
}

void runParseString(Statement& statement) {
  ScriptVariables& vars = statement.variables();
  const std::string text = statement.path(1);
  const std::string separator = statement.path(2);
  const bool ignoreCase = TextToBool(statement.param(7));
  const std::string leftName = statement.param(3);
  const std::string rightName = statement.param(4);
  for (const std::string& name : {leftName, rightName}) {
    if (!name.empty() && !vars.VariableDefined(name))
      vars.DefineVariable(platform::text::upper(name), "", statement.actionContext());
  }

  ParseCut cut =
      parseCutOf(selectorParam(statement, 5), ignoreCase ? platform::text::lower(text) : text,
                 ignoreCase ? platform::text::lower(separator) : separator);
  std::string left, right;
  if (cut.position != 0) {
    // Cut the text as written: lower-casing keeps every position.
    left = runtimeCopy(text, 1, cut.position - cut.leftOffset);
    right = runtimeCopy(text, cut.position + cut.rightSkip, static_cast<std::int64_t>(text.size()));
  }
  if (TextToBool(statement.param(6))) {
    left = trimmedPart(left);
    right = trimmedPart(right);
  }
  if (!leftName.empty())
    vars.DefineVariable(platform::text::upper(leftName), left, statement.actionContext());
  if (!rightName.empty())
    vars.DefineVariable(platform::text::upper(rightName), right, statement.actionContext());
}

// ---- Extract Path ----------------------------------------------------------

/// The folder above the path's folder, with a trailing backslash; a folder
/// that is its drive's (or share's) root stays itself.
std::string parentFolderOf(const std::string& path) {
  std::string folder = folderPart(path);
  if (folder.empty() || platform::text::equalsNoCase(folder, AddBackslash(drivePart(path))))
    return folder;
  return folderPart(RemoveBackslash(folder));
}

std::string pathPart(const std::string& path, std::int32_t selector) {
  switch (selector) {
    case 0:
      return namePart(path);
    case 1:
      // Only the last extension goes ("x.gzip.gz" gives "x.gzip"); removing
      // the extension's text where it first occurs in the name, as the
      // engine always did, would cut ".gz" out of ".gzip" ("xip.gz").
      return ExtractFileNameNoExt(path);
    case 2:
      return ExtractExtNoDot(path);
    case 3:
      return folderPart(path);
    case 4:
      return parentFolderOf(path);
    case 5:
      return AddBackslash(drivePart(path));
    case 6: {
      std::string out;
      for (std::size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
      }
      return out;
    }
    default:
      return path;
  }
}

void runExtractPath(Statement& statement) {
  std::string path = variableAsPath(statement, 1);
  std::string part = pathPart(path, selectorParam(statement, 2));
  statement.variables().SetVariable(statement.param(1), part, statement.actionContext());
}

// ---- Convert Path ----------------------------------------------------------

void runConvertPath(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  ScriptVariables& vars = statement.variables();
  std::string path = variableAsPath(statement, 1);
  if (std::string expanded = parts.systemHelpers.ExpandEnvironmentText(path); !expanded.empty())
    path = expanded;
  if (drivePart(path).empty() && !platform::winpath::isHostPath(path))
    path = AddBackslash(vars.NormalizePath(vars.GetVariable("SETUPPATH"))) + path;
  if (std::string full = platform::winpath::fullPathOf(path, parts.files.currentDirectory());
      !full.empty())
    path = full;
  std::string result;
  if (parts.fileHelpers.FileExistsAnsi(path) || parts.fileHelpers.DirectoryExistsAnsi(path)) {
    result = TextToBool(statement.param(2)) ? parts.systemQueries.GetShortPathText(path)
                                            : parts.systemQueries.GetLongPathText(path);
  }
  vars.SetVariable(statement.param(1), result, statement.actionContext());
}

}  // namespace

void addTextStatements(StatementHandlers& handlers) {
  handlers.set("Convert Case", runConvertCase);
  handlers.set("Replace String", runReplaceString);
  handlers.set("Parse String", runParseString);
  handlers.set("Extract Path", runExtractPath);
  handlers.set("Convert Path", runConvertPath);
}

}  // namespace setup
