/*
 * Checks the errno conversion against a table, and the exception's fields and message text.
 */
#include "platform/winpath/win_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform::winpath {
namespace {

struct ErrnoCase {
  int err;
  std::uint32_t win32;
};
// Errors that share a result, such as EACCES, EPERM and EISDIR, are listed one by one because each
// is its own case label in the switch.
const ErrnoCase errnoCases[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EIO, ERROR_IO_DEVICE},
    {EPROTO, ERROR_GEN_FAILURE},  // anything unknown
};

TEST(Win32FromErrno, Table) {
  for (const ErrnoCase& c : errnoCases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(c.win32, win32FromErrno(c.err));
  }
}

TEST(FileError, CarriesCodeAndPath) {
  FileError e(ERROR_SHARING_VIOLATION, "write", "C:\\KR\\risp.txt");
  // The plain number 32 pins the value of the constant too, which comparing with its name would
  // not.
  EXPECT_EQ(32u, e.win32);
  EXPECT_EQ("C:\\KR\\risp.txt", e.path);
  EXPECT_STREQ("write C:\\KR\\risp.txt: error 32", e.what());
}

}  // namespace
}  // namespace platform::winpath
