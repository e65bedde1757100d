/*
 * Renders a wizard page as text and turns typed lines into events on the page's controls.
 * PageTerminal::ask drives it: it writes the page once, then reads a line at a time and hands each
 * to answerValueLine, clickAction, pageMemo or a direct click. The outcome of a click comes back
 * through the page's ResultCode, which ask sets to -1 before carrying out an answer; a click that
 * leaves another value there ends the loop. Refusals are returned or printed as lines, and the
 * user is prompted again.
 */
#include "setup/wizard/pages/page_terminal.h"

#include <algorithm>
#include <optional>

#include "platform/forms/class_registry.h"
#include "platform/forms/form_text.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "setup/wizard/pages/page_look.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup::wizard {

namespace {

using platform::forms::Control;
using platform::forms::TreeNode;

constexpr const char* kPrompt =
    "NEXT, BACK, CANCEL, a control's name, NAME=value or PAGE and a memo's name: ";

// Climbs through the containers as well, because a control whose own flag is on is still out of
// use inside a disabled container.
std::string disabledMark(const Control& control) {
  for (const Control* c = &control; c; c = c->container()) {
    if (!c->enabled()) return " (disabled)";
  }
  return "";
}

/// A memo's rows in view, one line each, and where they stand.
std::string memoText(const PageMemo& memo) {
  const int rows = memo.rowCount();
  const int top = memo.topRow();
  // The smaller value keeps the loop below within the rows when fewer are left than fit in view.
  // With 23 rows, 10 in view and top 13, last is 23: the heading reads "rows 14-23 of 23" and
  // offers no further PAGE.
  const int last = std::min(rows, top + memo.visibleRows());
  std::string out = memo.displayName() + ":" + disabledMark(memo);
  if (top > 0 || last < rows) {
    out += " rows " + std::to_string(top + 1) + "-" + std::to_string(last) + " of " +
           std::to_string(rows);
    if (last < rows) out += " (PAGE " + memo.name() + " shows more)";
  }
  // Escapes each row by itself, so the breaks between rows stay real line ends and only control
  // characters inside a row are escaped.
  for (int i = top; i < last; ++i)
    out += "\n  " + platform::text::escapedControls(memo.rows()[static_cast<std::size_t>(i)]);
  return out;
}

/// Every node with its tick (a node of a feature), indented by level.
std::string treeText(const PageTreeView& tree) {
  std::string out = tree.displayName() + ":" + disabledMark(tree);
  for (const TreeNode* node : tree.nodes()) {
    out += "\n  " + std::string(static_cast<std::size_t>(node->level()) * 2, ' ');
    // Image 1 is the ticked box and any other image an empty one; a node without an image gets no
    // box at all.
    if (node->imageIndex != TreeNode::kNoImage) out += node->imageIndex == 1 ? "[x] " : "[ ] ";
    out += platform::text::escapedControls(node->text);
    if (tree.selected() == node) out += " (selected)";
  }
  return out;
}

std::string progressText(const PageProgressBar& bar) {
  if (bar.marquee()) return bar.displayName() + ": busy";
  const int range = bar.max() - bar.min();
  // Widened to long long before the multiplication, which could overflow an int on a large range.
  // The division truncates: value 33 in 0 to 200 gives 16. An empty range counts as 100, which
  // also avoids dividing by zero.
  const long long percent =
      range > 0 ? (static_cast<long long>(bar.value()) - bar.min()) * 100 / range : 100;
  return bar.displayName() + ": " + std::to_string(percent) + " %";
}

// The callback that describePage hands to describeForm; nullopt says that the control has no
// special text here.
std::optional<std::string> pageControlText(const Control& control) {
  if (const auto* memo = dynamic_cast<const PageMemo*>(&control)) return memoText(*memo);
  if (const auto* tree = dynamic_cast<const PageTreeView*>(&control)) return treeText(*tree);
  if (const auto* bar = dynamic_cast<const PageProgressBar*>(&control)) return progressText(*bar);
  return std::nullopt;
}

/// What stands for a Tag action on the page: its buttons, and the controls
/// whose click the page binds to one.
bool runsTagAction(const TPoolTemplate& page, const Control& control) {
  // A Tag alone is not enough: a feature tree may carry Tag 1 and must not be taken for Next.
  // Buttons always qualify, other controls only when their click is bound to one of the method
  // names below.
  if (dynamic_cast<const PageButton*>(&control)) return true;
  const std::string method = page.boundClickMethod(control);
  for (const char* action : {"Label1Click", "GlowLabel1Click", "Image1Click"}) {
    if (platform::text::equalsNoCaseAscii(method, action)) return true;
  }
  return false;
}

/// A caption as the user reads it: "&" marks no letter here.
std::string shownCaption(const std::string& caption) {
  std::string shown;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skips the mark and appends the character after it, so "&Next >" reads "Next >" and "&&"
    // reads "&". A lone "&" at the very end has nothing to mark and stays.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

// Memos and text boxes keep this state in different members. Any other kind counts as writable.
bool readOnly(const Control& control) {
  if (const auto* memo = dynamic_cast<const PageMemo*>(&control)) return memo->readOnly;
  if (const auto* edit = dynamic_cast<const platform::forms::TextBox*>(&control))
    return edit->locked();
  return false;
}

}  // namespace

std::string describePage(const TPoolTemplate& page) {
  std::string out = platform::forms::describeForm(page, 10, pageControlText);
  // The look is added only when there is one, so a page without it gets no blank line at the end.
  if (std::string look = describePageLook(page); !look.empty()) out += look + "\n";
  return out;
}

std::string answerValueLine(TPoolTemplate& page, const std::string& target,
                            const std::string& value) {
  using platform::forms::setPropertyText;
  // Splits at the first backslash only, so the path may hold more: TreeView1\Program\Help gives
  // the name TreeView1 and the path Program\Help. Without a backslash the whole target is the name
  // and the path is empty.
  std::size_t slash = target.find('\\');
  std::string name = target.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : target.substr(slash + 1);
  Control* control = page.find(name);
  if (!control) return "No control " + name + " on this page.";
  if (!control->acceptsInput()) return name + " cannot be changed now: it is disabled or hidden.";
  // Accepts exactly "1" or "0". On anything else it returns false and leaves the flag as it was.
  auto tick = [&](bool& ticked) {
    if (value == "1")
      ticked = true;
    else if (value == "0")
      ticked = false;
    else
      return false;
    return true;
  };
  bool wanted = false;
  // Setters and page handlers run inside this block, so a standard exception from them becomes the
  // refusal text and the caller can prompt again. What was changed before the throw is not rolled
  // back.
  try {
    if (isPageClass(*control, "TCustomEdit")) {
      // Edits, masked edits, memos and rich edits: typed text, whose change
      // event stores it.
      if (!path.empty()) return name + " takes no path.";
      if (readOnly(*control)) return name + " is read-only.";
      setPropertyText(*control, "Text", value);
      return {};
    }
    if (auto* combo = dynamic_cast<PageComboBox*>(control)) {
      // A drop-down list takes only one of its own items, matched without regard to case. The
      // other styles take the text as typed.
      if (combo->style() == platform::forms::ComboBox::kDropdownList) {
        for (int i = 0; i < combo->listCount(); ++i) {
          if (platform::text::equalsNoCase(combo->list(i), value)) {
            combo->selectItem(i);
            return {};
          }
        }
        return value + " is no choice of " + name + ".";
      }
      combo->setText(value);
      if (combo->onClick) combo->onClick();
      return {};
    }
    if (auto* box = dynamic_cast<PageCheckBox*>(control)) {
      if (!tick(wanted)) return name + " takes 1 or 0.";
      // A click flips the box, so it is made only when the state differs. Repeating NAME=1 leaves
      // a ticked box ticked and raises no event.
      if (box->isChecked() != wanted) box->click();
      return {};
    }
    if (auto* radio = dynamic_cast<PageRadioButton*>(control)) {
      // Two cases are refused together: a value that is neither 1 nor 0, and a valid 0, which
      // leaves wanted false.
      if (!tick(wanted) || !wanted)
        return name + " takes 1 (a radio button is unticked by ticking another).";
      radio->click();
      return {};
    }
    if (auto* list = dynamic_cast<PageListBox*>(control)) {
      // Two forms are served: List=item clicks the item, while List\item=1 sets that item's tick.
      // If several items have the same text, the first one is used.
      std::string item = path.empty() ? value : path;
      for (int i = 0; i < list->listCount(); ++i) {
        if (!platform::text::equalsNoCase(list->list(i), item)) continue;
        if (path.empty()) {
          list->clickItem(i);
          return {};
        }
        if (!tick(wanted)) return target + " takes 1 or 0.";
        // The check event is raised by hand, and only for a real change of state.
        if (list->selected(i) != wanted) {
          list->setSelected(i, wanted);
          if (list->onItemCheck) list->onItemCheck(i);
        }
        return {};
      }
      return item + " is no item of " + name + ".";
    }
    if (auto* tree = dynamic_cast<PageTreeView*>(control)) {
      TreeNode* node = treeNodeAtPath(*tree, path);
      if (!node) return path + " is no node of " + name + ".";
      tree->setSelected(node);
      if (!tick(wanted)) return target + " takes 1 or 0.";
      // Goes through the component table rather than the node alone, so related features follow:
      // ticking Program\Help also turns Program on.
      tickFeatureOnPage(page, *tree, page.services().components, path, wanted);
      return {};
    }
    if (isPageClass(*control, "TTrackBar")) {
      setPropertyText(*control, "Position", value);
      // The change handler is called explicitly after the new position is set, so the page reacts
      // to it; a control without one is skipped.
      if (auto* widget = dynamic_cast<PageWidget*>(control); widget && widget->onChange)
        widget->onChange();
      return {};
    }
  } catch (const std::exception& e) {
    return name + ": " + e.what();
  }
  return name + " takes no value.";
}

PageTerminal::PageTerminal(std::istream& in, std::ostream& out, Convert toTerminal,
                           Convert fromTerminal)
    : in_(in),
      out_(out),
      toTerminal_(std::move(toTerminal)),
      fromTerminal_(std::move(fromTerminal)) {}

// An empty conversion means the text goes out unchanged.
std::string PageTerminal::out(const std::string& text) const {
  return toTerminal_ ? toTerminal_(text) : text;
}

void PageTerminal::line(const std::string& text) {
  // Flushed at once so that the user sees the line before the next read blocks.
  out_ << out(text) << "\n" << std::flush;
}

void PageTerminal::show(const TPoolTemplate& page) {
  // The conversion for the terminal may drop the last line's end.
  std::string shown = out(describePage(page));
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  out_ << out("[" + page.caption() + "]") << "\n" << shown << std::flush;
}

// Clicks the first control of this Tag that is shown and accepts input, passing over disabled ones
// on the way. Returns the page's ResultCode, which is still -1 when the click did not end the
// page. When nothing could be clicked it prints why and returns -1 too, so the caller simply
// prompts again.
int PageTerminal::clickAction(TPoolTemplate& page, int tag, const char* word) {
  Control* disabled = nullptr;
  for (Control* c : page.controls()) {
    if (tagOf(*c) != tag || !c->isShown() || !runsTagAction(page, *c)) continue;
    if (!c->acceptsInput()) {
      // Only the first disabled match is kept, to be named in the refusal if no usable control
      // follows.
      if (!disabled) disabled = c;
      continue;
    }
    c->click();
    return page.ResultCode;
  }
  if (disabled) {
    line(std::string(word) + " cannot be chosen now: " + disabled->name() + " (\"" +
         shownCaption(disabled->caption()) + "\") is disabled.");
  } else {
    line(std::string("This page has no ") + word + ".");
  }
  return -1;
}

void PageTerminal::pageMemo(TPoolTemplate& page, const std::string& name) {
  auto* memo = dynamic_cast<PageMemo*>(page.find(name));
  if (!memo) {
    line("No memo " + name + " on this page.");
    return;
  }
  if (!memo->acceptsInput()) {
    line(name + " cannot be scrolled now: it is disabled or hidden.");
    return;
  }
  // The top row matters here: a memo whose rows all fit is at its end from the start, yet it must
  // still get a page down, or the page's read-to-end check would not run for it.
  if (memo->endInView() && memo->topRow() > 0) {
    line(name + " shows its end already.");
    return;
  }
  // As the user's Page Down in the window: the page's hook sees it.
  memo->userPageDown();
  std::string text = memoText(*memo);
  if (memo->endInView()) text += "\n  (end)";
  line(text);
}

int PageTerminal::ask(TPoolTemplate& page) {
  show(page);
  for (;;) {
    out_ << kPrompt << std::flush;
    std::string read;
    // At the end of input the page is cancelled directly, without clicking its Cancel button, so
    // no question is asked that nobody could answer. The line end closes the open prompt line.
    if (!std::getline(in_, read)) {
      out_ << "\n";
      return kPageCancel;
    }
    // Converted before any parsing, so names and values are compared in the program's own code
    // page.
    if (fromTerminal_) read = fromTerminal_(read);
    const std::string answer = platform::text::trimmedLine(read);
    // Cleared for every answer; a code left over from an earlier one would otherwise end the page
    // after an unrelated click.
    page.ResultCode = -1;
    // Tested before the command words, so NEXT=1 looks for a control named NEXT. The first "="
    // splits the line and the value may contain more: Edit1=a=b sets "a=b". A line that starts
    // with "=" has no name and falls through.
    if (std::size_t eq = answer.find('='); eq != std::string::npos && eq > 0) {
      std::string problem = answerValueLine(page, answer.substr(0, eq), answer.substr(eq + 1));
      if (!problem.empty()) line(problem);
      continue;
    }
    // Only the command word is compared in upper case; names are taken from the answer as typed.
    const std::string word = platform::text::upper(answer);
    int result = -1;
    if (word == "NEXT") {
      result = clickAction(page, 1, "Next");
    } else if (word == "BACK") {
      result = clickAction(page, 2, "Back");
    } else if (word == "CANCEL") {
      result = clickAction(page, 3, "Cancel");
    } else if (word.rfind("PAGE ", 0) == 0) {
      pageMemo(page, platform::text::trimmedLine(answer.substr(5)));
      continue;
    } else if (Control* control = answer.empty() ? nullptr : page.find(answer)) {
      if (!control->isShown()) {
        line(control->name() + " is not shown.");
        continue;
      }
      if (!control->click()) {
        line(control->name() + " cannot be clicked now: it is disabled.");
        continue;
      }
      result = page.ResultCode;
      // The click went through but the page stays open, so a line confirms it; otherwise the user
      // would see only the prompt again.
      if (result == -1) line(control->name() + " clicked.");
    } else {
      line(
          "Not understood: \"" + answer +
          "\". Answer NEXT, BACK, CANCEL, a control's name, NAME=value or PAGE and a memo's name.");
      continue;
    }
    // Still -1 after NEXT, BACK or CANCEL means a refusal or a click that did not end the page,
    // such as a Cancel whose question was answered No.
    if (result != -1) return result;
  }
}

}  // namespace setup::wizard
