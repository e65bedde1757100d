/*
 * Fills a wizard page with its texts, values and event handlers before it is shown, and detaches
 * it again afterwards. PreparePage walks the page's controls and applies the table rows whose
 * class matches; applyRow takes each row through look, handlers, text flow, bound variable and the
 * row's own action, in that order. The page's caption, look, read-to-end hooks, labels and rules
 * follow once the controls are filled. All this runs with the shared preparing flag set; the
 * events of trees and check lists are raised after it is restored. ReleasePage clears handlers,
 * stops movies and runs the labels and rules once more.
 */
#include "setup/wizard/pages/page_preparation.h"

#include <algorithm>
#include <optional>

#include "platform/forms/class_registry.h"
#include "platform/machine/os_facts.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/engines/cache/component_table.h"
#include "setup/variables/value_text.h"
#include "setup/wizard/pages/component_views.h"
#include "setup/wizard/pages/dialog_runtime.h"
#include "setup/wizard/pages/flash_frame.h"
#include "setup/wizard/pages/page_rules.h"
#include "setup/wizard/pictures/picture_file.h"
#include "setup/wizard/pictures/rtf_text.h"

namespace setup::wizard {

using platform::forms::bindEvent;
using platform::forms::propertyText;
using platform::forms::setPropertyText;

namespace {

std::string withTrailingBackslash(std::string path) {
  // An empty path becomes a lone backslash, which TargetBase relies on as its sign that there is
  // no parent left.
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// The folder part of a path, with its trailing backslash ("" without one).
std::string folderPartOf(const std::string& path) {
  // Both kinds of slash count and the last one is kept: "C:\docs\a.txt" gives "C:\docs\".
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder that cannot be queried counts as missing, so a bad path leaves the control at its
// design setting instead of ending the preparation.
bool folderExists(PreparationContext& ctx, const std::string& path) {
  if (path.empty()) return false;
  try {
    return ctx.files.isDirectory(path);
  } catch (const std::exception&) {
    return false;
  }
}

void setText(Control& control, const char* property, const std::string& value) {
  setPropertyText(control, property, value);
}

int tag(const RowControl& row) {
  return tagOf(row.control);
}

const std::string& pageFile(const RowControl& row) {
  return row.page.pageFileName();
}

// ---- Text flows ----

void applyTextFlow(RowControl& row, TextFlow flow) {
  // Each flow sends the control's present text through the page text table, keyed by page file and
  // control name, and writes the answer back. The design text must therefore still be in the
  // control when this runs, which is why applyRow does it before any bound value.
  Control& c = row.control;
  PageTextTable& texts = row.context.texts;
  switch (flow) {
    case TextFlow::None:
      break;
    case TextFlow::Caption:
      if (platform::forms::hasProperty(c, "Caption"))
        setText(c, "Caption",
                texts.captionFlow(pageFile(row), c.name(), propertyText(c, "Caption")));
      break;
    case TextFlow::Items: {
      std::vector<std::string> items = platform::text::splitLines(propertyText(c, "Items"));
      std::vector<std::string> shown = texts.itemsFlow(pageFile(row), c.name(), items);
      // An unchanged list is not assigned again, so the control keeps its items untouched.
      if (shown != items) setText(c, "Items", platform::text::joinLines(shown));
      break;
    }
    case TextFlow::Edit:
    case TextFlow::MaskEdit:
      setText(c, "Text", texts.editFlow(pageFile(row), c.name(), propertyText(c, "Text")));
      break;
    case TextFlow::Memo:
      if (auto* memo = dynamic_cast<PageMemo*>(&c))
        memo->setText(texts.memoFlow(pageFile(row), c.name(), memo->text()));
      break;
    case TextFlow::TreeNodes:
      if (auto* tree = dynamic_cast<platform::forms::TreeView*>(&c)) {
        // Tree nodes have no entry in the text table; their variables are expanded in place.
        for (platform::forms::TreeNode* node : tree->nodes())
          node->text = row.context.script.ExpandVariables(node->text);
      }
      break;
  }
}

// ---- Progress ----

int progressPercent(const std::string& value) {
  std::optional<std::int32_t> n = parseInteger(value);
  if (!n) return 100;  // not a number: shown as complete
  // Out-of-range numbers are pulled to the nearest end: 250 shows as 100 and -5 as 0.
  return std::clamp<std::int32_t>(*n, 0, 100);
}

// Serves both progress controls for Tag 1. With needDefined the control stays as designed while
// PROGRESS is undefined, but a defined empty value goes on to progressPercent; without it, an
// empty expansion is what leaves the control alone.
void progressTag(RowControl& row, const char* property, bool needDefined) {
  if (tag(row) != 1) return;
  WizardScript& script = row.context.script;
  if (needDefined && !script.VariableDefined("PROGRESS")) return;
  std::string value = script.ExpandVariables("$PROGRESS$");
  if (!needDefined && value.empty()) return;
  setText(row.control, property, std::to_string(progressPercent(value)));
}

// ---- Support files ----

std::string lang(RowControl& row) {
  return row.context.script.currentLanguage();
}

// Shows the readme (Tag 1) or the license (Tag 2) in a memo; other tags keep their text. When no
// file can be read, the memo shows a hint naming the files it looked for.
void loadReadmeOrLicence(RowControl& row, bool rich) {
  auto* memo = dynamic_cast<PageMemo*>(&row.control);
  int t = tag(row);
  if (!memo || (t != 1 && t != 2)) return;
  // The limit is raised before the text goes in, so a long license has room; a limit that is
  // already larger stays.
  if (memo->maxLength() < 1048576) memo->setMaxLength(1048576);
  std::string base = t == 1 ? "readme." : "license.";
  std::string l = lang(row);
  std::vector<std::string> names;
  if (rich) {
    // Both RTF names come before the text names, so for a rich edit a language-neutral readme.rtf
    // wins over a readme.txt in the current language.
    names = {base + l + ".rtf", base + "rtf"};
  }
  names.push_back(base + l + ".txt");
  names.push_back(base + "txt");
  for (const std::string& name : names) {
    // Names are tried one at a time because the name that was found decides whether the bytes are
    // converted from RTF.
    std::optional<std::string> bytes = FindSupportFile(row.context, {name});
    if (!bytes) continue;
    bool rtfFile =
        name.size() > 4 && platform::text::equalsNoCaseAscii(name.substr(name.size() - 4), ".rtf");
    memo->setText(rtfFile ? RtfToPlainText(*bytes) : *bytes);
    return;
  }
  std::string what = t == 1 ? "readme" : "license";
  std::string hint =
      rich ? "Add a " + what + "." + l + ".rtf or " + what + ".rtf, or " + what + "." + l +
                 ".txt or " + what +
                 ".txt file to your project as a support file/creative to display it here."
           : "Add a " + what + "." + l + ".txt or " + what +
                 ".txt file to your project as a support file/creative to display it here.";
  memo->setText(hint);
}

// ---- Edits ----

const char* editDefault(int t) {
  // Default text for an edit by its Tag, still unexpanded; the callers expand it. Other tags have
  // no default.
  switch (t) {
    case 1:
      return "$STARTMENU$";
    case 2:
      return "$TARGETDIR$";
    case 3:
      return "$USERNAME$";
    case 4:
      return "$USERCOMPANY$";
    default:
      return "";
  }
}

// ---- The rows' own actions ----

void fileListBound(RowControl& row, const std::string& value) {
  // The value is a full file path. A value without a slash has no folder part, fails the folder
  // test and changes nothing; otherwise the list moves to the folder first and then takes the file
  // name.
  std::string folder = folderPartOf(value);
  if (!folderExists(row.context, folder)) return;
  setText(row.control, "Directory", folder);
  setText(row.control, "FileName", value);
}
void fileListTag(RowControl& row) {
  if (tag(row) == 1 && folderExists(row.context, row.targetBase))
    setText(row.control, "Directory", row.targetBase);
}
void shellListBound(RowControl& row, const std::string& value) {
  // The list opens the part up to the last slash: "C:\Apps\Demo" opens "C:\Apps\", while
  // "C:\Apps\Demo\" opens Demo itself.
  std::string folder = folderPartOf(value);
  if (folderExists(row.context, folder)) setText(row.control, "Folder", folder);
}
void shellListTag(RowControl& row) {
  // Set whatever the Tag is, so the selection stays visible when the focus is elsewhere.
  setText(row.control, "HideSelection", "False");
  if (tag(row) == 1 && folderExists(row.context, row.targetBase))
    setText(row.control, "Folder", row.targetBase);
}
void directoryBound(RowControl& row, const std::string& value) {
  if (folderExists(row.context, value)) setText(row.control, "Directory", value);
}
void directoryTag(RowControl& row) {
  if (tag(row) == 1 && folderExists(row.context, row.targetBase))
    setText(row.control, "Directory", row.targetBase);
}
void shellTreeBound(RowControl& row, const std::string& value) {
  if (folderExists(row.context, value)) setText(row.control, "Path", value);
}
void shellTreeTag(RowControl& row) {
  setText(row.control, "HideSelection", "False");
  if (tag(row) == 1 && folderExists(row.context, row.targetBase))
    setText(row.control, "Path", row.targetBase);
}
void driveBound(RowControl& row, const std::string& value) {
  // The root of the drive has to exist, not the whole path: "D:\new\app" selects D as soon as
  // "D:\" is there.
  if (!value.empty() && folderExists(row.context, value.substr(0, 1) + ":\\"))
    setText(row.control, "Drive", value.substr(0, 1));
}
void driveTag(RowControl& row) {
  // An empty target base fails the folder test, so the first letter is taken from a real path.
  if (tag(row) == 1 && folderExists(row.context, row.targetBase))
    setText(row.control, "Drive", row.targetBase.substr(0, 1));
}
void shellComboBound(RowControl& row, const std::string& value) {
  if (folderExists(row.context, value)) setText(row.control, "Path", value);
}
void shellComboTag(RowControl& row) {
  // The combo shows the drive of the target base, as the drive box does;
  // the other shell controls take the whole folder.
  if (tag(row) == 1 && folderExists(row.context, row.targetBase))
    setText(row.control, "Path", row.targetBase.substr(0, 1) + ":\\");
}
void glowLabelTag(RowControl& row) {
  if (tag(row) != 1) return;
  setText(row.control, "Caption", row.context.script.ExpandVariables("$PROGRESSTEXT$"));
  // Without themes the label draws no glow: bold text stands out instead.
  if ((!platform::machine::osFacts().visualThemes || IsWindowsBeforeVista()) &&
      platform::text::equalsNoCaseAscii(propertyText(row.control, "Glow"), "True"))
    row.control.font().bold = true;
}
void staticTextTag(RowControl& row) {
  if (tag(row) == 1)
    setText(row.control, "Caption", row.context.script.ExpandVariables("$PROGRESSTEXT$"));
}
void progressBarTag(RowControl& row) {
  progressTag(row, "Position", false);
}
void gaugeTag(RowControl& row) {
  progressTag(row, "Progress", true);
}
// Unlike the progress controls, a track bar accepts no text that is not an integer: the
// ConversionError passes through PreparePage to its caller, and the preparing flag is restored on
// the way.
void trackBarBound(RowControl& row, const std::string& value) {
  std::optional<std::int32_t> n = parseInteger(value);
  if (!n) throw ConversionError(value);
  setText(row.control, "Position", std::to_string(*n));
}
void imageOther(RowControl& row) {
  // The picture path comes from a variable named like the control, so a control Image1 reads
  // $Image1$.
  std::string path = row.context.script.ExpandVariables("$" + row.control.name() + "$");
  // Text that comes back unexpanded means there is no such variable, and the design picture stays.
  if (path.empty() || path == "$" + row.control.name() + "$") return;
  std::optional<std::string> bytes;
  try {
    if (!row.context.files.exists(path)) return;
    bytes = row.context.files.readFile(path);
  } catch (const std::exception&) {
    return;
  }
  if (!bytes) return;
  std::optional<PictureInfo> picture;
  try {
    // The bytes are parsed before they are assigned, so a file that is no usable picture leaves a
    // trace message and the old picture instead of an error in the control.
    picture = ReadPictureInfo(*bytes);
  } catch (const std::exception& e) {
    if (row.context.trace) row.context.trace("Picture " + path + " cannot be read: " + e.what());
    return;
  }
  if (!picture) {
    if (row.context.trace)
      row.context.trace("Picture " + path + " is no picture this page can show");
    return;
  }
  setText(row.control, "Picture.Data", *bytes);
}
void memoBound(RowControl& row, const std::string& value) {
  if (auto* memo = dynamic_cast<PageMemo*>(&row.control))
    memo->setText(NewlineTokensToCrLf(CollapseDoubleBackslashes(value)));
}
// An empty hint means the memo is bound to no variable: its own text is expanded and it becomes
// read-only. A bound memo stays editable and keeps the value memoBound gave it. The readme or
// license comes last and replaces either text.
void memoOther(RowControl& row, bool rich) {
  auto* memo = dynamic_cast<PageMemo*>(&row.control);
  if (!memo) return;
  if (row.control.hint().empty())
    memo->setText(NewlineTokensToCrLf(row.context.script.ExpandVariables(memo->text())));
  // PreparePage later picks the memos for its read-to-end hooks by this flag.
  memo->readOnly = row.control.hint().empty();
  if (rich) memo->scrollBars = "ssBoth";
  loadReadmeOrLicence(row, rich);
}
void plainMemoOther(RowControl& row) {
  memoOther(row, false);
}
void richEditOther(RowControl& row) {
  memoOther(row, true);
}
void checkBound(RowControl& row, const std::string& value) {
  if (auto* box = dynamic_cast<PageCheckBox*>(&row.control))
    box->setValue(TextToBool(value) ? platform::forms::CheckBox::kChecked
                                    : platform::forms::CheckBox::kUnchecked);
}
void radioBound(RowControl& row, const std::string& value) {
  if (auto* radio = dynamic_cast<PageRadioButton*>(&row.control))
    radio->setValue(TextToBool(value));
}
void listBound(RowControl& row, const std::string& value) {
  auto* list = dynamic_cast<PageListBox*>(&row.control);
  if (!list) return;
  // The first entry that matches, ignoring case, is selected; a value that is not in the list
  // leaves the selection as it was.
  for (int i = 0; i < list->listCount(); ++i) {
    if (platform::text::equalsNoCase(list->list(i), value)) {
      list->setListIndex(i);
      return;
    }
  }
}
// Every viewer gets its handlers, but content is loaded for Tag 1 alone. The sources are tried in
// order: the file remembered from a refresh, the index page of the current language, the neutral
// index page, and last a built-in note.
void htmlViewerOther(RowControl& row) {
  row.page.setViewerHandlers(row.control, true);
  if (tag(row) != 1) return;
  const std::string& remembered = metaRefreshState().RefreshingFile;
  if (!remembered.empty() && row.page.LoadViewerFile(row.control, remembered)) return;
  std::string l = lang(row);
  for (const std::string& name : {"index." + l + ".htm", std::string("index.htm")}) {
    // FindSupportFile serves as a test that the file is there and readable; its bytes are dropped,
    // since the viewer loads by path. A page the viewer refuses lets the next name have its turn.
    if (FindSupportFile(row.context, {name}) &&
        row.page.LoadViewerFile(row.control, row.context.supportFolder + name))
      return;
  }
  row.page.LoadViewerSource(
      row.control,
      "Add an index.htm file to your project to display it here, along with any other "
      "additional support/linked files.");
}
void flashOther(RowControl& row) {
  FlashMovies* movies = row.context.flash;
  // The player file is set before the Tag is checked, so it is in place for frames with other tags
  // too.
  if (movies) movies->FlashFile = row.context.supportFolder + "flash.ocx";
  if (tag(row) != 1) return;
  std::string l = lang(row);
  for (const std::string& name : {"movie." + l + ".swf", std::string("movie.swf")}) {
    if (!FindSupportFile(row.context, {name})) continue;
    std::string movie = row.context.supportFolder + name;
    setText(row.control, "Movie", movie);
    auto* frame = dynamic_cast<FlashFrame*>(&row.control);
    // Without a movie service, or with a control that is no FlashFrame, the Movie property is
    // still set but nothing is loaded or played.
    if (movies && frame) {
      movies->LoadFlashMovie(*frame, movie);
      movies->PlayFlashMovie(*frame);
    }
    return;
  }
  setText(row.control, "Caption", "Add a movie.swf file to your project to display it here.");
}
void animateOther(RowControl& row) {
  try {
    setText(row.control, "Active", "True");
  } catch (const std::exception&) {
    // A clip that cannot start leaves the page as it is.
  }
}
void treeOther(RowControl& row) {
  auto* tree = dynamic_cast<PageTreeView*>(&row.control);
  if (!tree) return;
  // Both settings hold for every tree; the handlers, images and feature nodes below are for Tag 1.
  setText(row.control, "HideSelection", "False");
  setText(row.control, "ReadOnly", "True");
  if (tag(row) != 1) return;
  bindEvent(row.control, "OnMouseUp", row.page.handlerFor("TreeView1MouseUp"));
  bindEvent(row.control, "OnKeyUp", row.page.handlerFor("TreeView1KeyUp"));
  setText(row.control, "Images", "ImageList");
  setText(row.control, "StateImages", "ImageList");
  // The tree is filled before it is expanded and before its first node is selected, as both steps
  // work on the nodes that exist by then.
  if (row.context.components) FillComponentTree(*tree, *row.context.components);
  tree->fullExpand();
  // Space ticks or unticks the selected feature, as its check mark does.
  TPoolTemplate& page = row.page;
  ComponentTable* table = row.context.components;
  // The handler keeps the page by reference and the tree and table by pointer, so it must not
  // outlive them; ReleasePage clears it. Image index 1 asks for the feature to be unticked, any
  // other index with an image for it to be ticked.
  tree->onSpace = [&page, tree, table](platform::forms::TreeNode& node) {
    if (node.imageIndex == platform::forms::TreeNode::kNoImage) return;  // a level of names
    tickFeatureOnPage(page, *tree, table, treePathOf(node), node.imageIndex != 1);
  };
  if (!tree->topLevel().empty()) {
    platform::forms::TreeNode* first = tree->topLevel().front().get();
    // Preparation's own selection raises no feature event (the flag is set).
    tree->setSelected(first);
  }
}
void checkListBound(RowControl& row, const std::string& value) {
  auto* list = dynamic_cast<PageListBox*>(&row.control);
  if (!list) return;
  // The value holds one entry per line, and each line ticks every item that matches it, ignoring
  // case. Lines that match no item are skipped, and items already ticked stay ticked.
  for (const std::string& line : platform::text::splitLines(NewlineTokensToCrLf(value))) {
    for (int i = 0; i < list->listCount(); ++i) {
      if (platform::text::equalsNoCase(list->list(i), line)) list->setSelected(i, true);
    }
  }
}
void checkListOther(RowControl& row) {
  auto* list = dynamic_cast<PageListBox*>(&row.control);
  if (list && tag(row) == 1 && row.context.components)
    FillComponentList(*list, *row.context.components);
}
void comboBound(RowControl& row, const std::string& value) {
  auto* combo = dynamic_cast<PageComboBox*>(&row.control);
  if (!combo) return;
  // A drop-down list can show only its own entries, so the value must match one of them; the other
  // styles take it as free text.
  if (combo->style() == platform::forms::ComboBox::kDropdownList) {
    for (int i = 0; i < combo->listCount(); ++i) {
      if (platform::text::equalsNoCase(combo->list(i), value)) {
        combo->setListIndex(i);
        return;
      }
    }
  } else {
    combo->setText(value);
  }
}
void editBound(RowControl& row, const std::string& value) {
  setText(row.control, "Text", CollapseDoubleBackslashes(value));
}
// Only an edit still empty takes its Tag's default, expanded; a design
// text of its own stays as the designer wrote it.
void editOther(RowControl& row) {
  if (!propertyText(row.control, "Text").empty()) return;
  std::string text = editDefault(tag(row));
  setText(row.control, "Text", CollapseDoubleBackslashes(row.context.script.ExpandVariables(text)));
}
void maskEditBound(RowControl& row, const std::string& value) {
  setText(row.control, "Text", value);
}
void maskEditOther(RowControl& row) {
  // The bound value was applied earlier in applyRow, so a value that is not empty keeps the Tag's
  // default out. In contrast to a plain edit, double backslashes are left as they are here.
  if (!propertyText(row.control, "Text").empty()) return;
  setText(row.control, "Text", row.context.script.ExpandVariables(editDefault(tag(row))));
}

// Handlers that preparation attaches, for the release to clear.
struct Detach {
  const char* className;
  std::vector<const char*> events;
};
// Classes are compared with isPageClass, as for the preparation rows, so a control can match
// several entries. A handler added to a preparation row needs its event listed here if the release
// is to clear it.
const std::vector<Detach>& detachTable() {
  static const std::vector<Detach> table = {
      {"TFileListBox", {"OnChange"}},
      {"TPTShellTree", {"OnChange"}},
      {"TDirectoryListBox", {"OnChange"}},
      {"TDriveComboBox", {"OnChange"}},
      {"TPTShellCombo", {"OnChange"}},
      {"TTrackBar", {"OnChange"}},
      {"TMemo", {"OnChange"}},
      {"TRichEdit", {"OnChange"}},
      {"TComboBox", {"OnChange"}},
      {"TEdit", {"OnChange"}},
      {"TMaskEdit", {"OnChange", "OnKeyUp"}},
      {"TPTShellList", {"OnChange", "OnFolderChanged"}},
      {"TLabel", {"OnClick"}},
      {"TGroupBox", {"OnClick"}},
      {"TButton", {"OnClick"}},
      {"TAeroPngButton", {"OnClick"}},
      {"TRzBmpButton", {"OnClick"}},
      {"TSpeedButton", {"OnClick"}},
      {"TImage", {"OnClick"}},
      {"TRzCheckBox", {"OnClick"}},
      {"TRzRadioButton", {"OnClick"}},
      {"TListBox", {"OnClick"}},
      {"TCheckListBox", {"OnClick"}},
      {"TShape", {"OnMouseUp"}},
      {"THTMLViewer", {"OnMetaRefresh", "OnHotSpotClick"}},
      {"TTreeView", {"OnChange"}},
  };
  return table;
}

// Bound looks at the hint alone: the handler is attached even when the variable named there is not
// defined yet.
bool attachWanted(AttachWhen when, const RowControl& row) {
  switch (when) {
    case AttachWhen::Always:
      return true;
    case AttachWhen::Bound:
      return !row.control.hint().empty();
    case AttachWhen::Tag1OrBound:
      return tag(row) == 1 || !row.control.hint().empty();
    case AttachWhen::Tag1:
      return tag(row) == 1;
  }
  return false;
}

// The order matters. Handlers are attached first, so changes made by the later steps can already
// raise them while the preparing flag is set. The bound value then overrides the text flow, and
// the row's own action runs last and sees the result of both.
void applyRow(const PreparationRow& r, RowControl& row) {
  ApplyLookColumns(row.control, r.className, row.context.script);
  for (const RowHandler& h : r.handlers) {
    if (attachWanted(h.when, row)) {
      // Clicks go through the page's bindClick, the other events straight to bindEvent.
      if (std::string_view(h.event) == "OnClick")
        row.page.bindClick(row.control, h.method);
      else
        bindEvent(row.control, h.event, row.page.handlerFor(h.method));
    }
  }
  applyTextFlow(row, r.text);
  if (r.bound) {
    // No value means no binding or an undefined variable; a defined but empty variable still
    // reaches the row's action with an empty text.
    if (std::optional<std::string> value = BoundValue(row.context.script, row.control))
      r.bound(row, *value);
  }
  if (r.other) r.other(row);
}

}  // namespace

const std::vector<PreparationRow>& preparationRows() {
  using A = AttachWhen;
  using T = TextFlow;
  // One row per control class, in step order from 2 to 40: class, handlers with their condition,
  // text flow, then the bound and own actions, where a missing one means nothing to do. The table
  // is static, so the row pointers that rowsMatching gives out stay valid.
  static const std::vector<PreparationRow> rows = {
      {2,
       "TFileListBox",
       {{"OnChange", "FileListBox1Change"}},
       T::None,
       fileListBound,
       fileListTag},
      {3,
       "TPTShellList",
       {{"OnChange", "PTShellList1Change"}, {"OnFolderChanged", "PTShellList1FolderChanged"}},
       T::None,
       shellListBound,
       shellListTag},
      {4,
       "TDirectoryListBox",
       {{"OnChange", "DirectoryListBox1Change"}},
       T::None,
       directoryBound,
       directoryTag},
      {5,
       "TPTShellTree",
       {{"OnChange", "PTShellTree1Change"}},
       T::None,
       shellTreeBound,
       shellTreeTag},
      {6, "TFilterComboBox", {}, T::None},
      {7, "TDriveComboBox", {{"OnChange", "DriveComboBox1Change"}}, T::None, driveBound, driveTag},
      {8,
       "TPTShellCombo",
       {{"OnChange", "PTShellCombo1Change"}},
       T::None,
       shellComboBound,
       shellComboTag},
      {9, "TLabel", {{"OnClick", "Label1Click"}}, T::Caption},
      {10, "TGlowLabel", {}, T::Caption, nullptr, glowLabelTag},
      {11, "TPanel", {}, T::Caption},
      {12, "TGroupBox", {}, T::Caption},
      {13, "TStaticText", {}, T::Caption, nullptr, staticTextTag},
      {14, "TProgressBar", {}, T::None, nullptr, progressBarTag},
      {15, "TPageControl", {}, T::None},
      {16, "TGauge", {}, T::None, nullptr, gaugeTag},
      {17, "TTrackBar", {{"OnChange", "TrackBar1Change"}}, T::None, trackBarBound},
      {18, "TButton", {{"OnClick", "Button1Click"}}, T::Caption},
      {19, "TAeroButton", {{"OnClick", "AeroButton1Click"}}, T::Caption},
      {20, "TAeroBackButton", {{"OnClick", "AeroBackButton1Click"}}, T::None},
      {21, "TAeroPngButton", {{"OnClick", "AeroPngButton1Click"}}, T::None},
      {22, "TRzBmpButton", {{"OnClick", "Button1Click"}}, T::Caption},
      {23, "TTabSheet", {}, T::Caption},
      {24, "TSpeedButton", {{"OnClick", "SpeedButton1Click"}}, T::Caption},
      {25, "TBitBtn", {{"OnClick", "BitBtn1Click"}}, T::Caption},
      {26, "TImage", {{"OnClick", "Image1Click"}}, T::None, nullptr, imageOther},
      {27, "TShape", {{"OnMouseUp", "Shape1MouseUp"}}, T::None},
      {28, "TMemo", {{"OnChange", "Memo1Change", A::Bound}}, T::Memo, memoBound, plainMemoOther},
      {29,
       "TRichEdit",
       {{"OnChange", "RichEdit1Change", A::Bound}},
       T::Memo,
       memoBound,
       richEditOther},
      {30, "TRzCheckBox", {{"OnClick", "CheckBox1Click"}}, T::Caption, checkBound},
      {31, "TRzRadioButton", {{"OnClick", "RadioButton1Click"}}, T::Caption, radioBound},
      {32, "TListBox", {{"OnClick", "ListBox1Click"}}, T::Items, listBound},
      {33,
       "THTMLViewer",
       {{"OnMetaRefresh", "htmlLite1MetaRefresh"}, {"OnHotSpotClick", "htmlLite1HotSpotClick"}},
       T::None,
       nullptr,
       htmlViewerOther},
      {34, "TFlashFrame", {}, T::None, nullptr, flashOther},
      {35, "TAnimate", {}, T::None, nullptr, animateOther},
      {36, "TTreeView", {{"OnChange", "TreeView1Change"}}, T::TreeNodes, nullptr, treeOther},
      {37,
       "TCheckListBox",
       {{"OnClick", "CheckListBox1Click"},
        {"OnClickCheck", "CheckListBox1ClickCheck", A::Tag1OrBound}},
       T::Items,
       checkListBound,
       checkListOther},
      {38,
       "TComboBox",
       {{"OnChange", "ComboBox1Change"}, {"OnClick", "ComboBox1Click", A::Bound}},
       T::Items,
       comboBound},
      {39, "TEdit", {{"OnChange", "Edit1Change"}}, T::Edit, editBound, editOther},
      {40,
       "TMaskEdit",
       {{"OnChange", "MaskEdit1Change"}, {"OnKeyUp", "MaskEdit1KeyUp"}},
       T::MaskEdit,
       maskEditBound,
       maskEditOther},
  };
  return rows;
}

// Returns every matching row in table order, not just the first, and PreparePage applies them all;
// a control of an unlisted class gets an empty list.
std::vector<const PreparationRow*> rowsMatching(const Control& control) {
  std::vector<const PreparationRow*> out;
  for (const PreparationRow& row : preparationRows()) {
    if (isPageClass(control, row.className)) out.push_back(&row);
  }
  return out;
}

// Finds the nearest existing folder at or above TARGETDIR. If only "C:\Apps" exists,
// "C:\Apps\Demo\Bin" goes to "C:\Apps\Demo\" and then to "C:\Apps\", which is returned. The result
// may still be missing, for instance on an absent drive, so the row actions test it again.
std::string TargetBase(WizardScript& script, platform::winpath::FileSystem& files) {
  std::string folder = CollapseDoubleBackslashes(script.ExpandVariables("$TARGETDIR$"));
  if (folder.empty()) return folder;
  for (int guard = 0; guard < 4096; ++guard) {
    bool exists = false;
    // A folder that cannot be queried counts as missing, and the climb goes on.
    try {
      exists = files.isDirectory(folder);
    } catch (const std::exception&) {
    }
    if (exists) break;
    std::string trimmed = folder;
    if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    std::string parent = withTrailingBackslash(folderPartOf(trimmed));
    // Stops at the top: "C:\" loses its backslash, has no folder part left and so yields a lone
    // backslash as parent. The loop count is a further bound.
    if (parent == folder || parent == "\\") break;
    folder = parent;
  }
  return folder;
}

std::optional<std::string> BoundValue(const WizardScript& script, const Control& control) {
  std::string name = control.hint();
  if (name.empty()) return std::nullopt;
  // The hint names the variable, with or without marks; when stripping leaves nothing, the hint is
  // used as it stands.
  if (std::string stripped = StripVariableMarks(name); !stripped.empty()) name = stripped;
  // An undefined variable gives no value at all, which callers can tell from a variable that is
  // defined but empty.
  if (!script.VariableDefined(name)) return std::nullopt;
  return script.ExpandVariables("$" + name + "$");
}

std::optional<std::string> FindSupportFile(PreparationContext& context,
                                           const std::vector<std::string>& names) {
  // The first name that can be read wins. The folder and the name are joined without a separator,
  // so supportFolder must end in a backslash.
  for (const std::string& name : names) {
    std::string path = context.supportFolder + name;
    try {
      if (context.files.exists(path) && !context.files.isDirectory(path)) {
        if (std::optional<std::string> bytes = context.files.readFile(path)) return bytes;
      }
    } catch (const std::exception&) {
      // An unreadable support file counts as missing: the next one is tried.
    }
  }
  return std::nullopt;
}

namespace {

// Sets the preparing flag for a scope; restored also on errors.
class PreparingScope {
 public:
  // The former value is saved rather than assumed false, so a scope opened inside another one
  // leaves the flag set when it ends.
  PreparingScope() : saved_(PagePreparing()) { PagePreparing() = true; }
  ~PreparingScope() { PagePreparing() = saved_; }
  PreparingScope(const PreparingScope&) = delete;
  PreparingScope& operator=(const PreparingScope&) = delete;

 private:
  bool saved_;
};

}  // namespace

void PreparePage(TPoolTemplate& page, PreparationContext& context) {
  // Worked out once for the whole page, so all folder controls start from the same place and the
  // disk is not searched again for each of them.
  std::string base = TargetBase(context.script, context.files);
  page.setSupportFolder(context.supportFolder);
  // Trees and check lists whose events are raised at the end, after the flag has been restored.
  std::vector<Control*> afterwards;
  {
    PreparingScope preparing;
    for (Control* c : page.controls()) {
      // A control with this name gets no row at all and stays as loaded.
      if (platform::text::equalsNoCaseAscii(c->name(), "cmpFormDesigner")) continue;
      RowControl row{page, *c, context, base};
      for (const PreparationRow* r : rowsMatching(*c)) applyRow(*r, row);
      if (isPageClass(*c, "TTreeView") || isPageClass(*c, "TCheckListBox")) afterwards.push_back(c);
    }
    // The page itself: its caption, stored under its own key.
    std::string caption =
        context.texts.captionFlow(page.pageFileName(), page.pageFileName(), page.caption());
    // The suffix is added after the text flow, so the text handed to the table is the caption
    // without it.
    page.setCaption(context.texts.withCaptionSuffix(caption));
    // The page's own look (its character set, glass, memo scroll bars),
    // then the read-to-end hooks, which need the final scroll bars.
    ApplyPageOwnLook(page, context.metrics);
    for (Control* c : page.controls()) {
      auto* memo = dynamic_cast<PageMemo*>(c);
      // Hooks go to read-only memos and rich edits, whose readOnly was settled by memoOther in the
      // loop above.
      if (memo && memo->readOnly && (isPageClass(*c, "TMemo") || isPageClass(*c, "TRichEdit")))
        HookReadToEnd(page, *memo);
    }
    page.RefreshFeatureInfoLabels();
    // Runs after the controls are filled and the feature labels refreshed, so the rules judge the
    // finished page.
    ApplyDialogRules(page);
  }
  // The flag is back to its former value here, so these handlers treat the current selection as a
  // normal event and can react to what preparation chose silently.
  for (Control* c : afterwards) {
    platform::forms::EventArgs args;
    if (auto* tree = dynamic_cast<PageTreeView*>(c)) {
      if (tree->onChange) tree->onChange();
    } else if (auto* list = dynamic_cast<PageListBox*>(c)) {
      if (list->onClick) list->onClick();
      // The same condition as Tag1OrBound, under which the check handler was attached to the list.
      if ((tagOf(*c) == 1 || !c->hint().empty()) && list->onItemCheck)
        list->onItemCheck(list->listIndex());
    }
  }
}

// Counterpart of PreparePage. The flag is set for the whole release, so property changes made here
// are not taken for user input.
void ReleasePage(TPoolTemplate& page, PreparationContext& context) {
  PreparingScope preparing;
  for (Control* c : page.controls()) {
    for (const Detach& d : detachTable()) {
      if (!isPageClass(*c, d.className)) continue;
      for (const char* event : d.events) bindEvent(*c, event, nullptr);
    }
    if (isPageClass(*c, "TTreeView")) setText(*c, "ReadOnly", "True");
    // This callback is no bound event, so the table above does not reach it; it holds pointers to
    // the page, the tree and the component table and has to be dropped by itself.
    if (auto* tree = dynamic_cast<PageTreeView*>(c)) tree->onSpace = nullptr;
    if (isPageClass(*c, "TFlashFrame")) {
      setText(*c, "Movie", "");
      auto* frame = dynamic_cast<FlashFrame*>(c);
      if (context.flash) {
        // The player file is set again before the movie is stopped, in the same order as when it
        // was loaded.
        context.flash->FlashFile = context.supportFolder + "flash.ocx";
        if (frame) context.flash->StopFlashMovie(*frame);
      }
    }
    if (isPageClass(*c, "THTMLViewer")) page.setViewerHandlers(*c, false);
  }
  UnhookReadToEnd(page);
  // The hooks and the remembered names go first, so that the labels and rules below are worked out
  // for a page without a hooked memo.
  page.HookedMemoName.clear();
  page.HookedRichEditName.clear();
  page.RefreshFeatureInfoLabels();
  ApplyDialogRules(page);
}

}  // namespace setup::wizard
