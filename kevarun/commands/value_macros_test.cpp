/*
 * Runs the value macros against the scripted register, files and trace of MacroBench, and checks
 * the listing, the result code and what is left on disk. The cases cover the line layout, a
 * complete reading of table 8, a missing reply in each table, a work file that cannot be written
 * and a selector out of range. A request without a prepared answer gets no reply, which is how the
 * missing-reply case arises.
 */
#include "kevarun/commands/value_macros.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kevarun/commands/macro_test_bench.h"
#include "platform/text/lines.h"

namespace kevarun::testing {
namespace {

using ::testing::Contains;

TEST(ValueLine, IdRightAlignedInFourThenTheValueWhole) {
  struct Case {
    int id;
    const char* value;
    const char* line;
  };
  // Id 7 has six blanks before it, three fixed and three of padding; an empty value still leaves
  // the seven blanks after the id.
  const Case cases[] = {{7, "1", "      7       1"},
                        {250, "", "    250       "},
                        {600, "UNA DESCRIZIONE PIU' LUNGA DELLA COLONNA",
                         "    600       UNA DESCRIZIONE PIU' LUNGA DELLA COLONNA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.line, valueLine(c.id, c.value));
  }
}

class ValueMacrosTest : public MacroBench {
 protected:
  /// The register answers the registers 1 to 10 with `result` and value "V<id>".
  void registers(const std::string& result = "0") {
    for (int id = 1; id <= 10; ++id) {
      const std::string n = std::to_string(id);
      always("$1090!8" + CODIFICACAMPO(n), reply("1090", result, {"8", n, "V" + n}));
    }
  }
};

TEST_F(ValueMacrosTest, EveryValueIsListedWhateverItsResult) {
  registers("2");

  EXPECT_EQ(0, set.values.Macro_007(4));

  const Lines file = platform::text::splitLines(output("READ_REG.txt"));
  // Five heading lines, ten values and a closing blank make 16, so id n stands at index n + 4.
  ASSERT_EQ(16u, file.size());
  EXPECT_EQ("      1       V1", file[5]);
  EXPECT_EQ("     10       V10", file[14]);
  EXPECT_FALSE(inWork("READ_REG.txt"));
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
  EXPECT_THAT(trace.lines, Contains("-F|m274C:\\KR\\KR_OUT\\READ_REG.txt"));
}

TEST_F(ValueMacrosTest, ValueWithoutReplyDiscardsTheReadingAndKeepsTheOlderFile) {
  struct Case {
    int selector;
    const char* firstFrame;
    const char* workName;
    const char* finalName;
  };
  const Case cases[] = {{1, "$1090!2!1", "READ_FLAG.txt", "READ_FLAG.txt"},
                        {2, "$1090!5!1", "READ_NUMERI.txt", "READ_Numeri.txt"},
                        {3, "$1090\"11!1", "READ_DESCR.txt", "READ_DESCR.txt"},
                        {4, "$1090!8!1", "READ_REG.txt", "READ_REG.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    // The four passes share one bench, so the frames of the previous selector must go before the
    // exact comparison below.
    driver.sent.clear();
    putOutput(c.finalName, "OLD\r\n");

    EXPECT_EQ(-1, set.values.Macro_007(c.selector));

    EXPECT_EQ(Lines{c.firstFrame}, driver.sent);
    EXPECT_FALSE(inWork(c.workName));
    EXPECT_EQ("OLD\r\n", output(c.finalName));
    EXPECT_FALSE(commands.ComandoEseguito);
  }
}

TEST_F(ValueMacrosTest, ValueFileThatCannotBeWrittenIsAFailure) {
  registers();
  faults.failPath("C:\\KR\\Temp\\READ_REG.txt", 5);

  EXPECT_EQ(-2, set.values.Macro_007(4));

  EXPECT_THAT(trace.lines, Contains("-F| -----> Err.  70in Lettura_Registri "));
  // The work file is created before the first request, so nothing is sent although the answers are
  // ready.
  EXPECT_TRUE(driver.sent.empty());
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
}

TEST_F(ValueMacrosTest, UnknownSelectorIsAFailure) {
  EXPECT_EQ(-2, set.values.Macro_007(5));
  EXPECT_THAT(trace.lines, Contains("-F| -----> Err.  5in Macro_007 "));
  EXPECT_TRUE(driver.sent.empty());
}

}  // namespace
}  // namespace kevarun::testing
