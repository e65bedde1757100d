/*
 * Writes and reads the text file that carries a setup's component lists and variables from one run
 * to the next. The layout is purely positional: six lists each closed by "$", four single lines,
 * then name and value lines in pairs up to the end. headText produces the lists and single lines,
 * tailText the pairs, and LoadComponentState reads them back in the same order, so a change to one
 * side must be made on the other. SaveComponentState either writes both parts or keeps the old
 * head and renews only the pairs; both ways go through replaceWith.
 */
#include "setup/engines/cache/component_state_file.h"

#include <vector>

#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/cache/component_table.h"
#include "setup/interpreter/instance_identity.h"
#include "setup/interpreter/system_queries.h"
#include "setup/script/engine_globals.h"
#include "setup/system/file_helpers.h"
#include "setup/system/path_layer.h"
#include "setup/system/wow64.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

constexpr std::string_view kListEnd = "$";
// The sections are names, states, deleted, hidden, locked and sizes. This order is fixed in
// headText and in both list arrays of LoadComponentState, and a partial save counts the same
// number of ends.
constexpr int kListSections = 6;
/// Items 7 to 10: one line each.
constexpr int kSingleItems = 4;
// Starts the closing block of tailText: this pair and the two after it are treated apart on
// loading.
constexpr std::string_view kPlatformKey = "KOLV64WOW";
constexpr std::string_view kLoadContext = "LoadComponents";
/// What the name of the file written beside the state file adds.
constexpr std::string_view kNewFileSuffix = ".dat";

/// A value as one line: every line break in it (CR LF, or CR or LF alone)
/// as "$NEWLINE$", so that no value can shift the lines after it.
std::string oneLine(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    out += kNewlineToken;
    // CR LF is one break, so its LF is skipped: "a", CR LF, "b" becomes a$NEWLINE$b with one
    // token, not two.
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
  }
  return out;
}

void putLine(std::string& out, std::string_view line) {
  platform::text::appendLine(out, oneLine(line));
}

void putList(std::string& out, const TextList& list) {
  for (const std::string& line : list.lines()) putLine(out, line);
  platform::text::appendLine(out, kListEnd);
}

/// One line of a file as read: its text and its bytes with their line end.
struct RawLine {
  // The text is compared with the list end, while the bytes let a partial save copy old lines with
  // their own line ends.
  std::string_view text;
  std::string_view bytes;
};

/// The lines of `content`, each ended by CR LF, CR or LF (the last maybe
/// by nothing).
std::vector<RawLine> rawLines(std::string_view content) {
  // The views point into content, which must outlive the result. "a", CR LF, "b" gives the text
  // "a" with three bytes, then "b" with one; empty content gives no lines.
  std::vector<RawLine> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back({content.substr(start), content.substr(start)});
      break;
    }
    std::size_t next = end + 1;
    if (content[end] == '\r' && next < content.size() && content[next] == '\n') ++next;
    lines.push_back({content.substr(start, end - start), content.substr(start, next - start)});
    start = next;
  }
  return lines;
}

}  // namespace

ComponentStateFile::ComponentStateFile(ScriptEngineGlobals& globals,
                                       const InstanceIdentity& identity,
                                       platform::winpath::FileSystem& files, Wow64& wow64,
                                       SystemQueries& queries, FindSetupData findSetupData)
    : globals_(globals),
      identity_(identity),
      files_(files),
      wow64_(wow64),
      queries_(queries),
      findSetupData_(std::move(findSetupData)) {}

std::string ComponentStateFile::headText(bool selections) const {
  const ScriptVariables& vars = globals_.variables;
  std::string out;
  putList(out, globals_.componentNames);
  // States are written by the index of the names, not as a list of their own length, so both
  // sections have equally many lines and pair up on loading.
  for (std::size_t i = 0; i < globals_.componentNames.size(); ++i)
    putLine(out, globals_.componentStates.lineOr(static_cast<long long>(i)));
  platform::text::appendLine(out, kListEnd);
  putList(out, globals_.deletedComponents);
  putList(out, globals_.hiddenComponents);
  putList(out, globals_.lockedComponents);
  putList(out, globals_.script.componentSizes);
  putLine(out, vars.GetVariable("TARGETDIR"));
  putLine(out, vars.GetVariable("ALLUSERS"));
  putLine(out, vars.GetVariable("STARTMENU"));
  // With selections the line is left empty but still written, because the pairs are found by
  // counting four single lines.
  putLine(out, selections ? std::string() : queries_.GetShortPathText(identity_.dataFolder));
  return out;
}

std::string ComponentStateFile::tailText() const {
  const ScriptVariables& vars = globals_.variables;
  std::string hidden = vars.GetVariable(kHiddenPropertiesVariable);
  std::string out;
  for (const std::string& name : globals_.savedVariableNames.lines()) {
    // A secret name is skipped together with its value; dropping only one of the two would shift
    // every later pair.
    if (isSecretName(name, hidden)) continue;
    putLine(out, name);
    putLine(out, vars.GetVariable(name));
  }
  // These three pairs must stay last and in this order: after the platform key, LoadComponentState
  // takes the next two pairs as fixed entries rather than saved variables.
  putLine(out, kPlatformKey);
  putLine(out, wow64_.platform());
  putLine(out, "OVERRIDECACHE");
  putLine(out, vars.GetVariable("OVERRIDECACHE"));
  putLine(out, "NATIVE_ENGINE");
  putLine(out, vars.GetVariable("NATIVE_ENGINE"));
  return out;
}

void ComponentStateFile::replaceWith(std::string_view path, const std::string& text) {
  // The name is appended to the whole path, so app.dat is first written as app.dat.dat beside it.
  std::string fresh = std::string(path) + std::string(kNewFileSuffix);
  // What an earlier run left there (or a link someone put there) goes
  // first: the new content is never written through it.
  if (files_.exists(fresh)) files_.deleteFile(fresh);
  files_.replaceWhole(fresh, path, [&] { files_.writeFile(fresh, text); }, false);
}

void ComponentStateFile::SaveComponentState(std::string_view path, bool selections, bool full) {
  if (full) {
    replaceWith(path, headText(selections) + tailText());
    return;
  }
  // A partial save needs an existing file to take the head from and writes nothing without one.
  // The selections flag has no effect on this way.
  std::optional<std::string> old = files_.readFile(path);
  if (!old) return;
  std::vector<RawLine> lines = rawLines(*old);
  std::string out;
  int ends = 0;
  std::size_t i = 0;
  // Copies up to and including the sixth "$", which leaves i on the first single line. With fewer
  // ends the loop runs through the whole file, and the old content is written back without a new
  // tail.
  for (; i < lines.size() && ends < kListSections; ++i) {
    out += lines[i].bytes;
    if (lines[i].text == kListEnd) ++ends;
  }
  if (ends == kListSections) {
    for (int item = 0; item < kSingleItems && i < lines.size(); ++item, ++i)
      out += lines[i].bytes;
    // If the old file stopped without a line end, the first name of the tail would otherwise be
    // joined to the last copied line.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
    out += tailText();
  }
  replaceWith(path, out);
}

void ComponentStateFile::LoadComponentState(std::string_view path, bool merge, bool skipSizes) {
  std::string file(path);
  if (!files_.isFile(file)) {
    // A merge has nothing to do without its file, while a plain load falls back to the state file
    // that the callback finds in the same folder.
    if (merge) return;
    file = findSetupData_ ? findSetupData_(folderPart(path)) : std::string();
    if (file.empty()) return;
  }
  std::optional<std::string> content = files_.readFile(file);
  if (!content) return;
  std::vector<std::string> lines = platform::text::splitLines(*content);

  TextList fileNames, fileStates, fileDeleted, fileHidden, fileLocked;
  TextList* mergeLists[kListSections] = {&fileNames, &fileStates, &fileDeleted,
                                         &fileHidden, &fileLocked, nullptr};
  // A plain load appends straight to the global lists and does not empty them first, so existing
  // entries stay in front of those from the file.
  TextList* tableLists[kListSections] = {
      &globals_.componentNames,    &globals_.componentStates,  &globals_.deletedComponents,
      &globals_.hiddenComponents,  &globals_.lockedComponents, &globals_.script.componentSizes};
  bool dropSizes = merge || skipSizes;
  std::size_t next = 0;
  for (int section = 0; next < lines.size() && section < kListSections; ++next) {
    const std::string& line = lines[next];
    if (line == kListEnd) {
      ++section;
      continue;
    }
    // Unwanted sizes are still read past up to their "$", or they would be taken for the single
    // lines.
    if (section == kListSections - 1 && dropSizes) continue;
    TextList* target = merge ? mergeLists[section] : tableLists[section];
    if (target) target->add(line);
  }

  ScriptVariables& vars = globals_.variables;
  const char* singles[] = {"TARGETDIR", "ALLUSERS", "STARTMENU"};
  for (const char* name : singles) {
    // In a file that ends early the remaining variables keep the values they have.
    if (next >= lines.size()) break;
    vars.DefineVariable(name, lines[next++], kLoadContext);
  }
  if (next < lines.size()) ++next;  // the data folder's short form: not used

  int platformPairsLeft = 0;
  // A name at the very end with no value line after it is ignored.
  for (; next + 1 < lines.size(); next += 2) {
    const std::string& name = lines[next];
    const std::string& value = lines[next + 1];
    // The two pairs after the platform key are defined but not added to the saved names, since
    // tailText writes them itself on each save.
    if (platformPairsLeft > 0) {
      --platformPairsLeft;
      vars.DefineVariable(name, value, kLoadContext);
    } else if (name == kPlatformKey) {
      wow64_.setPlatform(value);
      platformPairsLeft = 2;
    } else {
      if (!globals_.savedVariableNames.contains(name)) globals_.savedVariableNames.add(name);
      vars.DefineVariable(name, value, kLoadContext);
    }
  }

  if (!merge) return;
  // Merging goes by name without regard to case: if the file's first name is HELP and the table's
  // third is Help, state 0 of the file goes to index 2. Components found only in the file are
  // dropped, and those found only in the table keep their state.
  for (std::size_t i = 0; i < fileNames.size(); ++i) {
    const TextList& names = globals_.componentNames;
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (!platform::text::equalsNoCase(names.at(j), fileNames.at(i))) continue;
      setPaddedLine(globals_.componentStates, j, fileStates.lineOr(static_cast<long long>(i)));
    }
  }
  // Unlike the states, these three lists are replaced whole, so entries that the file lacks are
  // gone after a merge.
  globals_.deletedComponents = fileDeleted;
  globals_.hiddenComponents = fileHidden;
  globals_.lockedComponents = fileLocked;
}

}  // namespace setup
