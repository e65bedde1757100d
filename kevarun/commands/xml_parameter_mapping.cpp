/*
 * Adds the fields of one parameter element to the command line being built. addElementFields finds
 * the table row for the command's code and the element, reads the value through the caller's
 * reader, checks it for ";" and quotes, and lets ElementConversion apply the row's rule. Some
 * rules only store something in XmlMappingState for a later element of the same command, so the
 * elements must come in record order and share one state. The state also counts the ";" put into
 * the line, and every change of the line has to keep that count in step.
 */
#include "kevarun/commands/xml_parameter_mapping.h"

#include <algorithm>
#include <optional>
#include <span>

#include "kevarun/basic/conversions.h"
#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/xml_values.h"
#include "kevarun/link/frame.h"

namespace kevarun {

namespace {

// Each rule needs its case in ElementConversion::apply. A rule without one would reach the empty
// answer at the end, adding nothing and refusing nothing.
enum class Rule {
  Value,          // the value
  Nothing,        // nothing, and the value is not read
  Keywords,       // the keyword's field; otherwise as `otherwise` says
  Date,           // CONVERTIDATA of the trimmed value
  DiscountType,   // 1025/1026 P_TYPE by ModoSconto
  Action1090,     // sets CodiceAzione
  Type1090,       // CodiceAzione += the value's number; adds it
  Value1090,      // cut to four characters when CodiceAzione is 16
  Attribute1302,  // n, or "10;" n - 10, or "10;0"
  LineType1303,   // remembers the line type, read without the font state
  Font1303,       // the font, then the line type (or the lucky message)
  CodeType1304,   // remembers the code type
  Code1304,       // the value, then the code type
  Position1330,   // first, second and further elements of 1330
  RememberId,     // 1341/1342 ID
  VatValue,       // the value, then the ID
  Selector1358,   // a keyword, remembered for the cut rule
  Cut1358,        // the value cut to 5 or 3 characters
  Frame,          // the value as a whole register frame
};

// What Rule::Keywords does with a value that is not in its list. Nothing drops the field without a
// refusal, so the fields after it move one place to the left.
enum class Otherwise { Nothing, Value, Zero };

// The match is exact on the trimmed text, letter case included: "paper" is not "PAPER".
struct Keyword {
  std::string_view value;
  std::string_view field;
};

// One row of the rule table. Codes take a single blank between them; a second one would make
// codesWithRules list an empty code.
struct MappingRow {
  /// Codes separated by blanks.
  std::string_view codes;
  /// The element's name; "*" every element; "" every element no other row
  /// of the code names.
  std::string_view element;
  Rule rule;
  std::span<const Keyword> keywords = {};
  // Read by Rule::Keywords alone.
  Otherwise otherwise = Otherwise::Nothing;
};

constexpr Keyword kAttribute2[] = {{"1", "1"}, {"2", "2"}, {"3", "5"}, {"4", "4"}};
// 3 is not listed, so its row's Otherwise::Zero makes it 0.
constexpr Keyword kAttribute102[] = {{"1", "12"}, {"2", "12"}, {"4", "10"},
                                     {"5", "10"}, {"6", "10"}, {"7", "10"},
                                     {"8", "9"},  {"9", "4"},  {"10", "1"}};
constexpr Keyword kStation[] = {{"PAPER", "1"}, {"1", "1"}, {"JOURNAL", "2"},
                                {"2", "2"},     {"3", "3"}, {"PAPERJOURNAL", "3"}};
// 2 and 3 share the field 2. Values outside the list pass as written, so 6 stays 6.
constexpr Keyword kAttribute202[] = {{"1", "1"}, {"2", "2"}, {"3", "2"}, {"4", "3"}, {"5", "4"}};
// This list and the next serve the same P_TYPE element: 2 gives 2 for a discount and 4 for an
// increase.
constexpr Keyword kDiscount[] = {{"1", "1"}, {"2", "2"}};
constexpr Keyword kIncrease[] = {{"1", "3"}, {"2", "4"}};
constexpr Keyword kAction1090[] = {{"CHECK", "3"}, {"3", "3"},     {"READ", "2"},
                                   {"2", "2"},     {"WRITE", "1"}, {"1", "1"}};
constexpr Keyword kLineType[] = {{"HEADER", "1"}, {"1", "1"},       {"FOOTER", "2"},
                                 {"2", "2"},      {"3", "3"},       {"RAEE", "4"},
                                 {"4", "4"},      {"INVOICE", "5"}, {"5", "5"}};
constexpr Keyword kCodeType[] = {{"CASH", "1"}, {"1", "1"},      {"CASHIER", "2"},
                                 {"2", "2"},    {"WAITER", "3"}, {"3", "3"}};
constexpr Keyword kZeroOne[] = {{"0", "2"}, {"1", "1"}};
constexpr Keyword kLinked[] = {{"LINKED", "1"}, {"1", "1"}, {"SEPARATED", "2"}, {"2", "2"}};
constexpr Keyword kInvoiceReceipt[] = {{"INVOICE", "1"}, {"1", "1"}, {"RECEIPT", "2"}, {"2", "2"}};
constexpr Keyword kPrintPost[] = {{"ENABLE", "1"}, {"1", "1"}, {"DISABLE", "2"}, {"2", "2"}};
constexpr Keyword kDocType1352[] = {{"INVOICE", "1"},      {"1", "1"}, {"RECEIPT", "2"}, {"2", "2"},
                                    {"LOCALINVOICE", "7"}, {"7", "7"}};
constexpr Keyword kDiscountIncrease[] = {
    {"DISCOUNT", "1"}, {"1", "1"}, {"INCREASE", "2"}, {"2", "2"}};
constexpr Keyword kReadWrite[] = {{"READ", "1"}, {"1", "1"}, {"WRITE", "2"}, {"2", "2"}};
// The reverse of kPrintPost: here ENABLE is 2 and DISABLE is 1.
constexpr Keyword kPrintHeader[] = {{"ENABLE", "2"}, {"2", "2"}, {"DISABLE", "1"}, {"1", "1"}};
// Words only: a plain 1 or 2 matches nothing and adds no field.
constexpr Keyword kPrintType[] = {{"COMPACT", "1"}, {"NORMAL", "2"}};
constexpr Keyword kDocType1358[] = {{"INVOICE", "1"}, {"1", "1"}, {"RECEIPT", "2"},
                                    {"2", "2"},       {"4", "4"}, {"5", "5"}};

// clang-format off
constexpr MappingRow kMappingRows[] = {
    {"C",              "*",           Rule::Frame},
    {"2 002",          "ATTRIBUTE",   Rule::Keywords, kAttribute2},
    {"2 002",          "",            Rule::Nothing},
    {"102",            "ATTRIBUTE",   Rule::Keywords, kAttribute102, Otherwise::Zero},
    {"102",            "",            Rule::Nothing},
    {"112 122 1340",   "STATION",     Rule::Keywords, kStation},
    {"202 302",        "ATTRIBUTE",   Rule::Keywords, kAttribute202, Otherwise::Value},
    {"1020",           "DOCDATE",     Rule::Date},
    {"1025 1026",      "P_TYPE",      Rule::DiscountType},
    {"1090",           "ACTION",      Rule::Action1090, kAction1090},
    {"1090",           "TYPE",        Rule::Type1090},
    {"1090",           "VALUE",       Rule::Value1090},
    {"1302",           "ATTRIBUTE",   Rule::Attribute1302},
    {"1303",           "LINETYPE",    Rule::LineType1303, kLineType},
    {"1303",           "FONT",        Rule::Font1303},
    {"1304",           "CODETYPE",    Rule::CodeType1304, kCodeType},
    {"1304",           "CODE",        Rule::Code1304},
    {"1304",           "",            Rule::Nothing},
    {"1309 1310 1311", "*",           Rule::Keywords, kZeroOne},
    {"1330",           "*",           Rule::Position1330},
    {"1336",           "ATTRIBUTE",   Rule::Keywords, kZeroOne},
    {"1336",           "DATEFROM",    Rule::Date},
    {"1336",           "DATETO",      Rule::Date},
    {"1337",           "TYPE",        Rule::Keywords, kLinked},
    {"1339",           "SLIPTYPE",    Rule::Keywords, kInvoiceReceipt},
    {"1341 1342",      "ID",          Rule::RememberId},
    {"1341 1342",      "VATVALUE",    Rule::VatValue},
    {"1348",           "ID",          Rule::Nothing},
    {"1352",           "PRINTPOST",   Rule::Keywords, kPrintPost},
    {"1352",           "DOCTYPE",     Rule::Keywords, kDocType1352},
    {"1352",           "",            Rule::Nothing},
    {"1356",           "TYPE",        Rule::Keywords, kDiscountIncrease},
    {"1357",           "ACTION",      Rule::Keywords, kReadWrite},
    {"1357",           "DOCTYPE",     Rule::Keywords, kInvoiceReceipt},
    {"1357",           "PRINTHEADER", Rule::Keywords, kPrintHeader},
    {"1357",           "PRINTTYPE",   Rule::Keywords, kPrintType},
    {"1358",           "ACTION",      Rule::Selector1358, kReadWrite},
    {"1358",           "DOCTYPE",     Rule::Selector1358, kDocType1358},
    {"1358",           "",            Rule::Cut1358},
    {"1359",           "ACTION",      Rule::Keywords, kReadWrite},
    {"1382",           "DATE",        Rule::Date},
};
// clang-format on

const MappingRow kValueRow{"", "", Rule::Value};

// Compares whole codes, so 2 is found in "2 002" but not in "102".
bool hasCode(std::string_view codes, std::string_view code) {
  while (!codes.empty()) {
    const std::size_t blank = codes.find(' ');
    if (codes.substr(0, blank) == code) return true;
    if (blank == std::string_view::npos) break;
    codes.remove_prefix(blank + 1);
  }
  return false;
}

// The ">" must follow the name at once: TYPE matches neither DOCTYPE nor a tag with a blank or an
// attribute after the name. The length test comes first and keeps the indexing in range.
bool names(std::string_view line, std::string_view element) {
  return line.size() >= element.size() + 2 && line[0] == '<' &&
         line.substr(1, element.size()) == element && line[element.size() + 1] == '>';
}

// A row that names the element wins over the code's "" row wherever the two stand in the table,
// because the "" row is only remembered until the loop ends. A "*" row returns at once and would
// hide later rows of its code. Without any row the value is added as it is.
const MappingRow& rowFor(std::string_view code, std::string_view element) {
  const MappingRow* otherElements = nullptr;
  for (const MappingRow& row : kMappingRows) {
    if (!hasCode(row.codes, code)) continue;
    if (row.element == "*" || (!row.element.empty() && names(element, row.element))) return row;
    if (row.element.empty()) otherElements = &row;
  }
  return otherElements ? *otherElements : kValueRow;
}

/// The field of a keyword, or nothing.
std::optional<std::string> keywordField(std::span<const Keyword> keywords,
                                        std::string_view trimmed) {
  for (const Keyword& k : keywords) {
    if (k.value == trimmed) return std::string(k.field);
  }
  return std::nullopt;
}

/// Code 1302: "1" to "9" as they are; 11 to 25, 30 to 46, 50 to 55 and 70 to
/// 76 as "10" and n - 10; anything else "10;0". The text must be the number
/// as written plainly ("01" is not 1).
std::string attribute1302(std::string_view trimmed) {
  // Comparing with the printed number avoids parsing, so "01", "+5" or an empty text match no n
  // and end as "10;0".
  for (int n = 1; n <= 76; ++n) {
    if (trimmed != std::to_string(n)) continue;
    if (n <= 9) return std::string(trimmed);
    // 11 gives "10;1" and 46 gives "10;36", while 10 and 26 fall in the gaps and give "10;0". The
    // last range needs no upper bound because the loop stops at 76.
    const bool wide =
        (n >= 11 && n <= 25) || (n >= 30 && n <= 46) || (n >= 50 && n <= 55) || n >= 70;
    return wide ? "10;" + std::to_string(n - 10) : "10;0";
  }
  return "10;0";
}

bool isLuckyFont(std::string_view trimmed) {
  return trimmed == "0;3" || trimmed == "0 ;3" || trimmed == "0 ; 3" || trimmed == "0; 3";
}

// Applies one rule to one element. It works directly on the caller's state and line, so both must
// outlive it, and a new object is made for each element.
class ElementConversion {
 public:
  /// `v` is the element's text, its value and suffix; the suffix's ";" are
  /// its own fields.
  ElementConversion(XmlMappingState& state, std::string& line, const ParameterValue& v)
      : s_(state), line_(line), suffix_(separatorsIn(v.text) - separatorsIn(v.value)) {}

  // Returns an empty text when done, otherwise the reason of the refusal. v is the value with its
  // suffix, so a keyword followed by a suffix does not match its list.
  std::string apply(const MappingRow& row, const std::string& v, bool quoted) {
    const std::string t = trim(v);
    switch (row.rule) {
      case Rule::Value:
        addValue(v);
        break;
      case Rule::Nothing:
        break;
      case Rule::Keywords:
        if (std::optional<std::string> field = keywordField(row.keywords, t)) {
          add(*field);
        } else if (row.otherwise == Otherwise::Value) {
          addValue(v);
        } else if (row.otherwise == Otherwise::Zero) {
          add("0");
        }
        break;
      case Rule::Date:
        // The quotes added around the value would become part of the date text.
        if (quoted) return "Valore non valido : " + t;
        add(CONVERTIDATA(t));
        break;
      case Rule::DiscountType:
        // Any ModoSconto other than 1 selects the increase list. An unlisted P_TYPE adds no field.
        if (auto field = keywordField(s_.ModoSconto == 1 ? std::span<const Keyword>(kDiscount)
                                                         : std::span<const Keyword>(kIncrease),
                                      t)) {
          add(*field);
        }
        break;
      case Rule::Action1090:
        if (auto field = keywordField(row.keywords, t)) {
          // Adds no field itself; TYPE puts the sum into the line. The list holds only the fields
          // 1 to 3, so stoi cannot fail.
          s_.CodiceAzione = static_cast<std::int16_t>(std::stoi(*field));
        }
        break;
      case Rule::Type1090:
        try {
          // Builds on what ACTION stored: READ gives 2, so TYPE 14 makes 16, the code for which
          // VALUE is cut. A sum outside the Integer range raises VbError and becomes a refusal.
          s_.CodiceAzione = cint(val(v) + s_.CodiceAzione);
        } catch (const VbError&) {
          return "Valore non valido : " + t;
        }
        add(str(s_.CodiceAzione));
        break;
      case Rule::Value1090:
        if (s_.CodiceAzione != 16) {
          addValue(v);
        } else if (quoted) {
          // The cut would drop the closing quote.
          return "Valore non valido : " + t;
        } else {
          add(CONVERTIDATA1(v));
        }
        break;
      case Rule::Attribute1302:
        // The ";" inside such a field counts as well: "10;1" adds two separators, one before it
        // and one within.
        add(attribute1302(t));
        break;
      case Rule::LineType1303:
        // Nothing goes into the line here; the FONT element adds the stored line type after its
        // own field.
        remember(keywordField(row.keywords, t), v, s_.lineType, s_.lineTypeSeparators);
        break;
      case Rule::Font1303:
        font(v);
        break;
      case Rule::CodeType1304:
        remember(keywordField(row.keywords, t), v, s_.codeType, s_.codeTypeSeparators);
        break;
      case Rule::Code1304:
        addValue(v);
        // CODETYPE must have been read before. CASHIER and then the code 12 give ";12;2".
        add(s_.codeType, s_.codeTypeSeparators);
        break;
      case Rule::Position1330:
        ++s_.position;
        // The first value replaces the whole line, so the count restarts from its suffix. The
        // second goes in front of it, and later ones follow at the end: A, B, C without suffixes
        // leave ";B;A;C" with three separators.
        if (s_.position == 1) {
          line_ = v;
          s_.separators = suffix_;
        } else if (s_.position == 2) {
          line_ = ";" + v + ";" + line_;
          s_.separators += 2 + suffix_;
        } else {
          addValue(v);
        }
        break;
      case Rule::RememberId:
        remember(std::nullopt, v, s_.id, s_.idSeparators);
        break;
      case Rule::VatValue:
        addValue(v);
        add(s_.id, s_.idSeparators);
        break;
      case Rule::Selector1358: {
        std::optional<std::string> field = keywordField(row.keywords, t);
        if (field) add(*field);
        // An unlisted value adds no field but is still remembered. ACTION and DOCTYPE write the
        // same selector, so the one read last decides the cut.
        s_.selector1358 = field.value_or(t);
        break;
      }
      case Rule::Cut1358: {
        if (quoted) return "Valore non valido : " + t;
        // After INVOICE or RECEIPT, stored as 1 or 2, ABCDEFG is cut to ABCDE; after type 4 it is
        // cut to ABC. A shorter value stays whole.
        const bool wide = s_.selector1358 == "1" || s_.selector1358 == "2";
        add(t.substr(0, wide ? 5 : 3));
        break;
      }
      case Rule::Frame:
        return frame(v);
    }
    return {};
  }

 private:
  /// A field of the program's own (a keyword's, a number, a cut value):
  /// its ";" are meant.
  void add(std::string_view field) { add(field, separatorsIn(field)); }
  void add(std::string_view field, int separators) {
    // Each field brings its own leading ";", which is the 1 added to the count below.
    line_ += ';';
    line_ += field;
    s_.separators += 1 + separators;
  }
  /// The element's value with its suffix.
  void addValue(const std::string& v) { add(v, suffix_); }

  /// A keyword's field, or else the element's value with its suffix.
  void remember(const std::optional<std::string>& field, const std::string& v,
                std::string& text, int& separators) {
    // The count is stored with the text because its ";" enter the line only when a later element
    // adds it.
    text = field.value_or(v);
    separators = field ? separatorsIn(*field) : suffix_;
  }

  void font(std::string f) {
    int separators = suffix_;
    // Only a bare 0 becomes 1 here; a 0 with a suffix, such as "0;3", is left for the lucky
    // message test below.
    if (trim(f) == "0") f = "1";
    // The lucky message takes no line type, hence the early return. Clearing the flag makes the
    // next FONT an ordinary one.
    if (s_.luckyMessage) {
      if (isLuckyFont(trim(f))) {
        f = "1;3";
        separators = 1;
      }
      add(f, separators);
      s_.luckyMessage = false;
      return;
    }
    // Font 3 after LINETYPE FOOTER gives ";3;2".
    add(f, separators);
    add(s_.lineType, s_.lineTypeSeparators);
  }

  /// The value is a whole frame; its fields joined by " ; " become the line.
  std::string frame(const std::string& v) {
    FrameState decoded;
    bool failed = false;
    // Failure is reported only through the callback, so the flag must be checked before the
    // decoded fields are used. "$1301%PENNA" gives the fields 1301 and PENNA, and the line "1301 ;
    // PENNA".
    ANALISIRISPOSTA(decoded, v, "1", [&](const std::string&) { failed = true; });
    if (failed) return "Trama non valida";
    for (const std::string& field : decoded.CampiRisposta) {
      // Inside the joined line, a ";" from a field could not be told from one between two fields.
      if (field.find(';') != std::string::npos) return "Trama non valida";
    }
    // No field holds one: every ";" joins two fields.
    line_ = decoded.RispostaConSeparatori;
    s_.separators = separatorsIn(line_);
    return {};
  }

  XmlMappingState& s_;
  std::string& line_;
  /// The ";" of the suffix that follows the value.
  const int suffix_;
};

/// The value between double quotes, its suffix after them.
ParameterValue quotedValue(const ParameterValue& v) {
  // The text must begin with the value, otherwise the suffix would be cut at the wrong place. The
  // value A"B with text A"B;1 becomes "A"B";1, with the inner quote left single.
  ParameterValue out = v;
  out.text = "\"" + v.value + "\"" + v.text.substr(v.value.size());
  return out;
}

}  // namespace

// Lists each code once, in table order, with rows for several codes split up.
std::vector<std::string> codesWithRules() {
  std::vector<std::string> codes;
  for (const MappingRow& row : kMappingRows) {
    std::string_view list = row.codes;
    while (!list.empty()) {
      const std::string code(list.substr(0, list.find(' ')));
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
      // The last code has no blank after it; without the limit the prefix removed would be longer
      // than the list.
      list.remove_prefix(std::min(list.size(), code.size() + 1));
    }
  }
  return codes;
}

int separatorsIn(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), ';'));
}

// Returns nothing or the reason, to which the caller adds the item number. A refusal leaves
// RigaComando as it was, because each refusing rule returns before it adds anything.
std::string addElementFields(std::string_view code, std::string_view element,
                             XmlMappingState& state, std::string& RigaComando,
                             const ElementValueReader& read) {
  const MappingRow& row = rowFor(code, element);
  // Leaves before the reader is called, so a value that cannot be read causes no refusal here.
  if (row.rule == Rule::Nothing) return {};
  ParameterValue value = read(row.rule != Rule::LineType1303);
  if (!value.error.empty()) return value.error;
  // A register frame holds ";" and quotes as length characters.
  const bool plain = row.rule != Rule::Frame;
  // A ";" within the value would split it in two and shift the fields after it. Only the value is
  // checked, since the suffix may bring separators of its own.
  if (plain && value.value.find(';') != std::string::npos) {
    return "Carattere ; non ammesso nel valore : " + value.value;
  }
  // The second test guards quotedValue, which cuts the suffix off at the value's length.
  const bool quoted = plain && value.value.find('"') != std::string::npos &&
                      value.text.starts_with(value.value);
  if (quoted) value = quotedValue(value);
  return ElementConversion(state, RigaComando, value).apply(row, value.text, quoted);
}

}  // namespace kevarun
