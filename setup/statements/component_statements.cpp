/*
 * Carries out the script statements that define, delete, measure and switch components.
 * Definitions and states live in the ComponentServices table, while deletions, sizes and the
 * locked and hidden marks are kept in text lists of the engine globals. The size list holds pairs
 * of lines, a name followed by its size.
 */
#include "setup/statements/component_statements.h"

#include <cstdint>
#include <optional>
#include <string>

#include "setup/interpreter/component_services.h"
#include "setup/interpreter/run_state.h"
#include "setup/script/component_sizes.h"
#include "setup/script/engine_globals.h"
#include "setup/statements/statement_support.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

ComponentServices& table(const Statement& s) {
  return s.parts().components;
}
// A negative index means that the table has no such component.
bool isDefined(const Statement& s, const std::string& name) {
  return table(s).IndexOfComponent(name) >= 0;
}

void defineComponent(Statement& s) {
  std::string name = localizedExpanded(s, 1, 1);
  std::string description = localizedExpanded(s, 3, 2);
  if (!s.run().currentLanguage.empty()) {
    // The translated component carries the size the script gave the
    // untranslated name.
    std::int64_t size = table(s).GetComponentSize(s.expanded(1));
    // A size of 0 adds no pair.
    if (size != 0) {
      TextList& sizes = s.parts().globals.script.componentSizes;
      sizes.add(name);
      sizes.add(std::to_string(size));
    }
  }
  table(s).DefineComponent(name, description, TextToBool(s.param(2)));
}

void deleteComponent(Statement& s) {
  std::string name = s.expanded(1);
  TextList& deleted = s.parts().globals.deletedComponents;
  // Only the name is noted, once; the table entry itself is not removed here.
  if (isDefined(s, name) && !deleted.firstIndexOf(name)) deleted.add(name);
}

void getComponentSpace(Statement& s) {
  if (s.param(2).empty()) return;
  std::string name = s.expanded(1);
  // An empty name asks for the space of the whole selection instead of one component.
  std::int64_t size = name.empty() ? table(s).GetSpaceRequired() : table(s).GetComponentSize(name);
  s.storeResult(2, std::to_string(size));
}

void setComponentSpace(Statement& s) {
  std::string name = s.expanded(1);
  std::optional<std::int64_t> size = parseInteger64(s.expanded(2));
  // Text that is no integer, or an unknown component, leaves the sizes as they are.
  if (!size || !isDefined(s, name)) return;
  // The size line of the name's first pair takes the size; a size line is
  // never taken for a name.
  TextList& sizes = s.parts().globals.script.componentSizes;
  if (std::optional<std::size_t> at = componentSizeNameLine(sizes, name)) {
    // With the lines App, 100, a new size of 250 replaces the 100. If App is the last line and has
    // no size yet, the size is appended.
    if (*at + 1 < sizes.size()) {
      sizes.set(*at + 1, std::to_string(*size));
    } else {
      sizes.add(std::to_string(*size));
    }
    return;
  }
  sizes.add(name);
  sizes.add(std::to_string(*size));
}

/// "Set Component Choice" and "Set Component Visibility": true takes the
/// name out of the list (defined or not), false puts a defined name in once.
void setListedFlag(Statement& s, TextList ScriptEngineGlobals::*list) {
  std::string name = s.expanded(1);
  TextList& names = s.parts().globals.*list;
  std::optional<std::size_t> at = names.firstIndexOf(name);
  // TRUE means choosable or visible, so the lists hold the exceptions.
  if (TextToBool(s.param(2))) {
    if (at) names.erase(*at);
  } else if (!at && isDefined(s, name)) {
    names.add(name);
  }
}

}  // namespace

void addComponentStatements(StatementHandlers& handlers) {
  handlers.set("Define Component", defineComponent);
  handlers.set("Delete Component", deleteComponent);
  handlers.set("Get Component Space", getComponentSpace);
  handlers.set("Get Component State", [](Statement& s) {
    s.storeResult(2, BoolToText(table(s).GetComponentState(s.expanded(1))));
  });
  handlers.set("Set Component State", [](Statement& s) {
    table(s).SetComponentState(s.expanded(1), TextToBool(s.param(2)));
  });
  handlers.set("Set Component Space", setComponentSpace);
  // Choice and visibility differ only in the list handed over as a member pointer.
  handlers.set("Set Component Choice",
               [](Statement& s) { setListedFlag(s, &ScriptEngineGlobals::lockedComponents); });
  handlers.set("Set Component Visibility",
               [](Statement& s) { setListedFlag(s, &ScriptEngineGlobals::hiddenComponents); });
}

}  // namespace setup
