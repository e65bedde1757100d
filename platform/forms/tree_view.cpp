#include "platform/forms/tree_view.h"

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
  return *siblings.back();
}

std::vector<TreeNode*> TreeView::nodes() const {
  std::vector<TreeNode*> all;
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

void TreeView::fullExpand() {
  for (TreeNode* node : nodes()) node->expanded = true;
}

void TreeView::setSelected(TreeNode* node) {
  if (node) {
    const TreeNode* top = node;
    while (top->parent()) top = top->parent();
    bool ours = false;
    for (const std::unique_ptr<TreeNode>& root : roots_) ours = ours || root.get() == top;
    if (!ours) throw FormsError(kInvalidCall, "Invalid procedure call or argument");
  }
  if (node == selected_) return;
  selected_ = node;
  fire(onChange);
}

}  // namespace platform::forms
