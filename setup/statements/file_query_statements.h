#pragma once
// The statements that ask the machine about files, folders, free space and
// the environment and store the answer: "Does File/Folder Exist", "Get File
// Version", "Check File Version", "Get Temporary File", "Check Disk Space",
// "Get Environment" and "Get Folder Location". None changes the machine,
// except that "Get Temporary File" makes the empty file it names. Each runs
// with file-system redirection off for a 64-bit script (back on at its end,
// also after a failure). Paths are expanded and normalised, flags read as
// written.
//
// Two ways of storing: the set rule (the result convention) and the define
// rule (the name between the "$" marks of the result parameter, else the
// parameter as written, defined upper-cased with the value).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

class StatementHandlers;
struct FileVersionNumbers;

/// A file version as text: the four fields in decimal joined by ".".
std::string fileVersionText(const FileVersionNumbers& version);

/// A version's four fields (major, minor, release, build), compared in
/// that order.
using VersionFields = std::array<std::uint32_t, 4>;
VersionFields fileVersionFields(const FileVersionNumbers& version);
/// The fields of a dotted version text; a missing or non-numeric field is
/// 0 ("1.2.x.9" gives 1, 2, 0, 9).
VersionFields dottedVersionFields(std::string text);

/// "Does File/Folder Exist" (set p1): "TRUE" when p2 is an existing file
/// (p3 true) or folder (p3 false).
/// "Get File Version" (define p2): the file version of p1, "0.0.0.0" for a
/// missing file or one without a version resource.
/// "Check File Version" (set p1): "TRUE" when the version of p2 is higher
/// than that of the file p4 (p3 true) or than the dotted text p5
/// (expanded; a missing or non-numeric field counts as 0), field by field.
/// "Get Temporary File" (define p1): a new empty file "kiv<hex>.tmp" in the
/// temporary folder; "" when none can be made.
/// "Check Disk Space" (the name as the define rule reads it, upper-cased,
/// then the set rule): the bytes available to the user (p3 true) or the
/// size of the volume holding p2, "0" when it cannot be asked.
/// "Get Environment" (define p2): "%p1%" expanded by the environment (an
/// unset name stays "%NAME%"), or with p1 empty every NAME=VALUE entry of
/// the process joined by "$NEWLINE$".
/// "Get Folder Location" (set p1): the folder of index p2 (an integer, else
/// the statement fails), all users' when p3 is true, read in the script's
/// registry view, with a trailing backslash ("" stays ""); "" for an index
/// outside 0 to 29.
void addFileQueryStatements(StatementHandlers& handlers);

}  // namespace setup
