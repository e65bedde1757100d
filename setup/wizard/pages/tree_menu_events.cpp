// The page host's side of the feature tree's menu: a release of the mouse
// over the selected feature's icon, or the context-menu key, pops up the
// hidden main form's feature menu for that feature.

#include "setup/engines/cache/component_table.h"
#include "setup/script/engine_globals.h"
#include "setup/wizard/pages/pool_template.h"
#include "setup/wizard/pages/tree_layout.h"

namespace setup::wizard {

namespace {

/// VK_APPS: the context-menu key.
constexpr int kVkApps = 93;

// The screen point of a point of the control's client area: its own place
// and its containers' added to the page's.
void addScreenOrigin(const Control& control, int& x, int& y) {
  for (const Control* c = &control; c; c = c->container()) {
    x += c->left();
    y += c->top();
  }
  x += control.form().left();
  y += control.form().top();
}

}  // namespace

void TPoolTemplate::popupFeatureMenuAt(PageTreeView& tree, platform::forms::TreeNode& node, int x,
                                       int y) {
  ComponentTable* table = services_.components;
  // Only a component's own node (data = its index + 1) that the user may
  // change has the menu.
  if (!table || node.data <= 0) return;
  std::string name = table->globals().componentNames.lineOr(node.data - 1);
  if (table->IsComponentLockedInTree(name)) return;
  addScreenOrigin(tree, x, y);
  if (services_.owner.popupFeatureMenu(tree, node, x, y, [this] { RefreshFeatureInfoLabels(); }))
    traceRule("Feature menu for " + name + " at " + std::to_string(x) + "," + std::to_string(y));
}

void TPoolTemplate::TreeView1MouseUp(Control& sender, int, int, int x, int y) {
  auto* tree = dynamic_cast<PageTreeView*>(&sender);
  if (!tree) return;
  platform::forms::TreeNode* node = tree->selected();
  if (node) {
    TreeHit hit = treeHitTest(*tree, x, y);
    if (hit.node == node && hit.part == TreeHitPart::Icon) popupFeatureMenuAt(*tree, *node, x, y);
  }
  RefreshFeatureInfoLabels();
  ApplyDialogRules(*this);
}

void TPoolTemplate::TreeView1KeyUp(Control& sender, int key, int) {
  auto* tree = dynamic_cast<PageTreeView*>(&sender);
  if (!tree || key != kVkApps) return;
  platform::forms::TreeNode* node = tree->selected();
  if (node) {
    if (std::optional<TreeRect> text = treeNodeTextRect(*tree, *node))
      popupFeatureMenuAt(*tree, *node, text->right, text->bottom);
  }
  RefreshFeatureInfoLabels();
  ApplyDialogRules(*this);
}

}  // namespace setup::wizard
