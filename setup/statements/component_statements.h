#pragma once
// The component statements: "Define Component", "Delete Component", "Get
// Component Space", "Get Component State", "Set Component State", "Set
// Component Space", "Set Component Choice" and "Set Component Visibility",
// over the component table (ComponentServices and the table's lists in the
// engine globals). None of them fails: an undefined name or a size that is
// no number leaves the table as it is.

#include "setup/interpreter/statement_table.h"

namespace setup {

void addComponentStatements(StatementHandlers& handlers);

}  // namespace setup
