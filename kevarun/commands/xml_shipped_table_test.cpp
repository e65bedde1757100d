// The shipped conversion table against the rules: every code that has a rule
// is served by a command of the table, and every command of the table
// converts a sample file whose elements hold the values the rules expect.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "kevarun/basic/strings.h"
#include "kevarun/commands/xml_conversion.h"
#include "kevarun/commands/xml_parameter_mapping.h"
#include "tools/dbconv/dbconv_table.h"

namespace kevarun {
namespace {

dbconv::Table shippedConversionTable() {
  std::ifstream in(std::string(KEVARUN_DIST_DIR) + "/xml_conversion.txt", std::ios::binary);
  return dbconv::parseTable(std::string(std::istreambuf_iterator<char>(in), {}));
}

/// A value the rules take for an element of that name; "7" for the rest.
std::string sampleValue(const std::string& element) {
  static const std::map<std::string, std::string> values = {
      {"ACTION", "READ"},      {"ATTRIBUTE", "1"},        {"CODETYPE", "WAITER"},
      {"DATA", "$1033"},       {"DATE", "17/12/24"},      {"DATEFROM", "01/12/2024"},
      {"DATETO", "17/12/24"},  {"DOCDATE", "17/12/24"},   {"DOCTYPE", "INVOICE"},
      {"ENABLE", "1"},         {"LINETYPE", "FOOTER"},    {"PRINTHEADER", "ENABLE"},
      {"PRINTPOST", "ENABLE"}, {"PRINTTYPE", "COMPACT"},  {"P_TYPE", "1"},
      {"SLIPTYPE", "RECEIPT"}, {"STATION", "PAPER"},      {"TYPE", "1"},
      {"FONT", "2"},           {"DESCRIPTION", "PENNA"},  {"TEXT", "GRAZIE"},
  };
  const auto found = values.find(element);
  return found == values.end() ? "7" : found->second;
}

TEST(XmlShippedTable, EveryCodeWithARuleHasACommand) {
  const dbconv::Table table = shippedConversionTable();
  for (const std::string& code : codesWithRules()) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(std::any_of(table.commands.begin(), table.commands.end(),
                            [&](const dbconv::Command& c) {
                              return c.code == code || "00" + c.code == code;
                            }));
  }
}

TEST(XmlShippedTable, EveryCommandConvertsASampleFile) {
  const dbconv::Table table = shippedConversionTable();
  const dbconv::DataFiles data = dbconv::buildDataFiles(table);
  ASSERT_GT(table.commands.size(), 40u);
  for (const dbconv::Command& c : table.commands) {
    SCOPED_TRACE(c.name);
    std::string file = "<ECR>\r\n<CMD>\r\n<" + c.name + ">\r\n";
    for (const dbconv::Parameter& p : c.parameters) {
      file += "<" + p.name + ">" + sampleValue(p.name) + "</" + p.name + ">\r\n";
    }
    file += "</" + c.name + ">\r\n</CMD>\r\n</ECR>\r\n";

    const TraceSink quiet = [](const std::string&) {};
    XmlItems items;
    ASSERT_EQ("", INSERISCIFILESUARRAY(file, items, quiet));
    XmlFontState font;
    const XmlConversionOutcome out =
        CONVERTISCXMLINTXT(items, data.DbCmdKM, data.DbParKM, font, quiet);
    EXPECT_EQ("OK", out.result) << file;
    // The line the register gets starts with the command's code, except
    // for a whole frame, the report macros and a comment.
    std::string first = out.text.substr(0, out.text.find("\r\n"));
    if (c.code == "C") {
      EXPECT_EQ("1033", first);
    } else if (c.code == "1082" || c.code == "1084") {
      EXPECT_EQ("MACRO", first);
    } else {
      EXPECT_TRUE(first.starts_with(c.code)) << first;
      EXPECT_EQ(out.text.size(), first.size() + 2) << "one line";
    }
  }
}

}  // namespace
}  // namespace kevarun
