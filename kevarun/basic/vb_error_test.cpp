/*
 * Pins down the number and text an error carries and the translation of host failures into runtime
 * numbers. Errno values, Win32 codes and exception types each have their own test, and each also
 * feeds in something without a rule, to fix the fallback number. The inputs are built directly, so
 * no file or socket is touched.
 */
#include "kevarun/basic/vb_error.h"

#include "platform/forms/forms_error.h"
#include "platform/net/socket_error.h"
#include "platform/winpath/win_error.h"

#include <cerrno>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

namespace kevarun {
namespace {

// The numbers 12345 and 0 are not in the table and share the general text. what() and
// description() must agree, as both read the same member.
TEST(VbError, CarriesNumberAndRuntimeDescription) {
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {5, "Invalid procedure call or argument"},
      {6, "Overflow"},
      {9, "Subscript out of range"},
      {13, "Type mismatch"},
      {53, "File not found"},
      {75, "Path/File access error"},
      {91, "Object variable or With block variable not set"},
      {438, "Object doesn't support this property or method"},
      {12345, "Application-defined or object-defined error"},
      {0, "Application-defined or object-defined error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    VbError e(c.number);
    EXPECT_EQ(c.number, e.number());
    EXPECT_EQ(c.text, e.description());
    EXPECT_STREQ(c.text, e.what());
  }
  // With two arguments the table is bypassed and the given text is kept.
  VbError custom(40006, "Wrong protocol or connection state");
  EXPECT_EQ("Wrong protocol or connection state", custom.description());
}

TEST(VbError, ErrnoTable) {
  struct Case {
    int err;
    int number;
  };
  // EISDIR, EROFS and 0 have no case of their own and show the default, 75.
  const Case cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70},  {EBUSY, 70},  {EAGAIN, 70},
      {EEXIST, 58}, {ENOSPC, 61},  {EIO, 57},    {EMFILE, 67}, {ENFILE, 67}, {EBADF, 52},
      {ENODEV, 68}, {EISDIR, 75},  {EROFS, 75},  {0, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(c.number, errorFromErrno(c.err));
  }
}

TEST(VbError, StandardExceptionsMapToRuntimeNumbers) {
  EXPECT_EQ(13, toVbError(VbError(kErrTypeMismatch)).number());
  EXPECT_EQ(7, toVbError(std::bad_alloc()).number());
  EXPECT_EQ(14, toVbError(std::length_error("x")).number());
  EXPECT_EQ(9, toVbError(std::out_of_range("x")).number());
  EXPECT_EQ(6, toVbError(std::overflow_error("x")).number());
  EXPECT_EQ(5, toVbError(std::invalid_argument("x")).number());
  // A plain std::runtime_error falls through to 5, although its subclass std::overflow_error gives
  // 6.
  EXPECT_EQ(5, toVbError(std::runtime_error("x")).number());
  EXPECT_EQ(53, toVbError(std::system_error(ENOENT, std::generic_category())).number());
  EXPECT_EQ(70, toVbError(std::system_error(EACCES, std::system_category())).number());
  // This type is also a std::system_error, so the result depends on the order of tests in
  // toVbError().
  EXPECT_EQ(57, toVbError(std::ios_base::failure("x")).number());
  // The runtime's text, not the host's.
  EXPECT_EQ("Subscript out of range", toVbError(std::out_of_range("vector::at")).description());
}

TEST(VbError, Win32FileCodesMapToRuntimeFileErrors) {
  struct Case {
    std::uint32_t win32;
    int number;
  };
  // Literal numbers stand here instead of the named constants, so a constant with a wrong value
  // would be noticed too. Code 87 has no case and gives 75.
  const Case cases[] = {{2, 53},  {3, 76},   {5, 70},   {32, 70},  {33, 70},
                        {80, 58}, {183, 58}, {112, 61}, {123, 52}, {87, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win32);
    EXPECT_EQ(c.number, errorFromWin32(c.win32));
  }
}

TEST(VbError, PlatformErrorsKeepTheirNumbers) {
  EXPECT_EQ(340, toVbError(platform::forms::FormsError(340, "x")).number());
  EXPECT_EQ(10061, toVbError(platform::net::SocketError(10061)).number());
  // A file error is translated rather than copied: its Win32 code 2 becomes 53.
  EXPECT_EQ(53, toVbError(platform::winpath::FileError(2, "open", "C:\\x")).number());
}

}  // namespace
}  // namespace kevarun
