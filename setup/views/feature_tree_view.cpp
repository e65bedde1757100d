// The feature tree: the rows where the tree's layout (tree_layout.h) puts
// them, the one geometry that the model's hit tests and the context-menu
// key use too, scaled to the page. A node that has children shows a button
// to open or close it, a feature's own node its check mark (image 1:
// ticked, 0: not; a node made only for a parent has none), the selected
// node is highlighted, and the focus is a dotted frame around it.
//
// A left click on a check mark ticks or unticks that feature as a tick
// typed on the terminal or Space does; a click on the button opens or
// closes the node; any other click selects the node and raises the tree's
// mouse-up (the right button's on the icon pops up the feature menu). The
// wheel scrolls the rows in the model. All of it runs on the model.

// The project's headers before FLTK's: the X headers under fl_draw.H define
// None, False and Status as macros.
#include "platform/forms/tree_view.h"
#include "platform/forms_fltk/key_codes.h"
#include "platform/forms_fltk/look.h"
#include "platform/text/casefold.h"
#include "setup/views/page_views.h"
#include "setup/wizard/pages/component_views.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "setup/wizard/pages/pool_template.h"
#include "setup/wizard/pages/tree_layout.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace setup::views {

namespace {

using platform::forms::TreeNode;
using platform::forms_fltk::changed;
using platform::forms_fltk::leftToTheWindow;

constexpr int kTreeCheckSize = 13;
/// The frame around the client area, in pixels.
constexpr int kTreeFrame = 2;

/// What the user clicked on a row.
enum class TreePart { Button, Check, Other };

class FeatureTreeWidget : public Fl_Widget {
 public:
  explicit FeatureTreeWidget(const wizard::PageTreeView& tree)
      : Fl_Widget(0, 0, 1, 1), tree_(tree) {
    box(FL_DOWN_BOX);
  }
  /// A press at the model's point (x, y) of the client area.
  std::function<void(int x, int y, TreePart part, bool right)> onPress;
  std::function<void(int rows)> onWheel;
  double scale = 1;

  int handle(int event) override {
    if (leftToTheWindow(event)) return 0;
    switch (event) {
      case FL_PUSH: {
        const int mx = static_cast<int>((Fl::event_x() - x() - kTreeFrame) / scale);
        const int my = static_cast<int>((Fl::event_y() - y() - kTreeFrame) / scale);
        const wizard::TreeHit hit = wizard::treeHitTest(tree_, mx, my);
        TreePart part = TreePart::Other;
        if (hit.part == wizard::TreeHitPart::Button) part = TreePart::Button;
        if (hit.part == wizard::TreeHitPart::Icon && hit.node &&
            hit.node->imageIndex != TreeNode::kNoImage)
          part = TreePart::Check;
        if (onPress) onPress(mx, my, part, Fl::event_button() == FL_RIGHT_MOUSE);
        return 1;
      }
      case FL_RELEASE:
      case FL_DRAG:
        return 1;
      case FL_MOUSEWHEEL:
        if (onWheel) onWheel(Fl::event_dy() * 3);
        return 1;
      default:
        return Fl_Widget::handle(event);
    }
  }

  void draw() override {
    draw_box(box(), x(), y(), w(), h(), color());
    fl_push_clip(x() + kTreeFrame, y() + kTreeFrame, w() - 2 * kTreeFrame, h() - 2 * kTreeFrame);
    fl_font(labelfont(), labelsize());
    for (const TreeNode* node : tree_.shownNodes()) drawNode(*node);
    fl_pop_clip();
  }

 private:
  int px(int units) const { return static_cast<int>(std::lround(units * scale)); }
  int left(const wizard::TreeRect& r) const { return x() + kTreeFrame + px(r.left); }
  int top(const wizard::TreeRect& r) const { return y() + kTreeFrame + px(r.top); }

  void drawNode(const TreeNode& node) {
    std::optional<wizard::TreeRect> text = wizard::treeNodeTextRect(tree_, node);
    if (!text || text->bottom <= 0) return;
    const int rowTop = top(*text);
    const int rowHeight = px(text->bottom - text->top);
    const int mid = rowTop + rowHeight / 2;
    if (std::optional<wizard::TreeRect> button = wizard::treeNodeButtonRect(tree_, node)) {
      // The open/close button: a small box with a minus or a plus.
      const int side = std::max(5, px(9)) | 1;
      const int bx = left(*button) + (px(button->right - button->left) - side) / 2;
      const int by = mid - side / 2;
      fl_color(fl_rgb_color(145, 145, 145));
      fl_rect(bx, by, side, side);
      fl_color(FL_BLACK);
      fl_xyline(bx + 2, mid, bx + side - 3);
      if (!node.expanded) fl_yxline(bx + side / 2, by + 2, by + side - 3);
    }
    std::optional<wizard::TreeRect> icon = wizard::treeNodeIconRect(tree_, node);
    if (icon && node.imageIndex != TreeNode::kNoImage) {
      const int side = px(kTreeCheckSize);
      const int cx = left(*icon) + (px(icon->right - icon->left) - side) / 2;
      const int cy = mid - side / 2;
      fl_color(FL_WHITE);
      fl_rectf(cx, cy, side, side);
      fl_color(fl_rgb_color(51, 51, 51));
      fl_rect(cx, cy, side, side);
      if (node.imageIndex == 1) {
        // The tick: two strokes, two pixels thick.
        const auto at = [&](double f) { return static_cast<int>(std::lround(f * side)); };
        for (int t = 0; t < 2; ++t) {
          fl_line(cx + at(0.23), cy + at(0.46) + t, cx + at(0.38), cy + at(0.62) + t);
          fl_line(cx + at(0.38), cy + at(0.62) + t, cx + at(0.77), cy + at(0.23) + t);
        }
      }
    }
    const std::string label = platform::forms_fltk::utf8(node.text);
    const bool selected = tree_.selected() == &node;
    const int tx = left(*text);
    const int tw = px(text->right - text->left);
    if (selected) {
      fl_color(fl_rgb_color(51, 153, 255));
      fl_rectf(tx, rowTop + 1, tw, rowHeight - 2);
    }
    fl_color(selected ? FL_WHITE : (active_r() ? labelcolor() : fl_inactive(labelcolor())));
    fl_draw(label.c_str(), tx + px(wizard::kTreeTextMargin), rowTop, tw, rowHeight,
            FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
    if (selected && Fl::focus() == this) {
      fl_color(FL_WHITE);
      fl_line_style(FL_DOT);
      fl_rect(tx, rowTop + 1, tw, rowHeight - 2);
      fl_line_style(0);
    }
  }

  const wizard::PageTreeView& tree_;
};

/// The user ticks or unticks a feature: the component table, the tree
/// filled again, the feature texts and the page's rules, as on the
/// terminal.
void tickFeature(wizard::PageTreeView& tree, TreeNode& node) {
  if (auto* page = dynamic_cast<wizard::TPoolTemplate*>(&tree.form()))
    wizard::tickFeatureOnPage(*page, tree, page->services().components, wizard::treePathOf(node),
                              node.imageIndex != 1);
}

class FeatureTreeView : public ControlView {
 public:
  FeatureTreeView(wizard::PageTreeView& tree, ViewHost& host, FeatureTreeWidget* widget)
      : ControlView(tree, host, widget), widget_(*widget), tree_(tree) {
    widget_.onPress = [this](int x, int y, TreePart part, bool right) {
      wizard::PageTreeView& t = tree_;
      const int shift = platform::forms_fltk::shiftOf(Fl::event_state());
      post([&t, x, y, part, right, shift] {
        if (!t.acceptsInput()) return;
        const wizard::TreeHit hit = wizard::treeHitTest(t, x, y);
        if (!hit.node) return;
        if (t.canTakeFocus()) t.setFocus();
        if (part == TreePart::Button && !right) {
          hit.node->expanded = !hit.node->expanded;
          return;
        }
        t.setSelected(hit.node);
        if (part == TreePart::Check && !right) {
          tickFeature(t, *hit.node);
          return;
        }
        // The class library's mouse buttons: 0 left, 1 right.
        if (t.onMouseUp) t.onMouseUp(right ? 1 : 0, shift, x, y);
      });
    };
    widget_.onWheel = [this](int rows) {
      wizard::PageTreeView& t = tree_;
      post([&t, rows] { wizard::scrollTreeRows(t, rows); });
    };
  }

 private:
  bool captionIsLabel() const override { return false; }
  bool foreColorIsLabel() const override { return true; }
  /// What the rows show: the nodes' texts, marks, levels and openings,
  /// the selection and the top row.
  struct Rows {
    std::uint64_t revision;
    std::vector<std::string> lines;
    int top;
    double scale;
    bool operator==(const Rows&) const = default;
  };
  bool syncOwn() override {
    const double scale = platform::forms_fltk::scaleOf(tree_.form()).pixelsPerUnit;
    Rows now{tree_.nodesRevision(), {}, tree_.topRow, scale};
    for (const TreeNode* node : tree_.nodes()) {
      now.lines.push_back(std::to_string(node->level()) + (node->expanded ? "+" : "-") +
                          std::to_string(node->imageIndex) +
                          (tree_.selected() == node ? "*" : " ") + node->text);
    }
    if (!(changed(back_, tree_.backColor()) | changed(rows_, now))) return false;
    widget_.scale = scale;
    widget_.color(platform::forms_fltk::flColor(tree_.backColor()));
    return true;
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
