/*
 * Builds small trees on a form and checks the order in which nodes are listed, the defaults of a
 * new node, and how selection, clearing and the revision counter behave. The outline helper turns
 * a tree into strings, so one comparison covers both order and depth.
 */
#include "platform/forms/tree_view.h"

#include <gtest/gtest.h>

#include "platform/forms/forms_error.h"
#include "platform/forms/forms_test_util.h"

namespace platform::forms {
namespace {

class TreeViewTest : public ::testing::Test {
 protected:
  FormsBench bench;
  Form form{bench.desktop, "Main"};
  // Declared last because each member needs the one before it: the form takes the bench's desktop,
  // and the tree is a control added to that form.
  TreeView& tree = form.add<TreeView>("Tree1");

  /// Each node as its level in dots, then its text.
  std::vector<std::string> outline() const {
    std::vector<std::string> lines;
    for (const TreeNode* node : tree.nodes())
      lines.push_back(std::string(static_cast<std::size_t>(node->level()), '.') + node->text);
    return lines;
  }
};

TEST_F(TreeViewTest, ChildrenGoLastUnderTheirParentAndNodesListDepthFirst) {
  TreeNode& a = tree.addChild(nullptr, "A");
  TreeNode& b = tree.addChild(nullptr, "B");
  TreeNode& x = tree.addChild(&a, "X");
  tree.addChild(&b, "Y");
  tree.addChild(&x, "Z");
  tree.addChild(&a, "W");
  // W was added after Z but is a child of A, so it comes after the whole subtree of X.
  EXPECT_EQ((std::vector<std::string>{"A", ".X", "..Z", ".W", "B", ".Y"}), outline());
  EXPECT_EQ(&a, x.parent());
  EXPECT_EQ(nullptr, a.parent());
  EXPECT_EQ(0, x.data);
  EXPECT_EQ(TreeNode::kNoImage, x.imageIndex);
  EXPECT_EQ(TreeNode::kNoImage, x.stateIndex);

  tree.fullExpand();
  for (const TreeNode* node : tree.nodes()) EXPECT_TRUE(node->expanded) << node->text;
}

TEST_F(TreeViewTest, SelectionRaisesChangeOnceAndClearingDropsIt) {
  int changes = 0;
  tree.onChange = [&] { ++changes; };
  TreeNode& a = tree.addChild(nullptr, "A");
  TreeNode& x = tree.addChild(&a, "X");
  tree.setSelected(&x);
  // Selecting the node that is already selected must not raise Change again, so the count stays at
  // 1.
  tree.setSelected(&x);
  EXPECT_EQ(1, changes);
  EXPECT_EQ(&x, tree.selected());

  std::uint64_t revision = tree.nodesRevision();
  // From here on a and x refer to nodes that are gone; the checks below use only the tree.
  tree.clear();
  EXPECT_EQ(nullptr, tree.selected());
  EXPECT_TRUE(tree.topLevel().empty());
  EXPECT_GT(tree.nodesRevision(), revision);

  TreeView& other = form.add<TreeView>("Tree2");
  TreeNode& foreign = other.addChild(nullptr, "F");
  try {
    tree.setSelected(&foreign);
    FAIL() << "a node of another tree was selected";
  } catch (const FormsError& e) {
    EXPECT_EQ(kInvalidCall, e.number());
  }
}

}  // namespace
}  // namespace platform::forms
