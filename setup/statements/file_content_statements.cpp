#include "setup/statements/file_content_statements.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "platform/winpath/win_path.h"
#include "setup/interpreter/engine_services.h"
#include "setup/interpreter/permission_override.h"
#include "setup/interpreter/run_state.h"
#include "setup/interpreter/statement_table.h"
#include "setup/interpreter/xml_file_services.h"
#include "setup/statements/statement_support.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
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

/// Runs a change; false when it was refused (an entry that cannot go now
/// may go in the next pass, or stays).
template <typename Change>
bool attempt(Change&& change) {
  try {
    change();
    return true;
  } catch (const wp::FileError&) {
    return false;
  }
}

/// Deletes the file `entry` of `folder` as "its attributes set to normal,
/// then deleted as a file" leaves it, without giving attributes to a file
/// that goes anyway: a read-only file is made writable first; a file that
/// stays (in use) is left with normal attributes, and one made read-only
/// since the listing goes then. A link goes as itself, what it leads to
/// keeps its attributes. False when the entry stays.
bool deleteFileEntry(wp::OpenFolder& folder, const wp::FindEntry& entry) {
  auto clear = [&] {
    return !entry.isReparsePoint() &&
           attempt([&] { folder.setEntryAttributes(entry, wp::FILE_ATTRIBUTE_NORMAL); });
  };
  const bool cleared = entry.isReadOnly() && clear();
  std::uint32_t refusal = 0;
  try {
    folder.deleteEntry(entry);
    return true;
  } catch (const wp::FileError& e) {
    refusal = e.win32;
  }
  if (cleared || !clear()) return false;
  return refusal == wp::ERROR_ACCESS_DENIED && attempt([&] { folder.deleteEntry(entry); });
}

/// One pass of "Delete Files Recursive" over the folder a mask names, its
/// list being every folder below it (links to folders too, never entered)
/// and the files that match the mask, each subfolder's entries before the
/// subfolder, a folder's files after its subfolders. Each folder is opened
/// from the one above it (OpenFolder) and its entries changed there, so
/// depth costs nothing and no host path length cuts the tree short; the
/// permission override alone is asked by path.
class DeletePass {
 public:
  DeletePass(const InterpreterParts& parts, std::string mask)
      : parts_(parts), mask_(std::move(mask)) {}

  /// From the last entry of the list to the first: each entry's security
  /// saved (but a link's), its attributes made normal, and a file deleted.
  /// `folder` is the Windows path of `dir`, with its separator.
  void deleteFiles(wp::OpenFolder& dir, const std::string& folder) {
    std::vector<wp::FindEntry> entries, files;
    if (!attempt([&] { entries = dir.findNames("*.*"), files = dir.findNames(mask_); })) return;
    for (auto e = files.rbegin(); e != files.rend(); ++e) {
      if (e->isDirectory()) continue;
      save(folder + e->name, *e);
      if (deleteFileEntry(dir, *e)) ++gone;
    }
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (!e->isDirectory()) continue;
      save(folder + e->name, *e);
      if (e->isReparsePoint()) continue;
      attempt([&] { dir.setEntryAttributes(*e, wp::FILE_ATTRIBUTE_NORMAL); });
      std::unique_ptr<wp::OpenFolder> sub;
      if (attempt([&] { sub = dir.openSubfolder(*e); }) && sub)
        deleteFiles(*sub, folder + e->name + "\\");
    }
  }

  /// From the last entry to the first: each folder removed when empty. A
  /// folder comes before its subfolders, so a tree of folders goes one level
  /// a pass.
  void removeFolders(wp::OpenFolder& dir, const std::string& folder) {
    std::vector<wp::FindEntry> entries;
    if (!attempt([&] { entries = dir.findNames("*.*"); })) return;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
      if (!e->isDirectory()) continue;
      if (attempt([&] { dir.removeSubfolder(*e); })) {
        ++gone;
        continue;
      }
      std::unique_ptr<wp::OpenFolder> sub;
      if (!e->isReparsePoint() && attempt([&] { sub = dir.openSubfolder(*e); }) && sub)
        removeFolders(*sub, folder + e->name + "\\");
    }
  }

  /// The saved security goes back on each entry that is still there.
  void restoreSurvivors() {
    for (const auto& [path, security] : saved_) {
      if (parts_.files.exists(path)) parts_.permissions.RestorePermissions(*security, "");
    }
  }

  /// The entries the pass deleted or removed.
  std::size_t gone = 0;

 private:
  void save(const std::string& path, const wp::FindEntry& entry) {
    // A link goes as itself; what it leads to is not the tree's.
    if (entry.isReparsePoint()) return;
    if (auto security = parts_.permissions.SavePermissions(path, false))
      saved_.emplace_back(path, std::move(security));
  }

  const InterpreterParts& parts_;
  const std::string mask_;
  std::vector<std::pair<std::string, std::unique_ptr<SavedSecurity>>> saved_;
};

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
  const std::string folder = AddBackslash(folderPart(maskPath));
  auto open = [&]() -> std::unique_ptr<wp::OpenFolder> {
    try {
      return parts.files.openFolder(folder);
    } catch (const wp::FileError&) {
      return nullptr;  // a folder that cannot be read lists nothing
    }
  };
  // Passes repeat while one changes what the next lists: each takes what
  // the one before left.
  for (;;) {
    DeletePass pass(parts, namePart(maskPath));
    if (auto dir = open()) pass.deleteFiles(*dir, folder);
    if (auto dir = open()) pass.removeFolders(*dir, folder);
    pass.restoreSurvivors();
    if (pass.gone == 0) return;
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
