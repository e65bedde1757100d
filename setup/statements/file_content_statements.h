#pragma once
// The statements that read or change file contents: "Read from Text File",
// "Write to Text File", "Get INI File Settings", "Get XML File Settings",
// "Evaluate XPath Query" and "Delete Files Recursive". Each runs with
// file-system redirection switched to the script's platform, and back at
// its end, also after a failure.

namespace setup {

class StatementHandlers;

/// "Read from Text File": the next line of the file of parameter 1 (a path)
/// into the variable of parameter 2, "TRUE" or "FALSE" (the end reached)
/// into the variable of parameter 3. The run keeps the file open between
/// reads of the same path (compared ignoring case); a read of another path
/// starts that file from its first line, and the end of a file closes it,
/// so the read after it starts again. A path that begins "#READALL\" reads
/// every remaining line, joined by "$NEWLINE$". A file that cannot be
/// opened reports the end and leaves the line variable alone. A read that
/// fails inside a file fails the statement.
///
/// "Write to Text File": the line of parameter 2 (expanded) added at the
/// end of the file of parameter 1, or, when parameter 3 (expanded) is true,
/// before its first line; the file is written whole with CR LF line ends
/// (created when missing) and replaces the old one only once it is
/// complete, so a failed write leaves the old file as it was. A file that
/// exists but cannot be read is left alone (traced). A file "Read from Text
/// File" keeps open is closed first; the next read of it reports the end.
///
/// "Get INI File Settings": the value of the key of parameter 4 in the
/// section of parameter 3 (both normalised as paths) of the INI file of
/// parameter 2, into the variable of parameter 1; "" when the section or
/// the key is empty, or anything is missing.
///
/// "Get XML File Settings": `ReadXmlSetting` (file of parameter 2, element
/// path of parameter 3, both normalised; attribute name of parameter 4,
/// expanded) into the variable parameter 1 names (NAME or $NAME$).
///
/// "Evaluate XPath Query": the nodes the query chain of parameter 2
/// (normalised) selects in the file of parameter 1, each as the text kind of
/// parameter 4 (as written: 0 markup, 1 name, 2 value, 3 text, any other
/// number ""), joined by "$NEWLINE$" into the variable parameter 3 names. A
/// kind that is no integer fails the statement once a node was selected.
///
/// "Delete Files Recursive": every file matching the mask of parameter 1 (a
/// path "folder\mask") in the folder and its subfolders is deleted, then
/// every subfolder that became empty; the folder itself stays, as do
/// subfolders that still hold other files. Passes repeat while a pass
/// changed the number of entries listed. The tree is walked from folder to
/// folder, so no host path length cuts it short. Links are removed, never
/// followed: a folder reached through a link is not touched, and a link's
/// target keeps its attributes. With NATIVE_OVERRIDE_PERMISSIONS an entry's
/// security is saved and full control taken before its delete, and put back
/// when the entry survives it. Failures are traced, not reported.
void addFileContentStatements(StatementHandlers& handlers);

}  // namespace setup
