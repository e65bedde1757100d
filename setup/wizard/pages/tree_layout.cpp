/*
 * Computes the rectangles of a tree's nodes and finds the node under a point. Everything about a
 * single node goes through treeLayoutOf, so the rectangles and the hit test share the same edges.
 * The properties and the shown nodes are read anew on each call, so a change to the tree takes
 * effect at once. The only state changed is the tree's topRow, which scrollTreeRows moves and the
 * row calculations subtract or add.
 */
#include "setup/wizard/pages/tree_layout.h"

#include <algorithm>
#include <vector>

namespace setup::wizard {

namespace {

using platform::forms::TreeNode;

constexpr int kTreeBorder = PageTreeView::kBorder;

bool treeLayoutFlag(const PageTreeView& tree, const char* property) {
  return platform::forms::propertyText(tree, property) == "True";
}

// Falls back to 19 when the property's text does not parse as an integer.
int treeLayoutIndent(const PageTreeView& tree) {
  try {
    return platform::forms::parseIntegerText(platform::forms::propertyText(tree, "Indent"),
                                             "Indent");
  } catch (const std::exception&) {
    return 19;
  }
}

// Rounds to the nearest pixel, so 41.5 becomes 42; text that cannot be measured counts as 0 wide.
int treeTextWidth(const PageTreeView& tree, const std::string& text) {
  const auto* page = dynamic_cast<const PageForm*>(&tree.form());
  const TextMetrics& metrics = page ? page->textMetrics() : defaultTextMetrics();
  std::optional<TextExtent> extent = metrics.textExtent(tree, text);
  return extent ? static_cast<int>(extent->width + 0.5) : 0;
}

// The edges run from left to right; equal buttonLeft and iconLeft mean that there is no room for a
// button.
struct TreeNodeLayout {
  int row = -1;  // counted from the top row shown
  int buttonLeft = 0;
  int iconLeft = 0;  // == textLeft when the tree has no images
  int textLeft = 0;
  int textRight = 0;
};

// With Indent 19, ShowRoot and images, a node at level 1 counts as level 2: button at 19, icon at
// 38, text from 54, and a 40 pixel wide text ends at 98.
std::optional<TreeNodeLayout> treeLayoutOf(const PageTreeView& tree, const TreeNode& node) {
  std::vector<TreeNode*> shown = tree.shownNodes();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != &node) continue;
    const bool root = treeLayoutFlag(tree, "ShowRoot");
    int level = node.level() + (root ? 1 : 0);
    TreeNodeLayout l;
    l.row = static_cast<int>(i) - tree.topRow;
    l.iconLeft = level * treeLayoutIndent(tree);
    // A top node without ShowRoot starts at 0, so taking off an indent would put its button at a
    // negative position.
    l.buttonLeft = l.iconLeft - (root || node.level() > 0 ? treeLayoutIndent(tree) : 0);
    bool images = !platform::forms::propertyText(tree, "Images").empty();
    l.textLeft = l.iconLeft + (images ? kTreeIconSize : 0);
    l.textRight = l.textLeft + 2 * kTreeTextMargin + treeTextWidth(tree, node.text);
    return l;
  }
  return std::nullopt;
}

// A row scrolled out above has a negative number and so a negative top.
TreeRect rowRect(const TreeNodeLayout& l, int left, int right) {
  return TreeRect{left, l.row * kTreeRowHeight, right, (l.row + 1) * kTreeRowHeight};
}

}  // namespace

int treeVisibleRows(const PageTreeView& tree) {
  return std::max(1, (tree.height() - 2 * kTreeBorder) / kTreeRowHeight);
}

void scrollTreeRows(PageTreeView& tree, int rows) {
  const int shown = static_cast<int>(tree.shownNodes().size());
  // With 30 nodes and 10 visible rows, scrolling from 18 by 5 stops at 20. The inner max keeps the
  // upper bound from falling below 0, which std::clamp does not allow.
  tree.topRow = std::clamp(tree.topRow + rows, 0, std::max(0, shown - treeVisibleRows(tree)));
}

std::optional<TreeRect> treeNodeTextRect(const PageTreeView& tree, const TreeNode& node) {
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, node);
  if (!l) return std::nullopt;
  return rowRect(*l, l->textLeft, l->textRight);
}

std::optional<TreeRect> treeNodeIconRect(const PageTreeView& tree, const TreeNode& node) {
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, node);
  if (!l || l->iconLeft == l->textLeft) return std::nullopt;
  return rowRect(*l, l->iconLeft, l->textLeft);
}

std::optional<TreeRect> treeNodeButtonRect(const PageTreeView& tree, const TreeNode& node) {
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, node);
  if (!l || node.children().empty() || l->buttonLeft == l->iconLeft) return std::nullopt;
  return rowRect(*l, l->buttonLeft, l->iconLeft);
}

TreeHit treeHitTest(const PageTreeView& tree, int x, int y) {
  // Negative y must be refused first, as integer division would round -1 to row 0.
  if (x < 0 || y < 0 || x >= tree.width() || y >= tree.height()) return {};
  std::vector<TreeNode*> shown = tree.shownNodes();
  const int row = y / kTreeRowHeight + tree.topRow;
  if (row < 0 || row >= static_cast<int>(shown.size())) return {};
  TreeNode* node = shown[static_cast<std::size_t>(row)];
  // The node comes from the shown list, so a layout is always found.
  std::optional<TreeNodeLayout> l = treeLayoutOf(tree, *node);
  // Right stands unless x lies before one of the edges, tested from left to right.
  TreeHit hit{node, TreeHitPart::Right};
  if (x < l->buttonLeft)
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
