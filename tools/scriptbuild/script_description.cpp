/*
 * Turns the text of a script description into a ScriptPayload. The parser offers each line to
 * three takers in turn, for single fields, for list entries and for statements with their
 * properties; a keyword none of them knows is an error. Fields and most list entries go straight
 * into the payload, while statements and raw lines are held back until the last line is read. Only
 * then does finish check the statements against each other and write their lists, since plug-in
 * names and other statements' GUIDs may come later in the text. All steps share the current line
 * index, which the error messages use.
 */
#include "tools/scriptbuild/script_description.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/interpreter/statement_table.h"
#include "setup/script/web_media.h"
#include "setup/variables/value_text.h"

namespace scriptbuild {

namespace {

using setup::ScriptPayload;
using setup::TextList;

// The blanks belong to the separator, so a bare '=' may stand in a name or a value.
constexpr std::string_view kPairSeparator = " = ";
/// Marks a position for "GoTo Label"; not in the dispatch table.
constexpr std::string_view kLabelStatement = "Label";

// One statement as read, kept until finish. The optional members tell "not given" from "given
// empty": without a guid or source a default is worked out, and without a header no header entry
// is written.
struct Statement {
  std::size_t line = 0;  // 0-based line of its "statement" keyword
  std::string name;
  std::optional<std::string> guid;
  bool disabled = false;
  std::vector<std::string> params;
  std::vector<std::size_t> paramLines;  // 0-based line of each "param"
  std::string media;
  std::optional<std::string> source;
  std::optional<std::string> header;
};

// An empty text is not a number here, hence the test at the end. The cast matters because isxdigit
// is undefined for negative char values.
bool isHex(std::string_view s) {
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

bool isId(std::string_view s) { return s.size() == 8 && isHex(s); }

class Parser {
 public:
  // Keeps only a view of the name, so the caller's text must outlive the parser.
  explicit Parser(std::string_view sourceName) : sourceName_(sourceName) {}

  // Good for one description: the payload is moved out at the end and the collected state is not
  // reset.
  ScriptPayload parse(std::string_view description) {
    // These defaults stand unless "media-mode", "code-page" or "language-choice" sets another
    // value.
    payload_.mediaCacheMode = 1;
    payload_.archiveCodePage = 1252;
    payload_.languageChoice = "FALSE";
    platform::text::LineReader reader(description);
    while (auto line = reader.next()) {
      takeLine(*line);
      // Counted after the line is handled and for blank and comment lines too, so the index is
      // that of the line in the text.
      ++lineIndex_;
    }
    finish();
    return std::move(payload_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw DescriptionError(std::string(sourceName_) + ":" + std::to_string(lineIndex_ + 1) + ": " +
                           why);
  }
  /// What the description as a whole lacks: no line to name.
  [[noreturn]] void failWhole(const std::string& why) const {
    throw DescriptionError(std::string(sourceName_) + ": " + why);
  }

  void takeLine(const std::string& line) {
    std::size_t begin = line.find_first_not_of(" \t");
    // ';' and '#' start a comment only as the first character after the indent; further on they
    // are part of the value.
    if (begin == std::string::npos || line[begin] == ';' || line[begin] == '#') return;
    std::size_t blank = line.find(' ', begin);
    std::string keyword = line.substr(begin, blank == std::string::npos ? blank : blank - begin);
    // Exactly one blank parts keyword and value, and any further blanks belong to the value. "
    // param RESULT" gives "param" and "RESULT"; "param" alone gives an empty value.
    std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (takeField(keyword, value) || takeList(keyword, value) || takeStatement(keyword, value)) {
      return;
    }
    fail("unknown keyword \"" + keyword + "\"");
  }

  // Returns false for a keyword that is not a field, so that the next taker can try it. The tables
  // map keywords to payload members; "progress-total" is handled by itself because it is 64 bits
  // wide.
  bool takeField(const std::string& keyword, const std::string& value) {
    static const std::map<std::string, std::string ScriptPayload::*> texts = {
        {"title", &ScriptPayload::title},
        {"product-code", &ScriptPayload::productCode},
        {"revision-code", &ScriptPayload::revisionCode},
        {"company", &ScriptPayload::company},
        {"contact", &ScriptPayload::contact},
        {"help-link", &ScriptPayload::helpLink},
        {"update-link", &ScriptPayload::updateLink},
        {"comments", &ScriptPayload::comments},
        {"version", &ScriptPayload::version},
        {"language-choice", &ScriptPayload::languageChoice},
        {"default-language", &ScriptPayload::defaultLanguage},
    };
    static const std::map<std::string, std::int32_t ScriptPayload::*> numbers = {
        {"media-mode", &ScriptPayload::mediaCacheMode},
        {"code-page", &ScriptPayload::archiveCodePage},
    };
    auto text = texts.find(keyword);
    auto number = numbers.find(keyword);
    if (text == texts.end() && number == numbers.end() && keyword != "progress-total") return false;
    // The same set tells finish which required fields were given.
    if (!fieldsSeen_.insert(keyword).second) fail("\"" + keyword + "\" given twice");
    if (text != texts.end()) {
      if ((keyword == "product-code" || keyword == "revision-code") && !setup::isGuidText(value)) {
        fail(keyword + " is not a GUID in braces: \"" + value + "\"");
      }
      payload_.*(text->second) = value;
    } else if (number != numbers.end()) {
      payload_.*(number->second) = toNumber<std::int32_t>(value, keyword);
    } else {
      payload_.progressTotal = toNumber<std::int64_t>(value, keyword);
    }
    return true;
  }

  template <typename Int>
  Int toNumber(std::string_view value, const std::string& what) const {
    // from_chars accepts no leading blank or '+', and stops at the first character that does not
    // fit. "12a" leaves the pointer before 'a' and is refused, as is a value too large for Int.
    Int number{};
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || ptr != value.data() + value.size() || value.empty()) {
      fail(what + ": \"" + std::string(value) + "\" is not a decimal number in range");
    }
    return number;
  }

  std::pair<std::string, std::string> pair(const std::string& keyword, const std::string& value) {
    // The first separator splits: "A = B = C" gives "A" and "B = C".
    std::size_t at = value.find(kPairSeparator);
    if (at == std::string::npos) fail(keyword + " wants NAME = VALUE");
    return {value.substr(0, at), value.substr(at + kPairSeparator.size())};
  }

  // "A B REST": two blank-separated words, then the rest of the line.
  std::vector<std::string> words(const std::string& keyword, const std::string& value) {
    // "0A1B2C3D 00000001 read me.txt" has its blanks at 8 and 17 and gives the two ids and "read
    // me.txt"; the name keeps its own blanks.
    std::size_t first = value.find(' ');
    std::size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
    if (second == std::string::npos) fail(keyword + " wants two ids and a name");
    return {value.substr(0, first), value.substr(first + 1, second - first - 1),
            value.substr(second + 1)};
  }

  bool takeList(const std::string& keyword, const std::string& value) {
    if (keyword == "plugin-statement") {
      payload_.plugInStatements.add(value);
    } else if (keyword == "web-media" || keyword == "web-media-scrambled") {
      auto [name, descriptor] = pair(keyword, value);
      payload_.webMediaBlocks.add(name);
      // Both keywords store a scrambled descriptor: "web-media" takes the plain text and scrambles
      // it here, "web-media-scrambled" takes it as already done.
      payload_.webMediaBlocks.add(keyword == "web-media" ? setup::scrambleText(descriptor)
                                                         : descriptor);
    } else if (keyword == "component") {
      auto [name, bytes] = pair(keyword, value);
      // Called only for its check; the size is stored as the text that was given.
      toNumber<std::int64_t>(bytes, "component size");
      payload_.componentSizes.add(name);
      payload_.componentSizes.add(bytes);
    } else if (keyword == "constant") {
      auto [name, constant] = pair(keyword, value);
      payload_.buildConstants.add(name);
      payload_.buildConstants.add(constant);
    } else if (keyword == "media-file") {
      auto w = words(keyword, value);  // directory id, file id, name
      if (!isId(w[0]) || !isId(w[1])) fail("media-file ids are 8 hexadecimal digits");
      // Three entries for each file. Directory 0A1B2C3D, file 00000001 and name a.txt give
      // "OFFLINE", "0A1B2C3D\a.txt" and "OFFLINE\00000001\0A1B2C3D\".
      payload_.mediaFiles.add("OFFLINE");
      payload_.mediaFiles.add(w[0] + "\\" + w[2]);
      payload_.mediaFiles.add("OFFLINE\\" + w[1] + "\\" + w[0] + "\\");
    } else if (keyword == "native-file") {
      auto w = words(keyword, value);  // file id, directory id, name
      if (!isId(w[0]) || !isId(w[1])) fail("native-file ids are 8 hexadecimal digits");
      // Four entries for each file, the last one empty. The ids come in the other order than for
      // "media-file": file first, then directory.
      payload_.nativeFileHeaders.add(w[0]);
      payload_.nativeFileHeaders.add("NEWHEADER");
      payload_.nativeFileHeaders.add("OFFLINE\\" + w[0] + "\\" + w[1] + "\\" + w[2]);
      payload_.nativeFileHeaders.add("");
    } else if (keyword == "line") {
      std::size_t blank = value.find(' ');
      int item = toNumber<int>(value.substr(0, blank), "line item");
      // Refused here, where the line is known, so that finish can use the list without testing for
      // null.
      if (listOf(item) == nullptr) fail("line: item " + std::to_string(item) + " is not a list");
      rawLines_.push_back({item, blank == std::string::npos ? "" : value.substr(blank + 1)});
    } else {
      return false;
    }
    return true;
  }

  // Maps an item number to the payload list it stands for; null for a number that is not in the
  // table.
  TextList* listOf(int item) {
    static const std::map<int, TextList ScriptPayload::*> lists = {
        {1, &ScriptPayload::statementNames},    {2, &ScriptPayload::statementGuids},
        {3, &ScriptPayload::parameterRecords},  {4, &ScriptPayload::statementFlags},
        {7, &ScriptPayload::plugInStatements},  {14, &ScriptPayload::webMediaBlocks},
        {15, &ScriptPayload::mediaLocations},   {17, &ScriptPayload::componentSizes},
        {19, &ScriptPayload::mediaFiles},       {22, &ScriptPayload::commandHeaders},
        {23, &ScriptPayload::buildConstants},   {25, &ScriptPayload::sourceLocations},
        {27, &ScriptPayload::nativeFileHeaders}};
    auto found = lists.find(item);
    return found == lists.end() ? nullptr : &(payload_.*(found->second));
  }

  // A "statement" line opens a new statement, and the property lines after it apply to that one
  // until the next opens. "param" lines add up in order; of the other properties the last one
  // given counts.
  bool takeStatement(const std::string& keyword, const std::string& value) {
    if (keyword == "statement") {
      if (value.empty()) fail("statement wants a name");
      statements_.push_back({});
      statements_.back().line = lineIndex_;
      statements_.back().name = value;
      return true;
    }
    static const std::set<std::string> properties = {"guid", "disabled", "param",
                                                     "media", "source", "header"};
    if (!properties.count(keyword)) return false;
    if (statements_.empty()) fail("\"" + keyword + "\" before the first statement");
    // Valid only until the next push_back, which may move the statements; it is not kept beyond
    // this call.
    Statement& s = statements_.back();
    if (keyword == "guid") {
      if (!setup::isGuidText(value)) fail("guid is not a GUID in braces: \"" + value + "\"");
      s.guid = value;
    } else if (keyword == "disabled") {
      // The keyword alone switches this on; its value is not read.
      s.disabled = true;
    } else if (keyword == "param") {
      s.params.push_back(value);
      s.paramLines.push_back(lineIndex_);
    } else if (keyword == "media") {
      s.media = value;
    } else if (keyword == "source") {
      s.source = value;
    } else {
      if (!isId(value)) fail("header wants 8 hexadecimal digits");
      s.header = value;
    }
    return true;
  }

  // Works in two passes. The first checks names and gathers the GUIDs of all statements, so that
  // the second can compare parameters with those of later statements too.
  void finish() {
    // The installer cache and the instance lock are named by these codes.
    for (const char* field : {"product-code", "revision-code"}) {
      if (!fieldsSeen_.count(field)) failWhole(std::string("no ") + field + " (a GUID in braces)");
    }
    std::set<std::string> guids;
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      const Statement& s = statements_[i];
      if (!isKnownStatement(s.name)) {
        // The index stands past the last line by now, so it is set back to the statement for the
        // message.
        lineIndex_ = s.line;
        fail("unknown statement \"" + s.name + "\"");
      }
      std::string guid = s.guid.value_or(defaultStatementGuid(i));
      // Compared in upper case, so GUIDs differing only in letter case clash. Defaults are
      // included: a given GUID may not equal the default of another statement.
      if (!guids.insert(platform::text::upper(guid)).second) {
        lineIndex_ = s.line;
        fail("the GUID " + guid + " is given to two statements");
      }
    }
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      const Statement& s = statements_[i];
      std::string guid = s.guid.value_or(defaultStatementGuid(i));
      // A record ends at the next statement's GUID line: such a parameter
      // would end its own record and start another.
      for (std::size_t n = 0; n < s.params.size(); ++n) {
        if (guids.count(platform::text::upper(s.params[n]))) {
          lineIndex_ = s.paramLines[n];
          fail("parameter " + std::to_string(n + 1) + " of \"" + s.name +
               "\" is a statement's GUID, which would end its parameter record");
        }
      }
      // Names, GUIDs, flags, media and source locations get one entry for each statement, empty if
      // need be, so the same index means the same statement in all five lists.
      payload_.statementNames.add(s.name);
      payload_.statementGuids.add(guid);
      payload_.statementFlags.add(s.disabled ? std::string(setup::kDisabledFlag) : std::string());
      payload_.mediaLocations.add(s.media);
      // The default is the source name, '*' and the 0-based line: a statement on the fourth line
      // of "s.setup-script" gives "s.setup-script*3".
      payload_.sourceLocations.add(
          s.source.value_or(std::string(sourceName_) + "*" + std::to_string(s.line)));
      // Every parameter the statement reads is written, the optional ones
      // it was not given empty, so that its record holds them all.
      const std::size_t reads = static_cast<std::size_t>(
          setup::statementParameterCount(s.name, payload_.plugInStatements).value_or(0));
      // A record is the GUID followed by the parameters. With two given and three read, one empty
      // entry is added; extra ones are written as given. A statement that has none and reads none
      // gets no record.
      if (!s.params.empty() || reads > 0) {
        payload_.parameterRecords.add(guid);
        for (const std::string& param : s.params) payload_.parameterRecords.add(param);
        for (std::size_t n = s.params.size(); n < reads; ++n) payload_.parameterRecords.add("");
      }
      if (s.header) {
        payload_.commandHeaders.add(*s.header);
        // The statement's 0-based index follows its header and ties the pair to the statement.
        payload_.commandHeaders.add(std::to_string(i));
      }
    }
    // Raw lines come last, so they follow the entries made from the other keywords and do not
    // shift the indexes of the statements.
    for (auto& [item, line] : rawLines_) listOf(item)->add(line);
  }

  /// A statement of the interpreter's table, "Label", or one this
  /// description hands to a plug-in; names are compared exactly, as the
  /// interpreter does.
  bool isKnownStatement(const std::string& name) const {
    return name == kLabelStatement || setup::findDispatchRow(name) ||
           payload_.plugInStatements.contains(name);
  }

  std::string_view sourceName_;
  std::size_t lineIndex_ = 0;
  ScriptPayload payload_;
  std::set<std::string> fieldsSeen_;
  std::vector<Statement> statements_;
  std::vector<std::pair<int, std::string>> rawLines_;
};

}  // namespace

// The number is the 1-based position in hexadecimal, at least 12 digits: index 0 ends in
// 000000000001, index 9 in 00000000000A. The default therefore changes when statements are added
// or removed before it. The buffer also has room for the 16 digits of a full 64-bit number.
std::string defaultStatementGuid(std::size_t index) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "{00000000-0000-4000-8000-%012llX}",
                static_cast<unsigned long long>(index + 1));
  return buffer;
}

// A new parser for each call, so nothing carries over from one description to the next.
ScriptPayload parseDescription(std::string_view description, std::string_view sourceName) {
  return Parser(sourceName).parse(description);
}

}  // namespace scriptbuild
