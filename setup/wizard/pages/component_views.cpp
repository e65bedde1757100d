/*
 * Carries component states from the component table to a tree or a check list, and from the list
 * back to the table. Both fill functions walk the table's names in order, skip what must not be
 * shown and take the marks from checkedState. ReadComponentChecks goes the other way and then
 * rereads the stored state, so the list shows what the table accepted. One index serves both
 * componentNames and componentStates, and that index is what links a control's mark to its
 * component.
 */
#include "setup/wizard/pages/component_views.h"

#include <functional>
#include <string>

#include "platform/forms/list_controls.h"
#include "platform/forms/tree_view.h"
#include "platform/text/casefold.h"
#include "setup/engines/cache/component_table.h"
#include "setup/script/engine_globals.h"
#include "setup/variables/value_text.h"

namespace setup::wizard {
namespace {

using platform::forms::ListBox;
using platform::forms::TreeNode;
using platform::forms::TreeView;

constexpr int kUncheckedImage = 0;
constexpr int kCheckedImage = 1;

/// The check mark of a state: exactly "TRUE".
bool checkedState(const ScriptEngineGlobals& globals, std::size_t index) {
  return globals.componentStates.lineOr(static_cast<long long>(index)) == kTrueText;
}

/// Keeps the list's check event quiet for its life.
class QuietChecks {
 public:
  // A moved-from std::function may still hold something callable, so the event is cleared
  // explicitly in the body.
  explicit QuietChecks(ListBox& list) : list_(list), handler_(std::move(list.onItemCheck)) {
    list_.onItemCheck = nullptr;
  }
  // Runs on an exception too. A handler assigned to the list during the guard's life is
  // overwritten here.
  ~QuietChecks() { list_.onItemCheck = std::move(handler_); }
  QuietChecks(const QuietChecks&) = delete;
  QuietChecks& operator=(const QuietChecks&) = delete;

 private:
  ListBox& list_;
  std::function<void(int)> handler_;
};

/// `name` is `item` or lies below it ("item\...").
bool namesOrLiesBelow(std::string_view name, std::string_view item) {
  if (platform::text::equalsNoCase(name, item)) return true;
  // The length test keeps the index in range. The backslash test keeps "Application" out of "App",
  // since the character after "App" is "l".
  return name.size() > item.size() && name[item.size()] == '\\' &&
         platform::text::equalsNoCase(name.substr(0, item.size()), item);
}

// A name without a backslash gives one part, and "A\B" gives "A" and "B".
std::vector<std::string> nameParts(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t cut; (cut = name.find('\\', start)) != std::string::npos; start = cut + 1)
    parts.push_back(name.substr(start, cut - start));
  parts.push_back(name.substr(start));
  return parts;
}

}  // namespace

void FillComponentTree(TreeView& tree, const ComponentTable& table) {
  const ScriptEngineGlobals& globals = table.globals();
  tree.clear();
  const TextList& names = globals.componentNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names.at(i);
    if (name == kPredefinedComponent || table.IsComponentDeleted(name) ||
        table.IsComponentHidden(name) || table.IsComponentHiddenInTree(name))
      continue;
    TreeNode* node = nullptr;
    for (const std::string& part : nameParts(name)) {
      const auto& level = node ? node->children() : tree.topLevel();
      TreeNode* found = nullptr;
      for (const auto& candidate : level) {
        if (platform::text::equalsNoCase(candidate->text, part)) {
          found = candidate.get();
          break;
        }
      }
      node = found ? found : &tree.addChild(node, part);
    }
    // After the loop node stands for the last name part, the component's own node. A parent made
    // earlier for a child gets its mark when its own name comes up.
    int image = checkedState(globals, i) ? kCheckedImage : kUncheckedImage;
    node->imageIndex = image;
    node->selectedIndex = image;
    // Stored plus 1 so that 0 can mean a node without a component: index 2 is kept as 3.
    node->data = static_cast<std::intptr_t>(i) + 1;
  }
}

void FillComponentList(ListBox& list, const ComponentTable& table) {
  const ScriptEngineGlobals& globals = table.globals();
  QuietChecks quiet(list);
  list.clear();
  const TextList& names = globals.componentNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names.at(i);
    if (name == kPredefinedComponent || table.IsComponentDeleted(name) ||
        table.IsComponentHidden(name) || name.find('\\') != std::string::npos)
      continue;
    list.addItem(name);
    // The item's place differs from i as soon as a component has been skipped.
    list.setSelected(list.newIndex(), checkedState(globals, i));
  }
}

void ReadComponentChecks(ListBox& list, ComponentTable& table) {
  const ScriptEngineGlobals& globals = table.globals();
  QuietChecks quiet(list);
  const TextList& names = globals.componentNames;
  for (int item = 0; item < list.listCount(); ++item) {
    // Read once before the inner loop, which may set this item's tick back while components
    // further on must still receive the user's tick.
    bool checked = list.selected(item);
    std::string text = list.list(item);
    bool topLevel = text.find('\\') == std::string::npos;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!namesOrLiesBelow(names.at(i), text)) continue;
      if (!table.IsComponentLockedInTree(names.at(i)))
        table.SetComponentStateByIndex(static_cast<int>(i), checked);
      // The tick is its own component's, not one below it.
      if (topLevel && platform::text::equalsNoCase(names.at(i), text))
        list.setSelected(item, checkedState(globals, i));
    }
  }
}

}  // namespace setup::wizard
