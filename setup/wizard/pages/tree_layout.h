#pragma once
// Where a page's tree view shows its nodes: one geometry for the mouse, the
// context-menu key and the window that draws the tree. One row of
// kTreeRowHeight pixels per node shown (a node whose parents are all
// expanded), from the top of the client area, the rows above the tree's
// top row scrolled out of view. At level L (counted from 1 when `ShowRoot`
// is on, else from 0) the node's button takes `Indent` pixels from L - 1
// indents in; its icon, when the tree has `Images`, the next kTreeIconSize
// pixels; its text the next ones, as wide as the page's text metrics
// measure it in the tree's font, with kTreeTextMargin on each side.
// Main thread only.

#include <optional>

#include "setup/wizard/pages/page_classes.h"

namespace setup::wizard {

inline constexpr int kTreeRowHeight = PageTreeView::kRowHeight;
inline constexpr int kTreeIconSize = 16;
inline constexpr int kTreeTextMargin = 2;

/// What lies under a point of the client area (`GetHitTestInfoAt`).
enum class TreeHitPart { Nowhere, Indent, Button, Icon, Label, Right };
struct TreeHit {
  platform::forms::TreeNode* node = nullptr;
  TreeHitPart part = TreeHitPart::Nowhere;
};
TreeHit treeHitTest(const PageTreeView& tree, int x, int y);

/// A rectangle of the client area; right and bottom lie outside it.
struct TreeRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
/// The node's text (`DisplayRect` with text only); none when it is not
/// shown (a parent is collapsed).
std::optional<TreeRect> treeNodeTextRect(const PageTreeView& tree,
                                         const platform::forms::TreeNode& node);
/// The node's icon; none when it is not shown or the tree has no images.
std::optional<TreeRect> treeNodeIconRect(const PageTreeView& tree,
                                         const platform::forms::TreeNode& node);
/// The node's open/close button (for a node with children: the indent
/// left of its icon); none when it is not shown.
std::optional<TreeRect> treeNodeButtonRect(const PageTreeView& tree,
                                           const platform::forms::TreeNode& node);
/// The rows that fit the tree's height (at least 1).
int treeVisibleRows(const PageTreeView& tree);
/// Scrolls the rows by `rows` (negative: up), within the nodes shown.
void scrollTreeRows(PageTreeView& tree, int rows);

}  // namespace setup::wizard
