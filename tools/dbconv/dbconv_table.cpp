/*
 * Turns a line-based text table into two data files of fixed-size records, and into a Markdown
 * view. parseTable splits each line into tokens and gathers them into a Table; buildDataFiles lays
 * that out as one header and a run of records per file. Both use the same record functions: the
 * parser calls them only to reject text that is too wide while it still knows the line number.
 * Checksums come last, since withChecksum needs the finished records.
 */
#include "tools/dbconv/dbconv_table.h"

#include <cstdio>

namespace dbconv {

namespace {

/// What the header records carry where the other records hold a name.
constexpr const char* kCommandTitle = "KEVARUN - COMANDI XML";
constexpr const char* kParameterTitle = "KEVARUN - PARAMETRI XML";
// Both headers put their checksum here: 36 + 4 + 4 + 2 + 2 = 48 bytes precede it in the command
// header, 39 + 9 = 48 in the parameter header.
constexpr std::size_t kChecksumOffset = 48;

/// The tokens of a line: words separated by blanks or tabs, or texts in
/// double quotes; a "#" outside quotes ends the line.
std::vector<std::string> tokens(std::string_view line, int number) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < line.size()) {
    const char c = line[p];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t end = line.find('"', p + 1);
      if (end == std::string_view::npos) {
        throw TableError("line " + std::to_string(number) + ": a quote is not closed");
      }
      // Added even when empty, so "" counts as a token. The quotes are dropped, so a quoted "-"
      // later reads as none, just like a bare one.
      out.emplace_back(line.substr(p + 1, end - p - 1));
      p = end + 1;
    } else {
      // A bare word also ends at "#", so `SALE#x` gives SALE. A quote inside a word does not end
      // it and stays part of the text.
      const std::size_t end = line.find_first_of(" \t\r#", p);
      out.emplace_back(line.substr(p, end == std::string_view::npos ? end : end - p));
      p = end == std::string_view::npos ? line.size() : end;
    }
  }
  return out;
}

std::string noneOr(const std::string& token) {
  return token == "-" ? std::string(kNone) : token;
}

void expectTokens(const std::vector<std::string>& t, std::size_t least, std::size_t most,
                  int number) {
  // The limits count the statement word as well, so the message subtracts one: 3 and 5 read as "2
  // to 4 values". The list must not be empty, as t[0] is quoted.
  if (t.size() < least || t.size() > most) {
    throw TableError("line " + std::to_string(number) + ": \"" + t[0] + "\" takes " +
                     std::to_string(least - 1) + " to " + std::to_string(most - 1) + " values");
  }
}

/// Makes the record or header that `build` makes, only to check its widths
/// while the line number is known.
template <class Build>
void checkWidths(int number, Build&& build) {
  try {
    build();
  } catch (const TableError& e) {
    throw TableError("line " + std::to_string(number) + ": " + e.what());
  }
}

}  // namespace

Table parseTable(std::string_view text) {
  // No statement is compulsory: a version that is not given stays empty and is written as blanks,
  // and a repeated one replaces the earlier.
  Table table;
  int number = 0;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t end = text.find('\n', p);
    const std::string_view line =
        text.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    // A last line without a newline is still read, and a newline at the very end starts no further
    // line.
    p = end == std::string_view::npos ? text.size() : end + 1;
    // Counted before blank and comment lines are skipped, so the numbers match those of a text
    // editor.
    ++number;
    const std::vector<std::string> t = tokens(line, number);
    if (t.empty()) continue;
    const std::string& what = t[0];
    if (what == "command-version") {
      expectTokens(t, 3, 3, number);
      table.commandVersion1 = t[1];
      table.commandVersion2 = t[2];
      // The zero and the empty checksum only fill their places; the widths of the two labels are
      // what is tested.
      checkWidths(number, [&] { commandHeader(t[1], t[2], 0, ""); });
    } else if (what == "parameter-version") {
      expectTokens(t, 2, 2, number);
      table.parameterVersion = t[1];
      checkWidths(number, [&] { parameterHeader(t[1], ""); });
    } else if (what == "command") {
      expectTokens(t, 3, 5, number);
      Command c{.name = t[1], .code = t[2], .parameters = {}};
      if (t.size() > 3) c.field1 = noneOr(t[3]);
      if (t.size() > 4) c.field2 = noneOr(t[4]);
      // Checked before the push below, which moves the texts out of `c`.
      checkWidths(number, [&] { commandRecord(c.name, c.code, c.field1, c.field2, 0, 0); });
      table.commands.push_back(std::move(c));
    } else if (what == "param") {
      expectTokens(t, 3, 5, number);
      if (table.commands.empty()) {
        throw TableError("line " + std::to_string(number) + ": a parameter before any command");
      }
      if (t[2] != "required" && t[2] != "optional") {
        throw TableError("line " + std::to_string(number) +
                         ": a parameter is \"required\" or \"optional\", not \"" + t[2] + "\"");
      }
      Parameter param{.name = t[1], .mandatory = t[2] == "required"};
      if (t.size() > 3) param.defaultValue = noneOr(t[3]);
      if (t.size() > 4) param.suffix = noneOr(t[4]);
      checkWidths(number, [&] {
        parameterRecord(param.name, param.mandatory, param.defaultValue, param.suffix);
      });
      // A parameter belongs to the nearest command above it, so the order of lines in the table
      // carries meaning.
      table.commands.back().parameters.push_back(std::move(param));
    } else {
      throw TableError("line " + std::to_string(number) + ": unknown statement \"" + what + "\"");
    }
  }
  return table;
}

DataFiles buildDataFiles(const Table& table) {
  std::string commands;
  std::string parameters;
  // Record 1 is the header, so parameters start at 2. Commands with 2, 0 and 3 parameters get
  // first records 2, 0 and 4: the one without any leaves the counter alone.
  int nextParameter = 2;
  for (const Command& c : table.commands) {
    const auto count = static_cast<std::int16_t>(c.parameters.size());
    const auto first = static_cast<std::int16_t>(count == 0 ? 0 : nextParameter);
    commands += commandRecord(c.name, c.code, c.field1, c.field2, first, count);
    for (const Parameter& p : c.parameters) {
      parameters += parameterRecord(p.name, p.mandatory, p.defaultValue, p.suffix);
    }
    nextParameter += count;
  }
  // The header is record 1 here too: three commands fill records 2 to 4, and the last is 3 + 1 =
  // 4.
  const auto last = static_cast<std::int16_t>(table.commands.size() + 1);
  return {.DbCmdKM = withChecksum(
              commandHeader(table.commandVersion1, table.commandVersion2, last, ""), commands),
          .DbParKM = withChecksum(parameterHeader(table.parameterVersion, ""), parameters)};
}

std::string padded(std::string_view text, std::size_t width) {
  // Width counts bytes, so a letter that takes two bytes in UTF-8 uses up two places.
  if (text.size() > width) {
    throw TableError("\"" + std::string(text) + "\" is longer than " + std::to_string(width) +
                     " characters");
  }
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

std::string le16(std::int16_t n) {
  // Going through the unsigned type keeps the shift free of sign extension: -2 becomes 0xFFFE and
  // is written FE FF, while 258 (0x0102) is written 02 01.
  const auto u = static_cast<std::uint16_t>(n);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

std::string commandRecord(std::string_view name, std::string_view code, std::string_view field1,
                          std::string_view field2, std::int16_t first, std::int16_t count) {
  // 32 + 4 + 4 + 4 + 2 + 2 + 4 = 52 bytes, which is kRecordSize; a change to one width has to be
  // made up in another.
  return padded(name, 32) + padded(code, 4) + padded(field1, 4) + padded(field2, 4) + le16(first) +
         le16(count) + padded("", 4);
}

std::string parameterRecord(std::string_view name, bool mandatory, std::string_view defaultValue,
                            std::string_view suffix) {
  // 26 + 1 + 6 + 6 + 13 = 52 bytes, the same size as a command record.
  return padded(name, 26) + (mandatory ? "1" : "0") + padded(defaultValue, 6) + padded(suffix, 6) +
         padded("", 13);
}

std::string commandHeader(std::string_view version1, std::string_view version2,
                          std::int16_t lastRecord, std::string_view crc) {
  return padded(kCommandTitle, 36) + padded(version1, 4) + padded(version2, 4) + le16(0) +
         le16(lastRecord) + padded(crc, 4);
}

std::string parameterHeader(std::string_view version, std::string_view crc) {
  return padded(kParameterTitle, 39) + padded(version, 9) + padded(crc, 4);
}

std::string checksum(std::string_view records) {
  std::uint32_t sum = 0;
  // The cast keeps bytes above 127 positive where char is signed: 0xE9 adds 233, not -23.
  for (char c : records) sum += static_cast<unsigned char>(c);
  char text[5];
  // The mask keeps the result to four digits, which with the ending zero fill the buffer: a sum of
  // 70000 (0x11170) gives "1170".
  std::snprintf(text, sizeof text, "%04X", sum & 0xFFFFu);
  return text;
}

std::string withChecksum(std::string header, std::string_view records) {
  // Swaps four bytes for four, so the header keeps its length. A header shorter than 48 bytes
  // makes replace throw std::out_of_range.
  header.replace(kChecksumOffset, 4, checksum(records));
  return header + std::string(records);
}

std::string markdownTable(const Table& table) {
  const auto given = [](const std::string& text) { return text != kNone; };
  const auto code = [](const std::string& text) { return "`" + text + "`"; };
  std::string out =
      "| XML command | Keva code | fixed fields | parameter elements, in order |\n"
      "|---|---|---|---|\n";
  for (const Command& c : table.commands) {
    std::string fixed;
    if (given(c.field1)) fixed = code(c.field1);
    if (given(c.field2)) fixed += ", " + code(c.field2);
    std::string parameters;
    for (const Parameter& p : c.parameters) {
      if (!parameters.empty()) parameters += ", ";
      parameters += code(p.name);
      // Collects the remarks in brackets: `param QUANTITY optional 1` becomes `QUANTITY`
      // (optional, default `1`), and a required parameter without default or suffix gets no
      // brackets.
      std::string notes;
      if (!p.mandatory) notes = "optional";
      if (given(p.defaultValue)) notes += ", default " + code(p.defaultValue);
      if (given(p.suffix)) notes += std::string(notes.empty() ? "" : ", ") + "then " + code(p.suffix);
      if (!notes.empty()) parameters += " (" + notes + ")";
    }
    out += "| " + code(c.name) + " | " + code(c.code) + " | " + fixed + " | " + parameters + " |\n";
  }
  return out;
}

}  // namespace dbconv
