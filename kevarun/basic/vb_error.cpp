/*
 * Gives run-time errors their texts and translates host failures into the runtime's numbers.
 * toVbError() is the entry for a caught exception: it finds the concrete type by dynamic_cast and
 * passes operating system codes on to errorFromErrno() or errorFromWin32(). The number then goes
 * through the one-argument constructor, which fetches the text from a fixed table, so a host
 * message does not reach the result. Socket errors are the exception and bring their own
 * description.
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
#include <utility>

namespace kevarun {

namespace {

struct Description {
  int number;
  const char* text;
};

// Each number appears once; the lookup takes the first match, so a second entry for a number would
// have no effect. The ascending order only helps the reader.
const Description descriptions[] = {
    {3, "Return without GoSub"},
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "Expression too complex"},
    {17, "Can't perform requested operation"},
    {18, "User interrupt occurred"},
    {20, "Resume without error"},
    {28, "Out of stack space"},
    {35, "Sub or Function not defined"},
    {47, "Too many DLL application clients"},
    {48, "Error in loading DLL"},
    {49, "Bad DLL calling convention"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {74, "Can't rename with different drive"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {91, "Object variable or With block variable not set"},
    {92, "For loop not initialized"},
    {93, "Invalid pattern string"},
    {94, "Invalid use of Null"},
    {321, "Invalid file format"},
    {322, "Can't create necessary temporary file"},
    {360, "Object already loaded"},
    {361, "Can't load or unload this object"},
    {380, "Invalid property value"},
    {381, "Invalid property array index"},
    {384, "A form can't be moved or sized while minimized or maximized"},
    {400, "Form already displayed; can't show modally"},
    {401, "Can't show non-modal form when modal form is displayed"},
    {402, "Must close or hide topmost modal form first"},
    {424, "Object required"},
    {429, "ActiveX component can't create object"},
    {438, "Object doesn't support this property or method"},
    {440, "Automation error"},
    {445, "Object doesn't support this action"},
    {449, "Argument not optional"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {457, "This key is already associated with an element of this collection"},
    {480, "Can't create AutoRedraw image"},
    {481, "Invalid picture"},
    {482, "Printer error"},
};

}  // namespace

// The text is looked up once, at construction, so what() can return it later without work that
// might throw.
VbError::VbError(int number) : VbError(number, vbErrorDescription(number)) {}

VbError::VbError(int number, std::string description)
    : number_(number), description_(std::move(description)) {}

std::string vbErrorDescription(int number) {
  // A plain linear scan, run once for each error built from a number alone.
  for (const Description& d : descriptions) {
    if (d.number == number) return d.text;
  }
  return "Application-defined or object-defined error";
}

// Several host codes share one number, so the result cannot be turned back into an errno. Codes
// without a case, 0 included, end as 75.
int errorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return 53;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a lock held by another opener: the sharing violation
      return 70;
    case EEXIST:
      return 58;
    case ENOSPC:
    case EDQUOT:
      return 61;
    case EIO:
      return 57;
    case EMFILE:
    case ENFILE:
      return 67;
    case EBADF:
      return 52;
    case ENODEV:
    case ENXIO:
      return 68;
    case ENOMEM:
      return 7;
    default:
      return 75;
  }
}

// Takes the codes carried by the platform's file errors, which are numbered differently from
// errno: 5 is access denied here but EIO on Linux. The two tables must therefore not be swapped.
int errorFromWin32(std::uint32_t code) {
  using namespace platform::winpath;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return 53;
    case ERROR_PATH_NOT_FOUND:
      return 76;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return 70;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return 58;
    case ERROR_DISK_FULL:
      return 61;
    case ERROR_INVALID_NAME:
      return 52;
    default:
      return 75;
  }
}

VbError toVbError(const std::exception& e) {
  // Order matters: the more derived classes first.
  if (const auto* v = dynamic_cast<const VbError*>(&e)) return *v;
  // Only the number is taken over. The text comes from the table, so a number not listed there,
  // such as 340, gets the general description.
  if (const auto* f = dynamic_cast<const platform::forms::FormsError*>(&e)) {
    return VbError(f->number());
  }
  // Socket numbers such as 10061 are not in the table, so the description has to travel along with
  // the number.
  if (const auto* s = dynamic_cast<const platform::net::SocketError*>(&e)) {
    return VbError(s->number(), s->description());
  }
  if (const auto* w = dynamic_cast<const platform::winpath::FileError*>(&e)) {
    return VbError(errorFromWin32(w->win32));
  }
  // The standard types tested from here to the overflow group do not derive from one another, so
  // their relative order is free.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return VbError(kErrOutOfMemory);
  if (dynamic_cast<const std::length_error*>(&e)) return VbError(kErrOutOfStringSpace);
  if (dynamic_cast<const std::out_of_range*>(&e)) return VbError(kErrSubscript);
  if (dynamic_cast<const std::overflow_error*>(&e) ||
      dynamic_cast<const std::underflow_error*>(&e) || dynamic_cast<const std::range_error*>(&e)) {
    return VbError(kErrOverflow);
  }
  // std::ios_base::failure derives from std::system_error and has to be tested before it.
  // Otherwise a failure carrying an errno such as ENOENT would become 53 instead of 57.
  if (dynamic_cast<const std::ios_base::failure*>(&e)) return VbError(kErrDeviceIo);
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) {
    const std::error_code& code = s->code();
    // A code has a meaning only within its category. Value 2 in the generic category is ENOENT and
    // gives 53; the same 2 in some other category is no errno, so it becomes a device error.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
      return VbError(errorFromErrno(code.value()));
    }
    return VbError(kErrDeviceIo);
  }
  // Reached by types without a rule of their own, such as std::invalid_argument or a plain
  // std::runtime_error.
  return VbError(kErrInvalidArgument);
}

}  // namespace kevarun
