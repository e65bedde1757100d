#pragma once
// Run-time errors of the bridge: the runtime's error numbers with their
// English descriptions, and the one-way conversions into them from host
// failures (errno, standard exceptions).

#include <cstdint>
#include <exception>
#include <string>

namespace kevarun {

/// The runtime's error numbers that the bridge raises or looks for by name.
enum VbErrorNumber : int {
  kErrInvalidArgument = 5,         // "Invalid procedure call or argument"
  kErrOverflow = 6,                // "Overflow"
  kErrOutOfMemory = 7,             // "Out of memory"
  kErrSubscript = 9,               // "Subscript out of range"
  kErrTypeMismatch = 13,           // "Type mismatch"
  kErrOutOfStringSpace = 14,       // "Out of string space"
  kErrBadFileNameOrNumber = 52,    // "Bad file name or number"
  kErrFileNotFound = 53,           // "File not found"
  kErrDeviceIo = 57,               // "Device I/O error"
  kErrFileExists = 58,             // "File already exists"
  kErrDiskFull = 61,               // "Disk full"
  kErrTooManyFiles = 67,           // "Too many files"
  kErrDeviceUnavailable = 68,      // "Device unavailable"
  kErrPermissionDenied = 70,       // "Permission denied"
  kErrPathFileAccess = 75,         // "Path/File access error"
  kErrPathNotFound = 76,           // "Path not found"
  kErrInvalidPropertyValue = 380,  // "Invalid property value"
  /// The socket control's "Wrong protocol or connection state".
  kErrSocketState = 40006,
};

/// A run-time error as the classic forms runtime raises it: a number (5
/// invalid argument, 6 overflow, 9 subscript, 13 type mismatch, 52..76 file
/// errors...) and its description. Routines throw it; the boundary helpers of
/// error_trap.h catch it and trace the routine's error tail.
class VbError : public std::exception {
 public:
  /// The description is the runtime's text for the number.
  explicit VbError(int number);
  VbError(int number, std::string description);

  int number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }
  /// The description.
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  int number_;
  std::string description_;
};

/// The runtime's English description of an error number;
/// "Application-defined or object-defined error" for a number it does not know.
std::string vbErrorDescription(int number);

/// The runtime's file error number for a POSIX errno of a failed file call:
/// ENOENT 53, ENOTDIR 76, EACCES/EPERM/EBUSY/ETXTBSY/EAGAIN (a held lock) 70,
/// EEXIST 58, ENOSPC/EDQUOT 61, EIO 57, EMFILE/ENFILE 67, EBADF 52,
/// ENODEV/ENXIO 68, ENOMEM 7; anything else 75 (path/file access error).
/// A missing folder on the way also gives ENOENT (53): a caller that knows the
/// folder is missing raises 76 itself.
int errorFromErrno(int err);

/// The runtime's file error for a Win32 code of the file layer: 2 53,
/// 3 76, 5/32/33 70, 80/183 58, 112 61, 123 52; anything else 75.
int errorFromWin32(std::uint32_t code);

/// The error a routine reports when a standard exception leaves its body:
/// bad_alloc 7, length_error 14, out_of_range 9, overflow/underflow/range
/// errors 6, system_error by its errno (see errorFromErrno), a stream failure
/// 57; the platform's own errors keep their numbers (a forms error its runtime
/// number, a socket error its socket number, a file error its Win32 code as
/// errorFromWin32 maps it); anything else 5. The description is the runtime's
/// text for the number (a socket error keeps its own).
VbError toVbError(const std::exception& e);

}  // namespace kevarun
