#pragma once
// File errors as Win32 error codes. Every host call of platform/winpath that
// fails goes through win32FromErrno(), the one errno-to-Win32 conversion, and
// surfaces as a FileError carrying the code; callers (the runtime's file
// errors, setup's error boxes) map the code further.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform::winpath {

/// The Win32 codes the file layer produces (the Windows names, for grep).
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
inline constexpr std::uint32_t ERROR_NOT_READY = 21;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
inline constexpr std::uint32_t ERROR_DIRECTORY = 267;
inline constexpr std::uint32_t ERROR_IO_DEVICE = 1117;
inline constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

/// The Win32 code for a host errno. ENOENT gives ERROR_FILE_NOT_FOUND; the
/// file layer turns it into ERROR_PATH_NOT_FOUND itself when the folder is
/// what is missing (errno cannot tell). Unknown values give ERROR_GEN_FAILURE.
std::uint32_t win32FromErrno(int err);

/// A failed file operation: the Win32 code and the Windows path it was about.
/// what() reads "<operation> <path>: error <code>".
struct FileError : std::runtime_error {
  FileError(std::uint32_t code, const std::string& operation, const std::string& path);
  std::uint32_t win32;
  std::string path;
};

}  // namespace platform::winpath
