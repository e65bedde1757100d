// Random command files through the XML reader and converter, a bounded
// number of them from a fixed seed: none may crash or hang, and every file
// is either converted or refused with a reason. The fuzz target
// fuzz/xml_conversion_fuzz.cpp runs the same checks on inputs of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kevarun/commands/xml_conversion_exercise.h"
#include "tools/dbconv/dbconv_table.h"

namespace kevarun {
namespace {

/// Pieces that random files are made of: the markers, the shipped commands
/// and elements, references, skips, blanks, tabs and line ends.
const std::vector<std::string> kPieces = {
    "<ECR>",
    "</ECR>",
    "<CMD>",
    "</CMD>",
    "<SALE>",
    "</SALE>",
    "<PRINT>",
    "</PRINT>",
    "<SETFONT>",
    "<SETLUCKYMSG>",
    "<E_DISCOUNT>",
    "<E_INCREASE>",
    "<TABLE>",
    "</TABLE>",
    "<PRINTLINE>",
    "<INVOICENUMBER>",
    "<FRAME>",
    "<SAVEREPORT>",
    "<PRESETLOGO>",
    "</PRESETLOGO>",
    "<VOIDRECEIPT/>",
    "<DESCRIPTION>",
    "</DESCRIPTION>",
    "<AMOUNT>",
    "</AMOUNT>",
    "<TEXT>",
    "</TEXT>",
    "<FONT>",
    "</FONT>",
    "<TYPE>",
    "</TYPE>",
    "<ACTION>",
    "<LINETYPE>",
    "<DATA>",
    "</DATA>",
    "<ID>",
    "<VALUE>",
    "<P_TYPE>",
    "<DOCDATE>",
    "/>",
    "<",
    ">",
    "/",
    "&amp;",
    "&lt;",
    "&#65;",
    "&#0;",
    "&#8364;",
    "&x;",
    "&",
    ";",
    "<?xml",
    "?>",
    "<!--",
    "-->",
    " ",
    "\t",
    "\r\n",
    "\n",
    "\r",
    "0",
    "1",
    "3",
    "15",
    "32767",
    "12/05/24",
    "WRITE",
    "FOOTER",
    "PAPER",
    "$1301%PENNA",
    "\x1F",
    "\xE8",
};

std::string randomFile(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 200);
  std::string file;
  for (int n = length(rng); n > 0; --n) {
    // Most files open like a command file, so the walk gets far.
    file += kPieces[pick(rng)];
    if (rng() % 3 == 0) file += "\r\n";
  }
  return rng() % 2 ? "<ECR>\r\n" + file + "\r\n</ECR>\r\n" : file;
}

std::string shippedTable() {
  std::ifstream in(std::string(KEVARUN_DIST_DIR) + "/xml_conversion.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(XmlConversionRandom, EveryFileIsConvertedOrRefusedWithAReason) {
  const std::string table = shippedTable();
  ASSERT_FALSE(table.empty());
  const dbconv::DataFiles data = dbconv::buildDataFiles(dbconv::parseTable(table));
  std::mt19937 rng(20241217);
  XmlFontState font;
  int converted = 0;
  for (int run = 0; run < 2000; ++run) {
    const std::string file = randomFile(rng);
    testing::XmlExerciseOutcome outcome{};
    const std::optional<std::string> fault =
        testing::exerciseXmlBytes(file, data.DbCmdKM, data.DbParKM, font, &outcome);
    ASSERT_FALSE(fault) << *fault << "\n" << file;
    if (outcome == testing::XmlExerciseOutcome::converted) ++converted;
  }
  // The pieces do make convertible files now and then.
  EXPECT_GT(converted, 10);
}

TEST(XmlConversionRandom, DataFilesOfAnyShapeEndEveryWalk) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> number(-40000, 40000);
  const std::string file =
      "<ECR>\r\n<CMD>\r\n<A>\r\n<P>1</P>\r\n</A>\r\n</CMD>\r\n<CMD>\r\n<B/>\r\n</CMD>\r\n</"
      "ECR>\r\n";
  XmlFontState font;
  for (int run = 0; run < 500; ++run) {
    const auto n = [&] { return static_cast<std::int16_t>(number(rng)); };
    std::string records = dbconv::commandRecord("A", "1", "----", "----", n(), n()) +
                          dbconv::commandRecord("B", "C", "x", "y", n(), n());
    const std::string cmd = dbconv::withChecksum(dbconv::commandHeader("", "", n(), ""), records);
    std::string par = dbconv::parameterHeader("", "");
    for (int r = 0; r < 5; ++r) {
      par +=
          dbconv::parameterRecord(rng() % 2 ? "P" : "", rng() % 2, "1", rng() % 2 ? "2" : "----");
    }
    par.resize(par.size() - rng() % 60);
    testing::XmlExerciseOutcome outcome{};
    const std::optional<std::string> fault =
        testing::exerciseXmlBytes(file, cmd, par, font, &outcome);
    ASSERT_FALSE(fault) << *fault;
    ASSERT_NE(testing::XmlExerciseOutcome::refusedByStructure, outcome);
  }
}

}  // namespace
}  // namespace kevarun
