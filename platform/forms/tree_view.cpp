/*
 * Holds a tree of nodes, lists them in display order and moves the selection by keyboard. Parents
 * own their children and roots_ owns the top level, while parent links and selected_ are plain
 * pointers into that tree. keyAction() works on the list from shownNodes() and hands its target to
 * setSelected(), which fires onChange only when the selection really changes.
 */
#include "platform/forms/tree_view.h"

#include <algorithm>

#include "platform/forms/forms_error.h"

namespace platform::forms {

int TreeNode::level() const {
  int level = 0;
  for (const TreeNode* up = parent_; up; up = up->parent_) ++level;
  return level;
}

TreeView::TreeView(Form& form, std::string name, int index)
    : Control(form, std::move(name), index) {
  setDefaultColors(kWindowText, kWindowBackground);
  setDefaultSize(1215, 1035);
}

void TreeView::resetToDefaults() {
  Control::resetToDefaults();
  setDefaultColors(kWindowText, kWindowBackground);
  setDefaultSize(1215, 1035);
  clear();
}

void TreeView::clear() {
  // Reset before the nodes are destroyed, so selected_ never points at a freed node. onChange is
  // not fired here.
  selected_ = nullptr;
  roots_.clear();
  ++nodesRevision_;
}

TreeNode& TreeView::addChild(TreeNode* parent, std::string text) {
  auto node = std::make_unique<TreeNode>();
  node->text = std::move(text);
  node->parent_ = parent;
  std::vector<std::unique_ptr<TreeNode>>& siblings = parent ? parent->children_ : roots_;
  siblings.push_back(std::move(node));
  ++nodesRevision_;
  // node was moved from above, so the reference comes from the list. It stays valid as siblings
  // are added, because the vector moves the owning pointers and not the nodes.
  return *siblings.back();
}

std::vector<TreeNode*> TreeView::nodes() const {
  std::vector<TreeNode*> all;
  // A std::function lets the lambda call itself. Each node is added before its children, giving
  // top-to-bottom order.
  std::function<void(const std::vector<std::unique_ptr<TreeNode>>&)> walk =
      [&](const std::vector<std::unique_ptr<TreeNode>>& level) {
        for (const std::unique_ptr<TreeNode>& node : level) {
          all.push_back(node.get());
          walk(node->children());
        }
      };
  walk(roots_);
  return all;
}

std::vector<TreeNode*> TreeView::shownNodes() const {
  std::vector<TreeNode*> shown;
  for (TreeNode* node : nodes()) {
    bool open = true;
    // A node is shown when all its ancestors are expanded; its own flag affects only its
    // descendants.
    for (const TreeNode* up = node->parent(); up && open; up = up->parent()) open = up->expanded;
    if (open) shown.push_back(node);
  }
  return shown;
}

bool TreeView::keyAction(int keyCode, int shift) {
  if (shift & (kCtrlKey | kAltKey)) return false;
  if (keyCode == kKeySpace) {
    if (selected_ && onSpace) onSpace(*selected_);
    return true;
  }
  const std::vector<TreeNode*> shown = shownNodes();
  // In an empty tree, key codes from page up to down still count as handled, though nothing moves.
  if (shown.empty()) return keyCode >= kKeyPageUp && keyCode <= kKeyDown;
  const auto at = std::find(shown.begin(), shown.end(), selected_) - shown.begin();
  const auto last = static_cast<std::ptrdiff_t>(shown.size()) - 1;
  // True when nothing is selected or the selection sits under a collapsed node: find() then gives
  // shown.size(), one past last.
  const bool none = at > last;
  TreeNode* to = selected_;
  switch (keyCode) {
    case kKeyUp:
      to = shown[static_cast<std::size_t>(none ? 0 : std::max<std::ptrdiff_t>(0, at - 1))];
      break;
    case kKeyDown:
      // With three nodes shown and the second selected, at is 1 and Down goes to index 2; another
      // Down stays there.
      to = shown[static_cast<std::size_t>(none ? 0 : std::min(last, at + 1))];
      break;
    case kKeyHome:
    case kKeyPageUp:
      to = shown.front();
      break;
    case kKeyEnd:
    case kKeyPageDown:
      to = shown.back();
      break;
    case kKeyRight:
      // Tested before selected_ is used, since it may be null. Otherwise the first Right opens a
      // closed node and the next one enters its first child.
      if (none) {
        to = shown.front();
      } else if (!selected_->children().empty()) {
        if (!selected_->expanded) {
          selected_->expanded = true;
          ++nodesRevision_;
        } else {
          to = selected_->children().front().get();
        }
      }
      break;
    case kKeyLeft:
      if (none) {
        to = shown.front();
      } else if (selected_->expanded && !selected_->children().empty()) {
        // Left closes an open node first; on a closed or childless one it moves to the parent, and
        // on such a root it stays put.
        selected_->expanded = false;
        ++nodesRevision_;
      } else if (selected_->parent()) {
        to = selected_->parent();
      }
      break;
    default:
      return false;
  }
  setSelected(to);
  return true;
}

void TreeView::fullExpand() {
  for (TreeNode* node : nodes()) node->expanded = true;
}

void TreeView::setSelected(TreeNode* node) {
  if (node) {
    // Climbs to the root and looks for it in roots_, so a node of another tree is refused. Null
    // skips this and clears the selection.
    const TreeNode* top = node;
    while (top->parent()) top = top->parent();
    bool ours = false;
    for (const std::unique_ptr<TreeNode>& root : roots_) ours = ours || root.get() == top;
    if (!ours) throw FormsError(kInvalidCall, "Invalid procedure call or argument");
  }
  if (node == selected_) return;
  // Set before the event, so a handler sees the new selection.
  selected_ = node;
  fire(onChange);
}

}  // namespace platform::forms
