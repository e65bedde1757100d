#pragma once
// The edit of "Edit XML File" over a file's bytes: the element path walked
// from the root, elements and attributes updated, added or removed, the
// document saved in the edit's format. Pure function; any thread.
//
// The walk: below the root, each level looks at the current element's
// children of its name from the last to the first. At the last level,
// remove (3) deletes those that match (same text, the listed attributes
// with their values and no others), the first only unless every match is
// asked for; update (1) and remove-attributes (4) take the last one, or
// all with every match, as targets; add (2, and any code but 1, 3 and 4)
// appends a new element, unless every match is asked for and a matching
// one exists, when nothing is written. At the levels before, the walk goes
// on from the last such child (the first with every match); a level
// without one ends the walk for 1, 3 and 4 and gets a new element for add.
// A root of another name (letter case counts) ends the edit, whatever the
// operation; a document without a root gets one for add only. A one-level
// path targets the root, which remove deletes.
// On each target: the value (unless empty) becomes its text for all but 3
// and 4; remove-attributes without a list removes them all; a listed
// attribute it has is removed by 3 and 4, left by 2, set by the others; one
// it lacks is made by add only.
//
// White space: the file is read as it stands; in format 1 or 2 without the
// keep flag its white space between elements is dropped and laid out anew.

#include <optional>
#include <string>

#include "setup/interpreter/xml_file_services.h"

namespace setup {

struct XmlEditResult {
  /// The file's new bytes; nothing when it is to be left as it is.
  std::optional<std::string> bytes;
  /// Why it is left, for the trace; "" when there is nothing to say.
  std::string remark;
};

/// `EditXmlFile` over the bytes of the file (nothing: there is no file, and
/// a new document declaring the edit's encoding is made). Bytes that are no
/// document are left as they are.
XmlEditResult editXmlDocument(const std::optional<std::string>& existing, const XmlEdit& edit);

}  // namespace setup
