#pragma once
// The builder of the two conversion data files of kevarun's XML command
// files. The data lives in a readable text table (kevarun/dist/
// xml_conversion.txt); the build turns it into "DbCmdKM.dat" (the commands)
// and "DbParKM.dat" (their parameters), and tests build their own small
// files from a table or record by record.
//
// The table, one statement per line, "#" starts a comment:
//
//   command-version KM01 0001        version label of DbCmdKM.dat (4 + 4)
//   parameter-version 1.00           version label of DbParKM.dat (9)
//   command SALE 1301                XML command, Keva code [FIELD1 [FIELD2]]
//     param DESCRIPTION required     its parameter elements, in order:
//     param QUANTITY optional 1      required|optional [DEFAULT [SUFFIX]]
//
// "-" stands for none ("----" in the files); a token in double quotes may
// hold blanks or be empty ("").

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dbconv {

/// A fixed field, default or suffix that is not there.
inline constexpr const char* kNone = "----";
inline constexpr std::size_t kRecordSize = 52;

struct Parameter {
  std::string name;
  bool mandatory = false;
  std::string defaultValue = kNone;
  std::string suffix = kNone;
};

struct Command {
  std::string name;
  std::string code;
  std::string field1 = kNone;
  std::string field2 = kNone;
  std::vector<Parameter> parameters;
};

struct Table {
  std::string commandVersion1;
  std::string commandVersion2;
  std::string parameterVersion;
  std::vector<Command> commands;
};

/// A table that cannot be read or built: the message names the line.
class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads the text table. Raises TableError for an unknown statement, a
/// parameter before any command, a missing or extra token, and a text
/// wider than its field.
Table parseTable(std::string_view text);

/// The table as the README shows it: one Markdown row per command with its
/// code, fixed fields and parameter elements in order, each optional one
/// with its default and suffix.
std::string markdownTable(const Table& table);

struct DataFiles {
  std::string DbCmdKM;
  std::string DbParKM;
};

/// The two files of a table: each command record points at its parameter
/// records, which follow one another from record 2 of DbParKM.dat; a
/// command without parameters points at record 0. Both headers carry their
/// file's checksum. Raises TableError for a text wider than its field.
DataFiles buildDataFiles(const Table& table);

// ---- Records, for tests that need odd files ----

/// A text blank-padded to `width`; TableError when it is wider.
std::string padded(std::string_view text, std::size_t width);
/// A 16-bit little-endian integer.
std::string le16(std::int16_t n);
std::string commandRecord(std::string_view name, std::string_view code, std::string_view field1,
                          std::string_view field2, std::int16_t first, std::int16_t count);
std::string parameterRecord(std::string_view name, bool mandatory, std::string_view defaultValue,
                            std::string_view suffix);
/// Header records; `lastRecord` is N, the number of the last command record.
std::string commandHeader(std::string_view version1, std::string_view version2,
                          std::int16_t lastRecord, std::string_view crc);
std::string parameterHeader(std::string_view version, std::string_view crc);
/// The checksum of a file's bytes after its header: their byte sum's low 16
/// bits as four upper-case hexadecimal digits.
std::string checksum(std::string_view records);
/// A whole file: `header` with its checksum field (bytes 48 to 51) set to
/// the checksum of `records`, then `records`.
std::string withChecksum(std::string header, std::string_view records);

}  // namespace dbconv
