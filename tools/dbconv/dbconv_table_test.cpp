/*
 * Checks the text-table parser, the builder of the two fixed-record files and their checksum
 * against expected values written out here. Parsing is tested on one well-formed table and on a
 * list of faulty ones whose exact error text must match; building starts from a table made in
 * code, so a parser fault cannot disturb it. Some expected records come from commandRecord and
 * checksum themselves, so literal bytes beside them pin the layout independently.
 */
#include "tools/dbconv/dbconv_table.h"

#include <gtest/gtest.h>

#include <string>

namespace dbconv {
namespace {

TEST(DbConvTable, ReadsCommandsWithTheirParameters) {
  const Table t = parseTable(
      "# a comment\n"
      "command-version KM01 0100\r\n"
      "parameter-version \"1.00 b\"\n"
      "\n"
      "command SALE 1301   # a sale\n"
      "  param DESCRIPTION required\n"
      "  param QUANTITY optional 1 -\n"
      "  param FONT optional \"\" 3\n"
      "command CLOSE 1030 1 1\n");
  EXPECT_EQ("KM01", t.commandVersion1);
  // This statement ends in \r\n, so the match also proves that the carriage return does not stay
  // in the last value.
  EXPECT_EQ("0100", t.commandVersion2);
  EXPECT_EQ("1.00 b", t.parameterVersion);
  ASSERT_EQ(2u, t.commands.size());
  EXPECT_EQ("SALE", t.commands[0].name);
  EXPECT_EQ("1301", t.commands[0].code);
  EXPECT_EQ(kNone, t.commands[0].field1);
  ASSERT_EQ(3u, t.commands[0].parameters.size());
  EXPECT_TRUE(t.commands[0].parameters[0].mandatory);
  EXPECT_FALSE(t.commands[0].parameters[1].mandatory);
  EXPECT_EQ("1", t.commands[0].parameters[1].defaultValue);
  // A bare - reads as kNone, which lets a line skip one value and still give the next; the quoted
  // "" below stays an empty string.
  EXPECT_EQ(kNone, t.commands[0].parameters[1].suffix);
  EXPECT_EQ("", t.commands[0].parameters[2].defaultValue);
  EXPECT_EQ("3", t.commands[0].parameters[2].suffix);
  EXPECT_EQ("1", t.commands[1].field1);
  EXPECT_EQ("1", t.commands[1].field2);
}

TEST(DbConvTable, ErrorsNameTheLine) {
  struct Case {
    const char* table;
    const char* message;
  };
  // The length cases are each one character over the limit: 5 for 4, 27 for 26, 7 for 6 and 10 for
  // 9. The second case starts with an empty line to show that blank lines count in the line
  // number.
  const Case cases[] = {
      {"param X required\n", "line 1: a parameter before any command"},
      {"\ncommand X\n", "line 2: \"command\" takes 2 to 4 values"},
      {"command X 1\nparam Y maybe\n",
       "line 2: a parameter is \"required\" or \"optional\", not \"maybe\""},
      {"command X 12345\n", "line 1: \"12345\" is longer than 4 characters"},
      {"command X 1\nparam ABCDEFGHIJKLMNOPQRSTUVWXYZ0 required\n",
       "line 2: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0\" is longer than 26 characters"},
      {"command X 1\nparam Y optional 1234567\n",
       "line 2: \"1234567\" is longer than 6 characters"},
      {"parameter-version 1234567890\n", "line 1: \"1234567890\" is longer than 9 characters"},
      {"command \"X 1\n", "line 1: a quote is not closed"},
      {"commands X 1\n", "line 1: unknown statement \"commands\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    try {
      parseTable(c.table);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
      EXPECT_EQ(std::string(c.message), e.what());
    }
  }
}

TEST(DbConvTable, FilesOfFixedRecordsWithTheirChecksums) {
  Table t;
  t.commandVersion1 = "KM01";
  t.commandVersion2 = "0100";
  t.parameterVersion = "1.00";
  t.commands = {{.name = "SALE", .code = "1301", .parameters = {{.name = "A"}, {.name = "B"}}},
                {.name = "VOID", .code = "C", .field1 = "2", .parameters = {}},
                {.name = "PAY", .code = "1320", .parameters = {{.name = "C", .mandatory = true}}}};
  const DataFiles f = buildDataFiles(t);
  // Three commands plus the header make 4 records; so do the parameters, 2 + 0 + 1 plus the
  // header.
  ASSERT_EQ(4 * kRecordSize, f.DbCmdKM.size());
  ASSERT_EQ(4 * kRecordSize, f.DbParKM.size());

  EXPECT_EQ(commandRecord("SALE", "1301", kNone, kNone, 2, 2), f.DbCmdKM.substr(52, 52));
  EXPECT_EQ(commandRecord("VOID", "C", "2", kNone, 0, 0), f.DbCmdKM.substr(104, 52));
  // The last two numbers are the record of the first parameter, counting the header as 1, and the
  // parameter count: A and B take records 2 and 3, so C is record 4. A command without parameters
  // has 0 and 0.
  EXPECT_EQ(commandRecord("PAY", "1320", kNone, kNone, 4, 1), f.DbCmdKM.substr(156, 52));
  // Both numbers are 16-bit, low byte first. The explicit length 4 is needed because the literal
  // contains zero bytes, which would otherwise end the string.
  EXPECT_EQ(
      "PAY" + std::string(29, ' ') + "1320--------" + std::string("\x04\x00\x01\x00", 4) + "    ",
      f.DbCmdKM.substr(156, 52));
  EXPECT_EQ("C" + std::string(25, ' ') + "1----  ----  " + std::string(13, ' '),
            f.DbParKM.substr(156, 52));

  // Header: version label at 36, N (the last command record) at 46, checksum at 48.
  EXPECT_EQ("KM010100", f.DbCmdKM.substr(36, 8));
  EXPECT_EQ(std::string("\x04\x00", 2), f.DbCmdKM.substr(46, 2));
  EXPECT_EQ(checksum(f.DbCmdKM.substr(52)), f.DbCmdKM.substr(48, 4));
  EXPECT_EQ("1.00     ", f.DbParKM.substr(39, 9));
  EXPECT_EQ(checksum(f.DbParKM.substr(52)), f.DbParKM.substr(48, 4));
}

TEST(DbConvTable, ChecksumKeepsTheLowSixteenBits) {
  EXPECT_EQ("0000", checksum(""));
  // 128 + 128 + 2 is 258, hexadecimal 0102. Summing the bytes as signed characters would give -254
  // and so FF02.
  EXPECT_EQ("0102", checksum("\x80\x80\x02"));
  // 429 bytes of 255 sum to 109395; with 122 more: 109517, hexadecimal 1ABCD.
  EXPECT_EQ("ABCD", checksum(std::string(429, '\xFF') + "z"));
}

}  // namespace
}  // namespace dbconv
