// The page host's control events: the value events that copy a control's
// value into the variable its Hint names, the folder browsing of Tags 4 and
// 6, the refresh of bound controls and of the feature information texts,
// and the edits' auto-advance.

#include <optional>

#include "platform/forms/class_registry.h"
#include "platform/forms/prompter.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/engines/cache/component_table.h"
#include "setup/variables/value_text.h"
#include "setup/wizard/pages/component_views.h"
#include "setup/wizard/pages/page_rules.h"
#include "setup/wizard/pages/page_text_table.h"
#include "setup/wizard/pages/pool_template.h"

namespace setup::wizard {

using platform::forms::Control;
using platform::forms::EventArgs;
using platform::forms::EventHandler;
using platform::forms::propertyText;
using platform::forms::setPropertyText;

// One flag shared by all pages: callers read it and assign it through the returned reference.
// While it is true, the handlers wrapped by guarded in valueEvent do nothing. Whoever turns it on
// has to put it back, or every guarded event stays dead.
bool& PagePreparing() {
  static bool preparing = false;
  return preparing;
}

namespace {

// Adds the backslash only when it is missing: "D:\Apps" becomes "D:\Apps\" and "C:\" stays as it
// is. An empty folder comes out as a lone "\".
std::string folderWithBackslash(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

// The component path of a tree node: its texts from the root down, "\"
// between them.
std::string treeNodePath(const platform::forms::TreeNode* node) {
  std::string path;
  // Climbs from the node to the root and puts each parent's text in front, so a node "Help" under
  // "Main" gives "Main\Help". A null node gives an empty path.
  for (; node; node = node->parent()) path = path.empty() ? node->text : node->text + "\\" + path;
  return path;
}

// Counts the nesting of value events for one page; deeper ones are dropped.
class EventDepth {
 public:
  // The count goes up before tooDeep is asked, so kMaxEventDepth nested events run and the next
  // one is dropped. The destructor takes the level back on every way out, a dropped event or an
  // exception included.
  explicit EventDepth(int& depth) : depth_(depth) { ++depth_; }
  ~EventDepth() { --depth_; }
  EventDepth(const EventDepth&) = delete;
  EventDepth& operator=(const EventDepth&) = delete;
  bool tooDeep() const { return depth_ > kMaxEventDepth; }

 private:
  int& depth_;
};

}  // namespace

// A control without a Hint stores nothing, but its handler still goes on to the refreshes and
// rules. The Hint is upper-cased to make the variable's name, and handler tells DefineVariable
// which event wrote the value.
void TPoolTemplate::storeValue(Control& sender, const std::string& value,
                               std::string_view handler) {
  if (sender.hint().empty()) return;
  services_.script.DefineVariable(platform::text::upper(sender.hint()), value, handler);
}

// The order matters: the variable is stored first because the refresh reads it back, a Tag 1
// control then moves the target folder, and the rules run last so that they see the final values.
void TPoolTemplate::folderPicked(Control& sender, const std::string& value,
                                 std::string_view handler) {
  storeValue(sender, value, handler);
  RefreshBoundControls();
  if (tagOf(sender) == 1) SetTargetFolderFromBrowse(value);
  ApplyDialogRules(*this);
}

// Finds the handler for an event method's name, ignoring ASCII case. An unknown name gives an
// empty EventHandler, which must be tested before it is called. The handlers hold this page's
// pointer, so they must not be called after the page is gone.
EventHandler TPoolTemplate::valueEvent(std::string_view method) {
  auto is = [&](const char* name) { return platform::text::equalsNoCaseAscii(method, name); };
  // Wraps an event's action: nothing while preparing, nothing too deep.
  auto guarded = [this](std::function<void(Control&)> action) -> EventHandler {
    // The flag is read when the event fires, not when the handler is made, so one attached during
    // preparation starts to work once the flag is off. It is tested before the depth is counted,
    // so ignored events use up no level.
    return [this, action](Control& sender, EventArgs&) {
      if (PagePreparing()) return;
      EventDepth depth(eventDepth_);
      if (depth.tooDeep()) {
        traceRule("Control events of " + sender.name() +
                  " nest too deep; the innermost is dropped");
        return;
      }
      action(sender);
    };
  };
  // Both edits store and refresh alike, but only the plain edit advances the focus from its change
  // event; the masked edit does so on key release.
  if (is("Edit1Change") || is("MaskEdit1Change")) {
    bool plainEdit = is("Edit1Change");
    const char* name = plainEdit ? "Edit1Change" : "MaskEdit1Change";
    return guarded([this, plainEdit, name](Control& sender) {
      storeValue(sender, propertyText(sender, "Text"), name);
      RefreshFeatureInfoLabels();
      // Runs with PagePreparing on, so the texts it writes into other edits do not come back here
      // as further guarded events.
      RefreshBoundControls();
      ApplyDialogRules(*this);
      if (plainEdit) autoAdvance(sender);
    });
  }
  if (is("MaskEdit1KeyUp")) {
    // Fires on every key release, preparing or not: the mask is filled to
    // its end when no selection is left.
    return [this](Control& sender, EventArgs&) { autoAdvance(sender); };
  }
  if (is("Memo1Change")) {
    return guarded([this](Control& sender) {
      // The variable holds line breaks as tokens: "one\r\ntwo" is stored as "one$NEWLINE$two",
      // with nothing after the last line.
      storeValue(sender, CrLfToNewlineTokens(propertyText(sender, "Text")), "Memo1Change");
      RefreshFeatureInfoLabels();
      ApplyDialogRules(*this);
    });
  }
  if (is("RichEdit1Change")) {
    return guarded([this](Control& sender) {
      std::string text;
      // Every line gets a line end here, the last one too, so "one\r\ntwo" is stored as
      // "one$NEWLINE$two$NEWLINE$". That trailing token is the difference from the memo's value.
      for (const std::string& line : platform::text::splitLines(propertyText(sender, "Text")))
        text += line + "\r\n";
      storeValue(sender, CrLfToNewlineTokens(text), "RichEdit1Change");
      RefreshFeatureInfoLabels();
      ApplyDialogRules(*this);
    });
  }
  if (is("ListBox1Click")) {
    return guarded([this](Control& sender) {
      auto* list = dynamic_cast<PageListBox*>(&sender);
      if (!list) return;
      std::string value;
      for (int i = 0; i < list->listCount(); ++i) {
        // A multi-select list is asked row by row; in a single-select list only the row at
        // listIndex counts.
        bool picked = list->multiSelect() != platform::forms::ListBox::kSingle
                          ? list->selected(i)
                          : list->listIndex() == i;
        // Each picked row is followed by the token, so B and C give "B$NEWLINE$C$NEWLINE$". With
        // no row picked, the variable is still written, as an empty string.
        if (picked) value += list->list(i) + std::string(kNewlineToken);
      }
      storeValue(sender, value, "ListBox1Click");
      ApplyDialogRules(*this);
    });
  }
  if (is("ComboBox1Change") || is("ComboBox1Click")) {
    const char* name = is("ComboBox1Change") ? "ComboBox1Change" : "ComboBox1Click";
    return guarded([this, name](Control& sender) {
      storeValue(sender, propertyText(sender, "Text"), name);
      ApplyDialogRules(*this);
    });
  }
  if (is("TrackBar1Change")) {
    return guarded([this](Control& sender) {
      storeValue(sender, propertyText(sender, "Position"), "TrackBar1Change");
      ApplyDialogRules(*this);
    });
  }
  if (is("CheckListBox1ClickCheck")) {
    return guarded([this](Control& sender) {
      auto* list = dynamic_cast<PageListBox*>(&sender);
      if (!list) return;
      // With Tag 1 the checks go into the component table and no variable is written. The table is
      // updated before the information texts, which are read from it. Any other Tag stores the
      // checked rows like a list box.
      if (tagOf(sender) == 1) {
        if (services_.components) ReadComponentChecks(*list, *services_.components);
        RefreshFeatureInfoLabels();
      } else {
        std::string value;
        for (int i = 0; i < list->listCount(); ++i) {
          if (list->selected(i)) value += list->list(i) + std::string(kNewlineToken);
        }
        storeValue(sender, value, "CheckListBox1ClickCheck");
      }
      ApplyDialogRules(*this);
    });
  }
  if (is("CheckListBox1Click")) {
    return guarded([this](Control& sender) {
      auto* list = dynamic_cast<PageListBox*>(&sender);
      // Without a current row the handler ends here, before the dialog rules run.
      if (!list || list->listIndex() < 0) return;
      if (tagOf(sender) == 1) {
        // Set before the refresh, because the description and size texts are looked up by this
        // name.
        SelectedFeature = list->list(list->listIndex());
        RefreshFeatureInfoLabels();
      }
      ApplyDialogRules(*this);
    });
  }
  if (is("TreeView1Change")) {
    return guarded([this](Control& sender) {
      auto* tree = dynamic_cast<platform::forms::TreeView*>(&sender);
      if (!tree) return;
      platform::forms::TreeNode* node = tree->selected();
      // The variable gets the node's own text, while SelectedFeature below gets the whole path
      // from the root. With no node selected both become empty.
      storeValue(sender, node ? node->text : std::string(), "TreeView1Change");
      if (tagOf(sender) == 1) {
        SelectedFeature = treeNodePath(node);
        RefreshFeatureInfoLabels();
      }
      ApplyDialogRules(*this);
    });
  }
  if (is("FileListBox1Change")) {
    return guarded([this](Control& sender) {
      auto* list = dynamic_cast<PageListBox*>(&sender);
      std::string folder = folderWithBackslash(propertyText(sender, "Directory"));
      // A selected file is joined to its folder: "C:\Data" and "a.txt" store "C:\Data\a.txt".
      // Without a selected row the folder alone is stored, with its backslash. The target folder
      // below is given the folder, never the file.
      std::string file =
          list && list->listIndex() >= 0 ? folder + list->list(list->listIndex()) : folder;
      storeValue(sender, file, "FileListBox1Change");
      RefreshBoundControls();
      if (tagOf(sender) == 1) SetTargetFolderFromBrowse(folder);
      ApplyDialogRules(*this);
    });
  }
  if (is("TreeView1MouseUp")) {
    // The mouse and key handlers of the tree are not wrapped by guarded: they run while the page
    // is prepared too, and do not count as a nesting level.
    return [this](Control& sender, EventArgs& a) {
      TreeView1MouseUp(sender, a.button, a.shift, a.x, a.y);
    };
  }
  if (is("TreeView1KeyUp")) {
    return [this](Control& sender, EventArgs& a) {
      // The event carries its key as a pointer that may be null; 0 then stands for no key.
      TreeView1KeyUp(sender, a.key ? *a.key : 0, a.shift);
    };
  }
  if (is("PTShellList1Change")) {
    return guarded([this](Control& sender) { PTShellList1Change(sender, true); });
  }
  // The folder controls differ only in the property they are read from. A suffix that is not empty
  // cuts the value to its first character and follows it, so Drive "D" becomes "D:\". With
  // skipEmpty an empty value ends the event before anything is stored.
  struct FolderEvent {
    const char* method;
    const char* property;
    const char* suffix;
    bool skipEmpty;
  };
  static const FolderEvent folderEvents[] = {
      {"DirectoryListBox1Change", "Directory", "", false},
      {"DriveComboBox1Change", "Drive", ":\\", false},
      {"PTShellTree1Change", "Path", "", false},
      {"PTShellCombo1Change", "Path", "", false},
      {"PTShellList1FolderChanged", "Folder", "", true},
  };
  for (const FolderEvent& e : folderEvents) {
    if (!is(e.method)) continue;
    // The row is copied into the handler, which needs no reference to the loop variable after this
    // function returns.
    return guarded([this, e](Control& sender) {
      std::string value = propertyText(sender, e.property);
      if (e.skipEmpty && value.empty()) return;
      if (*e.suffix) value = value.substr(0, 1) + e.suffix;
      folderPicked(sender, value, e.method);
    });
  }
  return nullptr;
}

// Nothing is taken unless the item's state changed and a path is selected. If the folder lookup
// throws, the path counts as a file and is still taken.
void TPoolTemplate::PTShellList1Change(Control& list, bool itemStateChanged) {
  if (!itemStateChanged) return;
  std::string path = propertyText(list, "SelectedPath");
  if (path.empty()) return;
  try {
    // A folder opens in the list (its folder change); only a file is taken.
    if (services_.files.isDirectory(path)) return;
  } catch (const std::exception&) {
  }
  folderPicked(list, path, "PTShellList1Change");
}

// Moves the focus on when the text's size equals MaxLength: with 5, "1234" stays and "12345"
// moves. A MaxLength of 0 turns this off. Only a control outside any container whose TabOrder is
// exactly one higher is taken, so a gap in the order leaves the focus alone.
void TPoolTemplate::autoAdvance(Control& edit) {
  try {
    int maxLength = platform::forms::parseIntegerText(propertyText(edit, "MaxLength"), "MaxLength");
    if (maxLength == 0 || static_cast<int>(propertyText(edit, "Text").size()) != maxLength) return;
    int order = platform::forms::parseIntegerText(propertyText(edit, "TabOrder"), "TabOrder");
    for (Control* c : controls()) {
      if (c->container() || !platform::forms::hasProperty(*c, "TabOrder")) continue;
      if (platform::forms::parseIntegerText(propertyText(*c, "TabOrder"), "TabOrder") ==
          order + 1) {
        c->setFocus();
        return;
      }
    }
  } catch (const std::exception&) {
    // A control that cannot take the focus now keeps the page as it is.
  }
}

// customDirectory decides both ends of the browse: where the chooser opens and what receives the
// folder. When it is set, the variable is named after the control itself, not after its Hint.
void TPoolTemplate::browseForFolder(Control& sender, bool customDirectory) {
  platform::forms::FolderChooserRequest request;
  // The chooser opens at the page's folder: the variable the control fills,
  // or the target folder the page's edits show.
  if (customDirectory) {
    request.initialFolder = services_.script.GetVariable(platform::text::upper(sender.name()));
  } else {
    request.initialFolder = ShownTargetDir();
    // The text of the first Tag 2 edit, which may have been typed by hand, takes precedence over
    // ShownTargetDir.
    for (Control* c : controls()) {
      if (isPageClass(*c, "TEdit") && tagOf(*c) == 2) {
        request.initialFolder = propertyText(*c, "Text");
        break;
      }
    }
  }
  std::optional<std::string> folder;
  try {
    folder = services_.desktop.prompter().chooseFolder(request);
  } catch (const platform::forms::UnansweredPrompt&) {
    // Passed on before the wider handler below could take an unanswered prompt for a cancelled
    // browser.
    throw;
  } catch (const std::exception& e) {
    // `BrowseForFolderSafe`: a browser that fails is a browser cancelled.
    traceRule(std::string("The folder browser failed: ") + e.what());
  }
  if (!folder || folder->empty()) return;
  if (customDirectory)
    SetCustomDirectoryEditText(*folder, sender.name());
  else
    SetTargetFolderFromBrowse(*folder);
}

// Compares without regard to case. The folder must not be empty, because its last character is
// read; SetTargetFolderFromBrowse deals with an empty one before calling.
bool targetLiesInFolder(const std::string& target, const std::string& folder) {
  // Inside the folder at a folder boundary: C:\Prog does not hold
  // C:\Program Files.
  std::string t = platform::text::lower(target);
  std::string f = platform::text::lower(folder);
  // A target shorter than the folder fails here, so the index into t below stays within the text.
  if (t.compare(0, f.size(), f) != 0) return false;
  // A folder such as "C:\" ends at a boundary already, so whatever follows it lies inside.
  if (t.size() == f.size() || f.back() == '\\') return true;
  return t[f.size()] == '\\';
}

// Keeps the shown target when it already lies in the picked folder; otherwise the target's tail
// goes behind the new folder. With "C:\Program Files\Acme\App" shown, "C:\" changes nothing and
// "D:\Apps" gives "D:\Apps\Acme\App". With no target shown the folder is taken as it is, and an
// empty folder clears the edits.
void TPoolTemplate::SetTargetFolderFromBrowse(const std::string& folder) {
  std::string value = ShownTargetDir().empty() ? folder : ShownTargetDir();
  if (folder.empty()) {
    value.clear();
  } else if (!targetLiesInFolder(value, folder)) {
    value = folderWithBackslash(folder) + TargetDirTail();
  }
  for (Control* c : controls()) {
    if (!isPageClass(*c, "TEdit") || tagOf(*c) != 2) continue;
    setPropertyText(*c, "Text", value);
    // The change handler is called directly, so the variable is stored whether or not setting the
    // text raised the event. It keeps its guards: it does nothing during preparation, and inside
    // another value event it counts as one level deeper.
    if (EventHandler change = valueEvent("Edit1Change")) {
      EventArgs args;
      change(*c, args);
    }
  }
  // Needed for a page without a Tag 2 edit, where the loop has run no handler.
  RefreshFeatureInfoLabels();
  ApplyDialogRules(*this);
}

void TPoolTemplate::SetCustomDirectoryEditText(const std::string& folder,
                                               const std::string& controlName) {
  // The folder is stored with its backslash: picking "D:\Apps" on Button1 sets BUTTON1 to
  // "D:\Apps\".
  services_.script.DefineVariable(platform::text::upper(controlName), folderWithBackslash(folder),
                                  "SetCustomDirectoryEditText");
  RefreshFeatureInfoLabels();
  RefreshBoundControls();
  ApplyDialogRules(*this);
}

// Copies variables back into the controls with Tag 100, the opposite direction to the value
// events. PagePreparing is on meanwhile, so that setting a property does not store it again and
// start another refresh.
void TPoolTemplate::RefreshBoundControls() {
  bool saved = PagePreparing();
  PagePreparing() = true;
  platform::winpath::FileSystem& files = services_.files;
  // An empty path or a lookup that throws counts as no folder, so the control keeps what it shows.
  auto isFolder = [&files](const std::string& path) {
    try {
      return !path.empty() && files.isDirectory(path);
    } catch (const std::exception&) {
      return false;
    }
  };
  for (Control* c : controls()) {
    if (tagOf(*c) != 100) continue;
    try {
      std::string value = services_.script.NormalizePath(services_.script.GetVariable(c->hint()));
      if (isPageClass(*c, "TEdit") || isPageClass(*c, "TMaskEdit")) {
        setPropertyText(*c, "Text", value);
      } else if (isPageClass(*c, "TFileListBox")) {
        if (isFolder(value)) {
          setPropertyText(*c, "Directory", value);
        } else if (!value.empty() && files.exists(value)) {
          // For an existing file the list first moves to its folder and then selects it:
          // "C:\Data\a.txt" sets Directory to "C:\Data\" and FileName to the full path.
          std::size_t slash = value.find_last_of('\\');
          setPropertyText(*c, "Directory",
                          slash == std::string::npos ? value : value.substr(0, slash + 1));
          setPropertyText(*c, "FileName", value);
        }
      } else if (isPageClass(*c, "TDirectoryListBox")) {
        if (isFolder(value)) setPropertyText(*c, "Directory", value);
      } else if (isPageClass(*c, "TDriveComboBox")) {
        // Only the drive has to exist, not the whole path: "D:\Data" selects D as soon as "D:\" is
        // a folder.
        if (!value.empty() && isFolder(value.substr(0, 1) + ":\\"))
          setPropertyText(*c, "Drive", value.substr(0, 1));
      } else if (isPageClass(*c, "TPTShellTree") || isPageClass(*c, "TPTShellCombo")) {
        if (isFolder(value)) setPropertyText(*c, "Path", value);
      } else if (isPageClass(*c, "TPTShellList")) {
        if (isFolder(value)) setPropertyText(*c, "Folder", value);
      }
    } catch (const std::exception& e) {
      // Caught for each control, so one that fails does not keep those after it from being
      // refreshed.
      traceRule("Bound control " + c->name() + " not refreshed: " + e.what());
    }
  }
  // Puts back the earlier value instead of false, so a refresh made during preparation does not
  // switch the events on too soon.
  PagePreparing() = saved;
}

// Fills the captions of static texts and glow labels with Tags 2 to 6; other Tags are left alone.
// Tags 2 and 3 depend on SelectedFeature, the space texts do not. Without a component table the
// captions are emptied.
void TPoolTemplate::RefreshFeatureInfoLabels() {
  ComponentTable* table = services_.components;
  for (Control* c : controls()) {
    if (!isPageClass(*c, "TStaticText") && !isPageClass(*c, "TGlowLabel")) continue;
    int t = tagOf(*c);
    if (t < 2 || t > 6) continue;
    std::string text;
    try {
      if (table) {
        switch (t) {
          case 2:
            text = NewlineTokensToCrLf(table->GetComponentInfo(SelectedFeature));
            break;
          case 3:
            text = table->FormatComponentSize(SelectedFeature);
            break;
          case 4:
            text = table->FormatSpaceRequired();
            break;
          case 5:
            text = table->FormatSpaceAvailable();
            break;
          default:
            text = table->FormatSpaceRemaining();
            break;
        }
      }
    } catch (const std::exception&) {
      // A lookup that fails shows an empty caption, not the text of the feature selected before.
      text.clear();
    }
    setPropertyText(*c, "Caption", text);
  }
}

}  // namespace setup::wizard
