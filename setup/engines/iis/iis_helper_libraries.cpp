/*
 * Writes the two helper libraries to a folder, calls their exports and turns the C results into
 * C++ values. The export methods go through callExport, which picks the library, loads it for that
 * one call and falls back to a failure value when a step before the call fails. The two stored
 * paths are the shared state: they are set by WriteIisHelpers and cleared by DeleteIisHelpers, and
 * calls outside that span give their failure values without loading anything.
 */
#include "setup/engines/iis/iis_helper_libraries.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "platform/winpath/file_system.h"
#include "setup/engines/iis/iis_adsi_road.h"
#include "setup/engines/iis/iis_helper_exports.h"
#include "setup/system/file_helpers.h"

namespace setup {
namespace {

namespace exports = iis_helper;

// callExport uses the enum value as an index into the table, so row i must hold id i. A row out of
// place would call one export through another's signature; the static_assert turns that into a
// build error.
constexpr bool rowsInEnumOrder() {
  for (std::size_t i = 0; i < std::size(kIisHelperExports); ++i) {
    if (static_cast<std::size_t>(kIisHelperExports[i].id) != i) return false;
  }
  return true;
}
static_assert(rowsInEnumOrder());

/// A flag result: the low byte of the return value.
bool helperFlag(exports::Int result) {
  // Higher bits are ignored: 0x100 counts as false and 0x101 as true.
  return (static_cast<std::uint32_t>(result) & 0xFF) != 0;
}

/// The text a library left in a buffer: up to its NUL; "" without one.
std::string helperBufferText(const std::vector<char>& buffer) {
  // The search is bounded by the buffer's size, so a text without its NUL is never read past the
  // end.
  const void* end = std::memchr(buffer.data(), '\0', buffer.size());
  if (!end) return {};
  return std::string(buffer.data(), static_cast<const char*>(end));
}

// The exports take the size as a signed 32-bit number; it must match the length of the vectors
// handed to them.
constexpr exports::Int kBufferSize = static_cast<exports::Int>(kIisHelperBufferSize);

}  // namespace

void IisHelperLibraries::WriteIisHelpers(std::string_view folder) {
  std::string base = AddBackslash(folder);
  std::string plain = base + std::string(kIisHelperFile);
  std::string extended = base + std::string(kIisHelperExFile);
  files_.writeFile(plain, plain_);
  files_.writeFile(extended, extended_);
  // The paths change only after both writes have succeeded. If one throws, the members still
  // describe the earlier state.
  plainPath_ = std::move(plain);
  extendedPath_ = std::move(extended);
  written_ = true;
}

void IisHelperLibraries::DeleteIisHelpers() {
  if (!written_) return;
  // The try stands inside the loop so that a failure on the first file does not keep the second
  // from being deleted.
  for (const std::string& path : {plainPath_, extendedPath_}) {
    try {
      files_.deleteFile(path);
    } catch (const platform::winpath::FileError&) {
      // Gone already (the support folder went first), or held: no error.
    }
  }
  written_ = false;
  // An empty path is what makes later calls return their failure value at once.
  plainPath_.clear();
  extendedPath_.clear();
}

// The type of the failure argument decides the result type, and the callable receives the raw
// symbol and casts it to the export's signature. Loading and closing around each call means that a
// library's own state should not be relied on from one call to the next.
template <typename Result, typename Call>
Result IisHelperLibraries::callExport(IisHelperExport id, Result failure, Call&& call) {
  const IisHelperExportRow& row = kIisHelperExports[static_cast<std::size_t>(id)];
  const std::string& path = row.extendedLibrary ? extendedPath_ : plainPath_;
  if (path.empty()) return failure;
  std::string library;
  try {
    // The loader needs a path of the host system, while the stored path is a Windows one.
    library = files_.hostPath(path);
  } catch (const platform::winpath::FileError&) {
    return failure;
  }
  // RTLD_NOW resolves all functions at load time, so an incomplete library fails here and not in
  // the middle of a call. RTLD_LOCAL keeps its symbols from being used by libraries loaded later.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return failure;
  Result result = failure;
  // A missing export leaves the failure value in place. The name is copied to a string because
  // dlsym needs a terminated text.
  if (void* entry = ::dlsym(handle, std::string(row.name).c_str())) result = call(entry);
  ::dlclose(handle);
  // The library is closed by now, so the result must own its data and not point into it.
  return result;
}

// The export's return value is not looked at; the text alone is the answer.
template <typename Call>
std::string IisHelperLibraries::callForText(IisHelperExport id, Call&& call) {
  return callExport(id, std::string(), [&](void* entry) {
    // Zero-filled, so an export that writes nothing yields an empty text.
    std::vector<char> buffer(kIisHelperBufferSize, '\0');
    call(entry, buffer.data());
    return helperBufferText(buffer);
  });
}

bool IisHelperLibraries::CreateIISSite(const WebSiteSettings& s) {
  return callExport(IisHelperExport::CreateIISSite, false, [&](void* entry) {
    // The arguments follow the order of the export's signature, and the flags widen from bool to
    // 32-bit 0 or 1.
    return helperFlag(reinterpret_cast<exports::CreateIISSite>(entry)(
        s.description.c_str(), s.siteNumber.c_str(), s.ip.c_str(), s.hostHeader.c_str(),
        s.port.c_str(), s.securePort.c_str(), s.connectionTimeout, s.keepAlive, s.logging,
        s.aspExtension, s.exeExtension, s.unlimitedConnections, s.helperFlag, s.maxConnections,
        s.serverSize));
  });
}

std::string IisHelperLibraries::GetIISSiteList() {
  return callForText(IisHelperExport::GetIISSiteList, [](void* entry, char* buffer) {
    reinterpret_cast<exports::TextInBuffer>(entry)(buffer, kBufferSize);
  });
}

IisServices::PropertyValue IisHelperLibraries::GetIISProperty(std::int32_t site,
                                                              std::string_view folderPath,
                                                              std::string_view property,
                                                              bool extended) {
  // A string_view need not end in a NUL, so the texts are copied; the copies live until the export
  // has returned.
  std::string folder(folderPath);
  std::string name(property);
  // A missing export leaves the caller's text as it was: the failure text.
  IisServices::PropertyValue missing{false, std::string(kIisPropertyError)};
  return callExport(extended ? IisHelperExport::GetIISPropertyEx : IisHelperExport::GetIISProperty,
                    missing, [&](void* entry) {
                      // callForText does not fit here because the flag is needed along with the
                      // text.
                      std::vector<char> buffer(kIisHelperBufferSize, '\0');
                      bool ok = helperFlag(reinterpret_cast<exports::GetIISProperty>(entry)(
                          site, folder.c_str(), name.c_str(), buffer.data(), kBufferSize));
                      // An unterminated buffer counts as a failed read even if the export reported
                      // success; the text is then empty.
                      bool terminated = std::memchr(buffer.data(), '\0', buffer.size()) != nullptr;
                      return IisServices::PropertyValue{ok && terminated, helperBufferText(buffer)};
                    });
}

bool IisHelperLibraries::SetIISProperty(std::int32_t site, std::string_view folderPath,
                                        std::string_view property, std::string_view value,
                                        bool extended) {
  // Terminated copies again, made before the call so that they outlast it.
  std::string folder(folderPath);
  std::string name(property);
  std::string text(value);
  return callExport(extended ? IisHelperExport::SetIISPropertyEx : IisHelperExport::SetIISProperty,
                    false, [&](void* entry) {
                      return helperFlag(reinterpret_cast<exports::SetIISProperty>(entry)(
                          site, folder.c_str(), name.c_str(), text.c_str()));
                    });
}

bool IisHelperLibraries::CreateIISSiteFolder(const VirtualFolderSettings& f) {
  return callExport(IisHelperExport::CreateIISSiteFolder, false, [&](void* entry) {
    // Folder path first, then the site number: the reverse of the delete export below.
    return helperFlag(reinterpret_cast<exports::CreateIISSiteFolder>(entry)(
        f.folderPath.c_str(), f.siteNumber, f.physicalPath.c_str(), f.sourceAccess, f.read, f.write,
        f.directoryBrowsing, f.logVisits, f.indexed, f.applicationMode, f.executeLevel,
        f.defaultDocumentEnabled, f.defaultDocuments.c_str(), f.footer.c_str(), f.anonymous, f.ntlm,
        f.basic, f.mimeMap.c_str(), f.applicationPool.c_str(), f.frameworkCode));
  });
}

bool IisHelperLibraries::DeleteIISSiteFolder(std::int32_t site, std::string_view folderPath) {
  std::string folder(folderPath);
  return callExport(IisHelperExport::DeleteIISSiteFolder, false, [&](void* entry) {
    return helperFlag(reinterpret_cast<exports::DeleteIISSiteFolder>(entry)(site, folder.c_str()));
  });
}

bool IisHelperLibraries::DeleteIISSite(std::int32_t site) {
  return callExport(IisHelperExport::DeleteIISSite, false, [&](void* entry) {
    return helperFlag(reinterpret_cast<exports::DeleteIISSite>(entry)(site));
  });
}

std::int32_t IisHelperLibraries::GetIISSiteState(std::int32_t site) {
  return callExport(IisHelperExport::GetIISSiteState, -1, [&](void* entry) {
    // The export's flag is ignored. If it leaves the state untouched, -1 remains, the same value a
    // missing library gives.
    exports::Int state = -1;
    reinterpret_cast<exports::GetIISSiteState>(entry)(site, &state);
    return state;
  });
}

bool IisHelperLibraries::ControlIISSite(std::int32_t site, std::int32_t operation) {
  return callExport(IisHelperExport::ControlIISSite, false, [&](void* entry) {
    return helperFlag(reinterpret_cast<exports::ControlIISSite>(entry)(site, operation));
  });
}

std::int32_t IisHelperLibraries::GetIISSiteIndex(std::string_view description) {
  std::string text(description);
  return callExport(IisHelperExport::GetIISSiteIndex, 0, [&](void* entry) {
    // Starts at 0, so an export that sets nothing reads as no site found, as on the older road.
    exports::Int site = 0;
    reinterpret_cast<exports::GetIISSiteIndex>(entry)(text.c_str(), &site);
    return site;
  });
}

std::string IisHelperLibraries::GetIISAnonUser() {
  return callForText(IisHelperExport::GetIISAnonUser, [](void* entry, char* buffer) {
    reinterpret_cast<exports::TextInBuffer>(entry)(buffer, kBufferSize);
  });
}

std::int32_t IisHelperLibraries::GetIISUniqueAccountID() {
  return callExport(IisHelperExport::GetIISUniqueAccountID, -1, [&](void* entry) {
    // Starts at -1 and not 0, matching the failure value of NextFreeWebSiteId on the older road.
    exports::Int site = -1;
    reinterpret_cast<exports::GetIISUniqueAccountID>(entry)(&site);
    return site;
  });
}

}  // namespace setup
