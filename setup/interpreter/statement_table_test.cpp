/*
 * Pins the statement table to fixed expectations: its size, both ends, row kinds, parameter counts
 * by name, and which names accept a handler. The tests share no state, and the count test brings
 * its own plug-in list because that list can override a row.
 */
#include "setup/interpreter/statement_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace setup {
namespace {

TEST(StatementTable, DispatchOrderAndKinds) {
  std::span<const DispatchRow> rows = dispatchTable();
  // Fatal on a mismatch, because front() and back() below are undefined on an empty span.
  ASSERT_EQ(126u, rows.size());
  EXPECT_EQ("Web Media Block", rows.front().name);
  EXPECT_EQ("Hide Dialog", rows.back().name);
  // "Else If" ends a branch before it is a condition.
  EXPECT_EQ(2, std::count_if(rows.begin(), rows.end(),
                             [](const DispatchRow& r) { return r.name == "Else If"; }));
  EXPECT_EQ(
      16, std::count_if(rows.begin(), rows.end(),  // 15 statements, "Else If" twice
                        [](const DispatchRow& r) { return r.kind == StatementKind::ControlFlow; }));
  EXPECT_EQ(StatementKind::Nothing, findDispatchRow("Comment")->kind);
  EXPECT_EQ(nullptr, findDispatchRow("Label"));
  EXPECT_EQ(nullptr, findDispatchRow("set variable"));  // names compare exactly
}

TEST(StatementTable, ParameterCounts) {
  // The "my plugin" case expects 2, so this list has to match regardless of case, unlike
  // findDispatchRow.
  TextList plugIns(Lookup::Plain, {"My Plugin", "Comment"});
  struct Case {
    const char* name;
    std::optional<int> count;
  };
  const Case cases[] = {
      {"Apply Changes", 4},
      {"Create Virtual Folder", 18},
      {"Set Access Control", 16},
      {"Install Service", 15},
      {"Edit XML File", 10},
      {"If", 4},
      {"Else If", 4},
      {"For Each", 3},
      {"End", 0},
      {"Transform Instance", 0},
      {"Label", 1},
      {"my plugin", 2},
      {"Comment", 2},  // a plug-in takes the name before the table does
      {"Unknown Thing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count, statementParameterCount(c.name, plugIns));
  }
  // The upper bound equals the count of "Create Virtual Folder"; a row that reads more must raise
  // it.
  for (const DispatchRow& row : dispatchTable()) {
    EXPECT_GE(row.params, 0) << row.name;
    EXPECT_LE(row.params, 18) << row.name;
  }
}

TEST(StatementTable, OnlyActionStatementsTakeHandlers) {
  StatementHandlers handlers;
  handlers.set("Set Variable", [](Statement&) {});
  EXPECT_NE(nullptr, handlers.find("Set Variable"));
  EXPECT_EQ(nullptr, handlers.find("Run Program"));
  // One refusal per reason: a control flow row, a row that does nothing, and a name without a row.
  EXPECT_THROW(handlers.set("If", [](Statement&) {}), std::invalid_argument);
  EXPECT_THROW(handlers.set("Comment", [](Statement&) {}), std::invalid_argument);
  EXPECT_THROW(handlers.set("Label", [](Statement&) {}), std::invalid_argument);
}

}  // namespace
}  // namespace setup
