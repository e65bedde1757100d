#pragma once
// The IIS 7 helper libraries: two shared objects the build makes
// (setup/engines/iis/iis_helpers) that setup carries as its resources "DLL" and
// "DLLEX", writes once per run into the support folder as
// "ahadmin_wrapper.dll" and "ahadmin_wrapper_ex.dll", and loads by their
// full path around each single call (no handle is kept between calls). Each
// IIS routine on IIS 7 and later is one export call; a library that cannot
// be loaded or lacks the export gives the export's failure value.
//
// The contract, kept whatever a library does:
// - An out-number is set to the export's failure value before the call, so
//   one the library leaves unwritten reads as a failure.
// - A text comes back in a buffer of 102400 bytes made for the call; it is
//   read up to its NUL, and one without a NUL in the buffer is refused (an
//   empty text), never read past the buffer.
// - A flag is the low byte of the 32-bit result; nonzero is success.
// Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "setup/interpreter/iis_services.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

/// The size of a text buffer handed to an export.
inline constexpr std::size_t kIisHelperBufferSize = 102400;
/// The files the libraries are written to in the support folder.
inline constexpr std::string_view kIisHelperFile = "ahadmin_wrapper.dll";
inline constexpr std::string_view kIisHelperExFile = "ahadmin_wrapper_ex.dll";

/// The bytes of the resources "DLL" (the twelve plain exports) and "DLLEX"
/// (those and GetIISPropertyEx, SetIISPropertyEx).
std::string_view iisHelperResource();
std::string_view iisHelperExResource();

/// The exports, with the library each is taken from.
enum class IisHelperExport {
  CreateIISSite,
  GetIISSiteList,
  GetIISProperty,
  SetIISProperty,
  CreateIISSiteFolder,
  DeleteIISSiteFolder,
  DeleteIISSite,
  GetIISSiteState,
  ControlIISSite,
  GetIISSiteIndex,
  GetIISAnonUser,
  GetIISUniqueAccountID,
  GetIISPropertyEx,
  SetIISPropertyEx,
};
struct IisHelperExportRow {
  IisHelperExport id;
  std::string_view name;
  bool extendedLibrary;  // taken from ahadmin_wrapper_ex.dll
};
/// One row per export, in the contract's order (the order of the enum).
inline constexpr IisHelperExportRow kIisHelperExports[] = {
    {IisHelperExport::CreateIISSite, "CreateIISSite", false},
    {IisHelperExport::GetIISSiteList, "GetIISSiteList", false},
    {IisHelperExport::GetIISProperty, "GetIISProperty", false},
    {IisHelperExport::SetIISProperty, "SetIISProperty", false},
    {IisHelperExport::CreateIISSiteFolder, "CreateIISSiteFolder", false},
    {IisHelperExport::DeleteIISSiteFolder, "DeleteIISSiteFolder", false},
    {IisHelperExport::DeleteIISSite, "DeleteIISSite", false},
    {IisHelperExport::GetIISSiteState, "GetIISSiteState", false},
    {IisHelperExport::ControlIISSite, "ControlIISSite", false},
    {IisHelperExport::GetIISSiteIndex, "GetIISSiteIndex", false},
    {IisHelperExport::GetIISAnonUser, "GetIISAnonUser", false},
    {IisHelperExport::GetIISUniqueAccountID, "GetIISUniqueAccountID", false},
    {IisHelperExport::GetIISPropertyEx, "GetIISPropertyEx", true},
    {IisHelperExport::SetIISPropertyEx, "SetIISPropertyEx", true},
};

class IisHelperLibraries {
 public:
  /// `files` must outlive the object; `plain` and `extended` are the
  /// libraries to write (the program's own resources by default).
  explicit IisHelperLibraries(platform::winpath::FileSystem& files,
                              std::string_view plain = iisHelperResource(),
                              std::string_view extended = iisHelperExResource())
      : files_(files), plain_(plain), extended_(extended) {}

  /// `WriteIisHelpers`: writes both libraries into `folder` (a trailing
  /// "\" is added when missing), replacing files of those names, and sets
  /// the written flag. Throws platform::winpath::FileError when either
  /// cannot be written; the flag then stays clear.
  void WriteIisHelpers(std::string_view folder);
  /// `DeleteIisHelpers`: when the flag is set, deletes both files (a file
  /// that is gone is no error) and clears the flag and the paths.
  void DeleteIisHelpers();
  bool written() const { return written_; }
  /// The libraries' paths ("" until written).
  const std::string& plainPath() const { return plainPath_; }
  const std::string& extendedPath() const { return extendedPath_; }

  bool CreateIISSite(const WebSiteSettings& site);
  std::string GetIISSiteList();
  /// GetIISProperty, or GetIISPropertyEx when `extended`; a missing export
  /// gives false and "!ERROR!".
  IisServices::PropertyValue GetIISProperty(std::int32_t site, std::string_view folderPath,
                                            std::string_view property, bool extended);
  bool SetIISProperty(std::int32_t site, std::string_view folderPath, std::string_view property,
                      std::string_view value, bool extended);
  bool CreateIISSiteFolder(const VirtualFolderSettings& folder);
  bool DeleteIISSiteFolder(std::int32_t site, std::string_view folderPath);
  bool DeleteIISSite(std::int32_t site);
  /// -1 on failure.
  std::int32_t GetIISSiteState(std::int32_t site);
  bool ControlIISSite(std::int32_t site, std::int32_t operation);
  /// 0 when none.
  std::int32_t GetIISSiteIndex(std::string_view description);
  std::string GetIISAnonUser();
  /// -1 on failure.
  std::int32_t GetIISUniqueAccountID();

 private:
  /// Loads the export's library, looks the export up and, when found,
  /// gives `call` its address; unloads the library afterwards. `failure`
  /// when the library cannot be loaded or lacks the export.
  template <typename Result, typename Call>
  Result callExport(IisHelperExport id, Result failure, Call&& call);
  /// A buffer export: its text, "" when the text has no NUL.
  template <typename Call>
  std::string callForText(IisHelperExport id, Call&& call);

  platform::winpath::FileSystem& files_;
  std::string_view plain_;
  std::string_view extended_;
  bool written_ = false;
  std::string plainPath_;
  std::string extendedPath_;
};

}  // namespace setup
