/*
 * Turns errno values and resolver codes into one set of numbers, each paired with a text. Both
 * conversions end in errorDescription(), so a number reads the same whichever way it arose. The
 * two tables are constant and searched from the top, and a value without a row gets a fallback
 * instead of failing. SocketError wraps such a pair for the calls that throw.
 */
#include "platform/net/socket_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::net {
namespace {

// Several errno values may share a number (EACCES and EPERM both give 10013), so the mapping
// cannot be reversed.
struct ErrnoRow {
  int err;
  int number;
};

// errno -> Winsock number. EPIPE is what a send meets once the peer reset the
// connection; the original programs saw that as a reset.
const ErrnoRow kErrnoTable[] = {
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},       {EMFILE, 10024},       {ENFILE, 10024},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},     {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},     {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {EPIPE, 10054},        {ENOBUFS, 10055},
    {ENOMEM, 10055},          {EISCONN, 10056},      {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
};

struct DescriptionRow {
  int number;
  const char* text;
};

// A number produced by the errno table or the resolver switch needs a row here, or its text falls
// back to the bare "Socket error N".
const DescriptionRow kDescriptions[] = {
    {380, "Invalid property value"},
    {10004, "Interrupted function call"},
    {10009, "Bad socket handle"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open sockets"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on something that is not a socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10045, "Operation not supported"},
    {10047, "Address family not supported"},
    {10048, "Address in use"},
    {10049, "Address not available"},
    {10050, "Network subsystem failed"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted by the local host"},
    {10054, "Connection reset by the remote side"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Socket has been shut down"},
    {10060, "Connection timed out"},
    {10061, "Connection refused by the remote host"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {11001, "Host not found"},
    {11002, "Host not found, try again later"},
    {11003, "Name lookup failed for good"},
    {11004, "Name has no address of the requested type"},
    {40006, "Wrong protocol or connection state for the requested transaction or request"},
};

}  // namespace

std::string errorDescription(int number) {
  for (const DescriptionRow& row : kDescriptions) {
    if (row.number == number) return row.text;
  }
  return "Socket error " + std::to_string(number);
}

SocketErrorInfo errorFromErrno(int err) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.err == err) return {row.number, errorDescription(row.number)};
  }
  // ENETDOWN also gives 10050, but through its row and without the suffix; the host text in
  // parentheses is what tells an unlisted errno apart.
  return {kErrNetworkDown, errorDescription(kErrNetworkDown) + " (" + std::strerror(err) + ")"};
}

SocketErrorInfo errorFromResolver(int eaiCode, int savedErrno) {
  // The result for EAI_FAIL and for codes without a case. Success (0) would land here too, so call
  // this after a failed lookup.
  int number = 11003;
  switch (eaiCode) {
    case EAI_NONAME:
      number = 11001;
      break;
    case EAI_AGAIN:
      number = 11002;
      break;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
      number = 11004;
      break;
    case EAI_MEMORY:
      number = 10055;
      break;
    case EAI_SERVICE:
      // The service passed to the resolver is the port, so a refused one gets the same number as a
      // port out of range.
      number = kErrInvalidPropertyValue;
      break;
    case EAI_SYSTEM:
      // The resolver code says no more than that a system call failed; the cause is in errno. With
      // ECONNRESET saved, the result is 10054. The other cases ignore savedErrno.
      return errorFromErrno(savedErrno);
    default:
      break;
  }
  return {number, errorDescription(number)};
}

// The base class is initialised before info_, so what() is built from info before it is moved
// from. For 10061 it reads "10061 Connection refused by the remote host".
SocketError::SocketError(SocketErrorInfo info)
    : std::runtime_error(std::to_string(info.number) + " " + info.description),
      info_(std::move(info)) {}

}  // namespace platform::net
