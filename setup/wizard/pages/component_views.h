#pragma once
// The component table on a page: the feature tree (a tree view) and the
// check list of the top-level components, and the user's check marks taken
// back into the table. A mark shows a state that is exactly "TRUE" (not
// "true" or "-1", which select a component all the same). Setting a mark
// here raises no check event: these are the program's marks, not the
// user's. Main thread only.

namespace platform::forms {
class ListBox;
class TreeView;
}  // namespace platform::forms

namespace setup {
class ComponentTable;
}

namespace setup::wizard {

/// `FillComponentTree`: the tree rebuilt with a node per name part of every
/// component that is shown (not the predefined one, not deleted, not hidden
/// itself or by a parent); a part is found among the nodes of its level
/// ignoring case, else appended there. A component's own node gets the
/// image (and selected image) 1 when checked, else 0, and its index + 1 as
/// data; a node made only for a parent keeps no image and no data.
void FillComponentTree(platform::forms::TreeView& tree, const ComponentTable& table);

/// `FillComponentList`: the list's items become the shown top-level
/// components (no "\" in the name; not the predefined one, not deleted, not
/// hidden), each ticked when checked.
void FillComponentList(platform::forms::ListBox& list, const ComponentTable& table);

/// `ReadComponentChecks`: each item's tick becomes the state of the
/// component of that name and of those below it (the name, then "\",
/// ignoring case), unless one is locked in the tree; a top-level item then
/// shows the state of the component of its name again (so a locked one's
/// tick comes back).
void ReadComponentChecks(platform::forms::ListBox& list, ComponentTable& table);

}  // namespace setup::wizard
