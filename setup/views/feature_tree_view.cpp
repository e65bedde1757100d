// The feature tree: one row per node whose parents are expanded, indented
// by level, with a button to open or close a node that has children, a
// check mark for a feature's own node (image 1: ticked, 0: not; a node
// made only for a parent has none) and the selected node highlighted.
//
// A click on a row selects its node and raises the tree's mouse-up; a
// click on a check mark ticks or unticks that feature with those below it
// in the component table, as a tick typed on the terminal does; a click on
// the button opens or closes the node. All of it runs on the model; the
// wheel scrolls the rows, which is the widget's own.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/tree_view.h"
#include "platform/forms_fltk/key_codes.h"
#include "platform/forms_fltk/look.h"
#include "platform/text/casefold.h"
#include "setup/views/page_views.h"
#include "setup/wizard/component_views.h"
#include "setup/wizard/dialog_runtime.h"
#include "setup/wizard/pool_template.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setup::views {

namespace {

using platform::forms::TreeNode;
using platform::forms_fltk::changed;
using platform::forms_fltk::leftToTheWindow;

constexpr int kTreeIndent = 19;
constexpr int kTreeCheckSize = 13;

/// A node's path from the top ("a\b"), which finds it again after the
/// tree is filled anew.
std::string treePathOf(const TreeNode* node) {
  std::string path;
  for (const TreeNode* up = node; up; up = up->parent())
    path = path.empty() ? up->text : up->text + "\\" + path;
  return path;
}

/// The rows shown: the nodes under expanded parents.
std::vector<const TreeNode*> shownRows(const platform::forms::TreeView& tree) {
  std::vector<const TreeNode*> rows;
  for (const TreeNode* node : tree.nodes()) {
    bool open = true;
    for (const TreeNode* up = node->parent(); up && open; up = up->parent()) open = up->expanded;
    if (open) rows.push_back(node);
  }
  return rows;
}

/// What the user clicked on a row.
enum class TreePart { Button, Check, Text };

class FeatureTreeWidget : public Fl_Widget {
 public:
  explicit FeatureTreeWidget(const platform::forms::TreeView& tree)
      : Fl_Widget(0, 0, 1, 1), tree_(tree) {
    box(FL_DOWN_BOX);
  }
  std::function<void(const std::string& path, TreePart part, int x, int y)> onRow;

  int rowHeight() const { return std::max(kTreeCheckSize + 4, labelsize() + 6); }

  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PUSH: {
        const int row = (Fl::event_y() - y() - 2) / rowHeight() + top_;
        const std::vector<const TreeNode*> rows = shownRows(tree_);
        if (row < 0 || row >= static_cast<int>(rows.size())) return 1;
        const TreeNode* node = rows[static_cast<std::size_t>(row)];
        const int left = x() + 3 + node->level() * kTreeIndent;
        const int ex = Fl::event_x();
        TreePart part = TreePart::Text;
        if (!node->children().empty() && ex >= left && ex < left + kTreeIndent) {
          part = TreePart::Button;
        } else if (node->imageIndex != TreeNode::kNoImage && ex >= left + kTreeIndent &&
                   ex < left + kTreeIndent + kTreeCheckSize + 2) {
          part = TreePart::Check;
        }
        if (onRow) onRow(treePathOf(node), part, Fl::event_x() - x(), Fl::event_y() - y());
        return 1;
      }
      case FL_RELEASE:
      case FL_DRAG:
        return 1;
      case FL_MOUSEWHEEL: {
        const int rows = static_cast<int>(shownRows(tree_).size());
        const int fit = std::max(1, (h() - 4) / rowHeight());
        top_ = std::clamp(top_ + Fl::event_dy() * 3, 0, std::max(0, rows - fit));
        redraw();
        return 1;
      }
      default:
        return Fl_Widget::handle(event);
    }
  }

  void draw() override {
    draw_box(box(), x(), y(), w(), h(), color());
    fl_push_clip(x() + 2, y() + 2, w() - 4, h() - 4);
    fl_font(labelfont(), labelsize());
    const std::vector<const TreeNode*> rows = shownRows(tree_);
    const int rh = rowHeight();
    int ry = y() + 2;
    for (std::size_t i = static_cast<std::size_t>(top_); i < rows.size() && ry < y() + h(); ++i) {
      drawRow(*rows[i], ry, rh);
      ry += rh;
    }
    fl_pop_clip();
  }

 private:
  void drawRow(const TreeNode& node, int ry, int rh) {
    int left = x() + 3 + node.level() * kTreeIndent;
    const int mid = ry + rh / 2;
    if (!node.children().empty()) {
      // The open/close button: a small box with a minus or a plus.
      const int bx = left + 4;
      const int by = mid - 4;
      fl_color(fl_rgb_color(145, 145, 145));
      fl_rect(bx, by, 9, 9);
      fl_color(FL_BLACK);
      fl_xyline(bx + 2, mid, bx + 6);
      if (!node.expanded) fl_yxline(bx + 4, by + 2, by + 6);
    }
    left += kTreeIndent;
    if (node.imageIndex != TreeNode::kNoImage) {
      const int cy = mid - kTreeCheckSize / 2;
      fl_color(FL_WHITE);
      fl_rectf(left, cy, kTreeCheckSize, kTreeCheckSize);
      fl_color(fl_rgb_color(51, 51, 51));
      fl_rect(left, cy, kTreeCheckSize, kTreeCheckSize);
      if (node.imageIndex == 1) {
        // The tick: two strokes, two pixels thick.
        for (int t = 0; t < 2; ++t) {
          fl_line(left + 3, cy + 6 + t, left + 5, cy + 8 + t);
          fl_line(left + 5, cy + 8 + t, left + 10, cy + 3 + t);
        }
      }
      left += kTreeCheckSize + 4;
    }
    const std::string text = platform::forms_fltk::utf8(node.text);
    const bool selected = tree_.selected() == &node;
    const int tw = static_cast<int>(fl_width(text.c_str())) + 4;
    if (selected) {
      fl_color(fl_rgb_color(51, 153, 255));
      fl_rectf(left, ry + 1, tw, rh - 2);
    }
    fl_color(selected ? FL_WHITE : (active_r() ? labelcolor() : fl_inactive(labelcolor())));
    fl_draw(text.c_str(), left + 2, ry, tw, rh, FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  }

  const platform::forms::TreeView& tree_;
  int top_ = 0;
};

/// The user ticks or unticks a feature: the component table, the tree
/// filled again, the feature texts and the page's rules, as on the
/// terminal.
void tickFeature(wizard::PageTreeView& tree, const std::string& path) {
  TreeNode* node = wizard::treeNodeAtPath(tree, path);
  if (!node) return;
  tree.setSelected(node);
  if (auto* page = dynamic_cast<wizard::TPoolTemplate*>(&tree.form()))
    wizard::tickFeatureOnPage(*page, tree, page->services().components, path,
                              node->imageIndex != 1);
}

class FeatureTreeView : public ControlView {
 public:
  FeatureTreeView(wizard::PageTreeView& tree, ViewHost& host, FeatureTreeWidget* widget)
      : ControlView(tree, host, widget), widget_(*widget), tree_(tree) {
    widget_.onRow = [this](const std::string& path, TreePart part, int x, int y) {
      wizard::PageTreeView& t = tree_;
      const int shift = platform::forms_fltk::shiftOf(Fl::event_state());
      post([&t, path, part, x, y, shift] {
        if (!t.acceptsInput()) return;
        if (part == TreePart::Check) {
          tickFeature(t, path);
          return;
        }
        TreeNode* node = wizard::treeNodeAtPath(t, path);
        if (!node) return;
        if (part == TreePart::Button) {
          node->expanded = !node->expanded;
          return;
        }
        if (t.canTakeFocus()) t.setFocus();
        t.setSelected(node);
        if (t.onMouseUp) t.onMouseUp(0, shift, x, y);
      });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  bool foreColorIsLabel() const override { return true; }
  /// What the rows show: the nodes' texts, marks, levels and openings,
  /// and the selection.
  struct Rows {
    std::uint64_t revision;
    std::vector<std::string> lines;
    bool operator==(const Rows&) const = default;
  };
  bool syncOwn() override {
    Rows now{tree_.nodesRevision(), {}};
    for (const TreeNode* node : tree_.nodes()) {
      now.lines.push_back(std::to_string(node->level()) + (node->expanded ? "+" : "-") +
                          std::to_string(node->imageIndex) +
                          (tree_.selected() == node ? "*" : " ") + node->text);
    }
    bool any = false;
    if (changed(back_, tree_.backColor()) | changed(rows_, now)) any = true;
    if (any) widget_.color(platform::forms_fltk::flColor(platform::forms::kWindowBackground));
    return any;
  }
  FeatureTreeWidget& widget_;
  wizard::PageTreeView& tree_;
  std::optional<platform::forms::Color> back_;
  std::optional<Rows> rows_;
};

}  // namespace

std::unique_ptr<ControlView> makeFeatureTreeView(Control& control, ViewHost& host) {
  auto* tree = dynamic_cast<wizard::PageTreeView*>(&control);
  if (!tree) return nullptr;
  return std::make_unique<FeatureTreeView>(
      *tree, host, platform::forms_fltk::detachedWidget<FeatureTreeWidget>(*tree));
}

}  // namespace setup::views
