/*
 * Turns host errno values into Win32 codes through one switch and builds the exception that
 * carries such a code. Several host errors share a code, so the mapping cannot be reversed.
 */
#include "platform/winpath/win_error.h"

#include <cerrno>

namespace platform::winpath {

std::uint32_t win32FromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EEXIST:
      // Code 183, not ERROR_FILE_EXISTS (80): a caller that checks the result for an existing file
      // must compare with this one.
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    // On Linux EAGAIN has the same value, so a separate case for it would not compile.
    case EWOULDBLOCK:
      return ERROR_LOCK_VIOLATION;
    case EBUSY:
      return ERROR_BUSY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENODEV:
    case ENXIO:
      return ERROR_NOT_READY;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
      return ERROR_IO_DEVICE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Inside the initialisers path means the parameter, so the message can be built before the member
// of that name exists.
FileError::FileError(std::uint32_t code, const std::string& operation, const std::string& path)
    : std::runtime_error(operation + " " + path + ": error " + std::to_string(code)),
      win32(code),
      path(path) {}

}  // namespace platform::winpath
