#include "setup/statements/file_content_statements.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/folder_listing.h"
#include "setup/interpreter/permission_override.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/xml_file_services.h"
#include "setup/statements/statement_support.h"
#include "setup/system/whole_file_writer.h"
#include "setup/system/wow64.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

namespace wp = platform::winpath;

/// The prefix of "Read from Text File" that asks for every remaining line.
constexpr std::string_view kReadAll = "#READALL\\";
/// The buffer "Get INI File Settings" reads a value into.
constexpr std::size_t kIniValueBuffer = 26000;

void traceLine(const Statement& statement, std::string_view tag, std::string_view text) {
  statement.parts().engines.AppendTraceLine("      <" + std::string(tag) + ">" + std::string(text) +
                                            "</" + std::string(tag) + ">");
}

bool atEndOf(const wp::OpenFile& file) {
  return file.position() >= file.size();
}

/// The next line of an open file (its end CR LF, CR or LF left out), the
/// file positioned after that end. A line longer than a value may be is the
/// statement's error, found before more of it is read.
std::string readTextLine(const Statement& statement, wp::OpenFile& file) {
  constexpr std::size_t kChunk = 4096;
  std::string line;
  for (;;) {
    std::uint64_t start = file.position();
    std::string chunk = file.read(kChunk);
    if (chunk.empty()) return line;
    std::size_t end = chunk.find_first_of("\r\n");
    if (end == std::string::npos) {
      line += chunk;
      statement.checkResultLength(line.size());
      continue;
    }
    line.append(chunk, 0, end);
    std::uint64_t after = start + end + 1;
    if (chunk[end] == '\r') {
      bool lineFeed = end + 1 < chunk.size() ? chunk[end + 1] == '\n' : file.read(1) == "\n";
      if (lineFeed) ++after;
    }
    file.seek(after);
    return line;
  }
}

/// The rest of an open file, its lines joined by "$NEWLINE$". A rest that
/// is longer than a value may be is the statement's error, found before it
/// is read.
std::string readRemainingLines(const Statement& statement, wp::OpenFile& file) {
  const std::uint64_t size = file.size();
  const std::uint64_t position = file.position();
  statement.checkResultLength(static_cast<std::size_t>(size > position ? size - position : 0));
  std::string rest;
  for (std::string chunk; !(chunk = file.read(65536)).empty();) {
    rest += chunk;
    statement.checkResultLength(rest.size());  // a file that grows meanwhile
  }
  std::vector<std::string> lines = platform::text::splitLines(rest);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += kNewlineToken;
    joined += lines[i];
    statement.checkResultLength(joined.size());
  }
  return joined;
}

void readFromTextFile(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  RunState& run = statement.run();
  std::string path = statement.path(1);
  bool all = path.starts_with(kReadAll);
  if (all) path.erase(0, kReadAll.size());

  auto reportEnd = [&](bool end) { statement.storeResult(3, BoolToText(end)); };
  // The line's variable exists after the statement even when nothing is read.
  if (std::string target = statement.param(2);
      !target.empty() && !statement.variables().VariableDefined(target))
    statement.variables().DefineVariable(platform::text::upper(target), "",
                                         statement.actionContext());
  if (!platform::text::equalsNoCase(path, run.openTextFileName) || run.openTextFileName.empty()) {
    run.openTextFile.reset();
    run.openTextFileName.clear();
    try {
      run.openTextFile = parts.files.openFile(path, wp::OpenMode::Read);
    } catch (const wp::FileError&) {
      reportEnd(true);
      return;
    }
    run.openTextFileName = path;
  }
  if (run.openTextFile && !atEndOf(*run.openTextFile)) {
    statement.storeResult(2, all ? readRemainingLines(statement, *run.openTextFile)
                                 : readTextLine(statement, *run.openTextFile));
  }
  bool end = !run.openTextFile || atEndOf(*run.openTextFile);
  if (end) {
    run.openTextFile.reset();
    run.openTextFileName.clear();
  }
  reportEnd(end);
}

void writeToTextFile(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  RunState& run = statement.run();
  std::string path = statement.path(1);
  std::string line = statement.expanded(2);
  bool first = TextToBool(statement.expanded(3));
  // The name stays: the next read of it finds the end at once.
  if (platform::text::equalsNoCase(path, run.openTextFileName)) run.openTextFile.reset();

  std::vector<std::string> lines;
  try {
    if (std::optional<std::string> text = parts.files.readFile(path))
      lines = platform::text::splitLines(*text);
  } catch (const wp::FileError& e) {
    // Written back with one line, a file that could not be read would lose
    // everything else it holds.
    traceLine(statement, "TextFile", path + " cannot be read (" + e.what() + "); left as it is");
    return;
  }
  lines.insert(first ? lines.begin() : lines.end(), line);
  try {
    if (parts.files.exists(path)) parts.files.setAttributes(path, wp::FILE_ATTRIBUTE_NORMAL);
    writeWholeFile(parts.files, path, platform::text::joinLines(lines));
  } catch (const wp::FileError& e) {
    traceLine(statement, "TextFile", path + " cannot be written (" + e.what() + ")");
  }
}

void getIniFileSettings(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  std::string section = statement.path(3);
  std::string key = statement.path(4);
  std::string value;
  if (!section.empty() && !key.empty()) {
    platform::profile::WinPathProfileFiles profiles(parts.files);
    value = platform::profile::getPrivateProfileString(profiles, section, key, "", kIniValueBuffer,
                                                       statement.path(2));
  }
  statement.storeResult(1, value);
}

void getXmlFileSettings(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  std::string value =
      parts.xmlFiles.ReadXmlSetting(statement.path(2), statement.path(3), statement.expanded(4));
  statement.storeResult(1, value);
}

std::string textOfKind(const XPathNodeTexts& node, std::int32_t kind) {
  switch (kind) {
    case 0:
      return node.markup;
    case 1:
      return node.name;
    case 2:
      return node.value;
    case 3:
      return node.text;
    default:
      return {};
  }
}

void evaluateXPathQuery(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  std::vector<XPathNodeTexts> nodes =
      parts.xmlFiles.EvaluateXPathQuery(statement.path(1), statement.path(2));
  std::string result;
  if (!nodes.empty()) {
    std::int32_t kind = wholeNumber(statement.param(4));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i > 0) result += kNewlineToken;
      result += textOfKind(nodes[i], kind);
      statement.checkResultLength(result.size());
    }
  }
  statement.storeResult(3, result);
}

/// The first folder on the way to `folder` (itself included, its root not)
/// that is a link or mount point; "" when there is none.
std::string linkOnTheWay(wp::FileSystem& files, const std::string& folder) {
  for (std::string level = wp::removeBackslash(folder);
       !level.empty() && level.size() > wp::rootLength(level); level = wp::parentOf(level)) {
    std::optional<wp::FileInfo> info = files.fileInfo(level);
    if (info && info->isReparsePoint()) return level;
  }
  return {};
}

template <typename Step>
void tryStep(Step&& step) {
  try {
    step();
  } catch (const wp::FileError&) {
    // An entry that cannot go now may go in the next pass, or stays.
  }
}

/// One pass over the listed entries; the security saved of each entry that
/// is still there afterwards is put back.
void deletePass(Statement& statement, const std::vector<std::string>& entries) {
  const InterpreterParts& parts = statement.parts();
  wp::FileSystem& files = parts.files;
  std::vector<std::unique_ptr<SavedSecurity>> saved(entries.size());
  // Only a folder can still be removed as one: an entry deleted as a file is
  // gone, and deleting a folder as a file fails.
  std::vector<bool> folder(entries.size(), false);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const std::string& entry = entries[i];
    std::optional<wp::FileInfo> info = files.fileInfo(entry);
    if (!info) continue;
    // A link goes as itself; what it leads to is not the tree's.
    if (!info->isReparsePoint()) {
      saved[i] = parts.permissions.SavePermissions(entry, false);
      tryStep([&] { files.setAttributes(entry, wp::FILE_ATTRIBUTE_NORMAL); });
    }
    folder[i] = info->isDirectory();  // a link to a folder too, which goes as a folder
    if (!folder[i]) tryStep([&] { files.deleteFile(entry); });
  }
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (folder[i]) tryStep([&] { files.removeFolder(entries[i]); });
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (saved[i] && files.exists(entries[i])) parts.permissions.RestorePermissions(*saved[i], "");
  }
}

void deleteFilesRecursive(Statement& statement) {
  const InterpreterParts& parts = statement.parts();
  ScopedScriptPlatform scriptPlatform(parts.wow64, false);
  std::string maskPath = statement.path(1);
  std::string link = linkOnTheWay(parts.files, wp::parentOf(parts.files.fullPath(maskPath)));
  if (!link.empty()) {
    traceLine(statement, "DeleteFiles",
              maskPath + " is reached through the link " + link + "; nothing deleted");
    return;
  }
  std::vector<std::string> entries = parts.folderListing.ListFilesOrFolders(maskPath, true, true);
  for (;;) {
    deletePass(statement, entries);
    std::vector<std::string> left = parts.folderListing.ListFilesOrFolders(maskPath, true, true);
    if (left.size() == entries.size()) return;
    entries = std::move(left);
  }
}

}  // namespace

void addFileContentStatements(StatementHandlers& handlers) {
  handlers.set("Read from Text File", readFromTextFile);
  handlers.set("Write to Text File", writeToTextFile);
  handlers.set("Get INI File Settings", getIniFileSettings);
  handlers.set("Get XML File Settings", getXmlFileSettings);
  handlers.set("Evaluate XPath Query", evaluateXPathQuery);
  handlers.set("Delete Files Recursive", deleteFilesRecursive);
}

}  // namespace setup
