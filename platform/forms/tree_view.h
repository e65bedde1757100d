#pragma once
// A tree view: nodes in levels, each with its text, the program's number on
// it (Data), its image, its image while selected and its state image (a
// check mark). Nodes belong to the tree; a node stays where it is until the
// tree is cleared, so a pointer to it is good until then.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace platform::forms {

class TreeNode {
 public:
  /// The image indexes a new node has: none.
  static constexpr int kNoImage = -1;

  std::string text;
  /// The program's number on the node (`Data`); 0 for none.
  std::intptr_t data = 0;
  int imageIndex = kNoImage;
  /// The image while the node is selected (`SelectedIndex`).
  int selectedIndex = kNoImage;
  /// The state image (`StateIndex`): the node's check mark.
  int stateIndex = kNoImage;
  bool expanded = false;

  /// The node above it; null for a top-level node.
  TreeNode* parent() const { return parent_; }
  const std::vector<std::unique_ptr<TreeNode>>& children() const { return children_; }
  /// 0 for a top-level node.
  int level() const;

 private:
  friend class TreeView;
  TreeNode* parent_ = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

class TreeView : public Control {
 public:
  TreeView(Form& form, std::string name, int index);
  const char* typeName() const override { return "TreeView"; }
  bool canTakeFocus() const override { return true; }

  /// `Items.Clear`: every node goes; nothing is selected.
  void clear();
  /// `Items.AddChild`: a new node as the last child of `parent`, or as the
  /// last top-level node when `parent` is null.
  TreeNode& addChild(TreeNode* parent, std::string text);
  const std::vector<std::unique_ptr<TreeNode>>& topLevel() const { return roots_; }
  /// Every node in the order the tree shows them expanded: each node, then
  /// its children.
  std::vector<TreeNode*> nodes() const;
  /// `FullExpand`
  void fullExpand();

  TreeNode* selected() const { return selected_; }
  /// Selects a node of this tree (or none) and raises Change when that is
  /// another one.
  void setSelected(TreeNode* node);
  /// Grows at every change of the nodes (added, cleared), so that a view of
  /// the tree knows when to read them again.
  std::uint64_t nodesRevision() const { return nodesRevision_; }

  /// The nodes shown: those whose parents are all expanded, in order.
  std::vector<TreeNode*> shownNodes() const;
  bool wantsArrows() const override { return true; }

  /// The selection moved.
  std::function<void()> onChange;
  /// Space on the selected node: what the program makes of it (a feature
  /// tree ticks or unticks the feature).
  std::function<void(TreeNode& node)> onSpace;

 protected:
  void resetToDefaults() override;
  /// Up and Down move the selection over the nodes shown, Home and End to
  /// the first and last; Right opens a closed node or goes to its first
  /// child, Left closes an open node or goes to its parent; Space is the
  /// program's (onSpace).
  bool keyAction(int keyCode, int shift) override;

 private:
  std::vector<std::unique_ptr<TreeNode>> roots_;
  TreeNode* selected_ = nullptr;
  std::uint64_t nodesRevision_ = 0;
};

}  // namespace platform::forms
