/*
 * Works out where the rows of a page tree lie, and from that which part of a node a point hits.
 * Everything is computed afresh from the tree's property texts and expanded flags on each call,
 * with no state kept. A node's row is its place among the nodes whose ancestors are all expanded,
 * and its horizontal edges follow from its level, the indent, the images and the text length.
 */
#include "setup/wizard/tree_layout.h"

#include <vector>

namespace setup::wizard {

namespace {

using platform::forms::TreeNode;

bool treeLayoutFlag(const PageTreeView& tree, const char* property) {
  return platform::forms::propertyText(tree, property) == "True";
}

// An indent that does not parse falls back to 19 pixels, so the layout goes on with a bad property
// text.
int treeLayoutIndent(const PageTreeView& tree) {
  try {
    return platform::forms::parseIntegerText(platform::forms::propertyText(tree, "Indent"),
                                             "Indent");
  } catch (const std::exception&) {
    return 19;
  }
}

// The nodes shown, top to bottom.
std::vector<const TreeNode*> treeShownNodes(const PageTreeView& tree) {
  std::vector<const TreeNode*> out;
  for (const TreeNode* node : tree.nodes()) {
    bool shown = true;
    for (const TreeNode* up = node->parent(); up; up = up->parent()) shown = shown && up->expanded;
    if (shown) out.push_back(node);
  }
  return out;
}

struct TreeNodeLayout {
  int row = -1;
  int iconLeft = 0;  // == textLeft when the tree has no images
  int textLeft = 0;
  int textRight = 0;
};

// Matches the node by address, and gives nothing for one under a collapsed ancestor. With ShowRoot
// "True" and an indent of 19, a node of level 1 has its icon at 2 * 19 = 38.
std::optional<TreeNodeLayout> treeLayoutOf(const PageTreeView& tree, const TreeNode& node) {
  std::vector<const TreeNode*> shown = treeShownNodes(tree);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != &node) continue;
    int level = node.level() + (treeLayoutFlag(tree, "ShowRoot") ? 1 : 0);
    TreeNodeLayout l;
    l.row = static_cast<int>(i);
    l.iconLeft = level * treeLayoutIndent(tree);
    bool images = !platform::forms::propertyText(tree, "Images").empty();
    l.textLeft = l.iconLeft + (images ? kTreeIconSize : 0);
    l.textRight =
        l.textLeft + 2 * kTreeTextMargin + static_cast<int>(node.text.size()) * kTreeCharWidth;
    return l;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TreeRect> treeNodeTextRect(const PageTreeView& tree, const TreeNode& node) {
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, node);
  if (!l) return std::nullopt;
  return TreeRect{l->textLeft, l->row * kTreeRowHeight, l->textRight,
                  (l->row + 1) * kTreeRowHeight};
}

std::optional<TreeRect> treeNodeIconRect(const PageTreeView& tree, const TreeNode& node) {
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, node);
  if (!l || l->iconLeft == l->textLeft) return std::nullopt;
  return TreeRect{l->iconLeft, l->row * kTreeRowHeight, l->textLeft, (l->row + 1) * kTreeRowHeight};
}

TreeHit treeHitTest(const PageTreeView& tree, int x, int y) {
  if (x < 0 || y < 0 || x >= tree.width() || y >= tree.height()) return {};
  std::vector<const TreeNode*> shown = treeShownNodes(tree);
  std::size_t row = static_cast<std::size_t>(y / kTreeRowHeight);
  if (row >= shown.size()) return {};
  auto* node = const_cast<TreeNode*>(shown[row]);
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, *node);
  TreeHit hit{node, TreeHitPart::Right};
  // The button takes the one indent left of the icon. With the icon at 38 and an indent of 19, x
  // from 0 to 18 is Indent and 19 to 37 is Button. Without ShowRoot a node of level 0 has neither
  // zone, since both edges are 0.
  int buttonLeft =
      l->iconLeft -
      (treeLayoutFlag(tree, "ShowRoot") || node->level() > 0 ? treeLayoutIndent(tree) : 0);
  if (x < buttonLeft)
    hit.part = TreeHitPart::Indent;
  else if (x < l->iconLeft)
    hit.part = TreeHitPart::Button;
  else if (x < l->textLeft)
    hit.part = TreeHitPart::Icon;
  else if (x < l->textRight)
    hit.part = TreeHitPart::Label;
  return hit;
}

}  // namespace setup::wizard
