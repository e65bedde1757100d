#pragma once
// The statements that register the product with parts of Windows, or edit
// a file, at once and without an undo entry: "System Restore", "Create
// Media Center" and "Delete Media Center", "Create Games Explorer" and
// "Delete Games Explorer", "Edit XML File".

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace setup {

class StatementHandlers;

/// Where a Media Center entry point lives, below HKEY_LOCAL_MACHINE, each
/// followed by the application id.
inline constexpr std::string_view kMediaCenterApplications =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\";
inline constexpr std::string_view kMediaCenterStartMenu =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\Start "
    "Menu\\";
/// The `TimeStamp` every entry point gets.
inline constexpr std::uint32_t kMediaCenterTimeStamp = 141509460;
/// The longest restore point description.
inline constexpr std::size_t kRestoreDescriptionLimit = 64;

/// "System Restore": with parameter 1 true a restore point is opened: the
/// description of parameter 4 (translated, expanded, cut to 64 characters)
/// with the type of the kind of parameter 5 (0 application install, 1
/// settings change, 2 application removal, 3 device driver install; any
/// other number an application install; a kind that is no integer fails the
/// statement); the variable of parameter 3 gets the status keyword of a
/// failure ("DISABLED", "UNINSTALLED" ...), else the sequence number. With
/// parameter 1 false the point whose number parameter 6 (expanded) gives is
/// closed, and removed when parameter 7 is true; a parameter 6 that is no
/// integer does nothing.
///
/// "Create Media Center": the Applications key of the id of parameter 4
/// (expanded) gets `Title` (parameter 5, translated and expanded); its
/// Start Menu key gets `AppId`, `Title`, `Run` (parameter 1, a path),
/// `Context` (parameter 2, expanded) and `ImageUrl` (parameter 3, a path)
/// when they are not empty, and the DWORD `TimeStamp`. "Delete Media
/// Center" deletes both keys of the id of parameter 1 (expanded) that
/// exist. Both in the script's registry view with redirection off; an empty
/// id, or a key that cannot be written, changes nothing more.
///
/// "Create Games Explorer": the Game Explorer library written into
/// SUPPORTDIR (once per run), then called to register the game definition
/// library of parameter 1 with the install folder of parameter 2 (both
/// paths), for all users when ALLUSERS is "TRUE" (any case), else for the
/// current user. "Delete Games Explorer" unregisters the library of
/// parameter 1. The library's result is not used.
///
/// "Edit XML File": `EditXmlFile` with the file of parameter 1 (a path), the
/// encoding of a new file of parameter 2, the save format of parameter 3,
/// the element path of parameter 4 (a path), the value of parameter 5
/// (expanded), the attributes of parameter 6 (a comma text of "name,value"
/// pairs, each expanded), the operation of parameter 7, and the flags of
/// parameters 8 (every match), 9 (keep white space) and 10 (backup). A save
/// format or operation that is no integer fails the statement.
void addSystemRegistrationStatements(StatementHandlers& handlers);

}  // namespace setup
