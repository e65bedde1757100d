/*
 * Pins the numbers and texts that callers and traces see, for errno values, resolver codes and the
 * exception class. Table rows run through one loop each, with the input code traced so that a
 * failure names its row. The fallbacks for an unlisted errno and an unlisted number are checked
 * apart from the tables.
 */
#include "platform/net/socket_error.h"

#include <netdb.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace platform::net {
namespace {

struct ErrnoCase {
  int err;
  int number;
  const char* description;
};

// ECONNRESET and EPIPE must agree in both number and text, since either can report a peer's reset.
const ErrnoCase kErrnoCases[] = {
    {ECONNREFUSED, 10061, "Connection refused by the remote host"},
    {ECONNRESET, 10054, "Connection reset by the remote side"},
    {EPIPE, 10054, "Connection reset by the remote side"},
    {ECONNABORTED, 10053, "Connection aborted by the local host"},
    {ETIMEDOUT, 10060, "Connection timed out"},
    {EHOSTUNREACH, 10065, "No route to host"},
    {ENETUNREACH, 10051, "Network is unreachable"},
    {EADDRINUSE, 10048, "Address in use"},
    {EADDRNOTAVAIL, 10049, "Address not available"},
    {ENOTCONN, 10057, "Socket is not connected"},
    {EMFILE, 10024, "Too many open sockets"},
    {EACCES, 10013, "Permission denied"},
};

TEST(SocketErrorFromErrno, Table) {
  for (const ErrnoCase& c : kErrnoCases) {
    SCOPED_TRACE(c.err);
    const SocketErrorInfo info = errorFromErrno(c.err);
    EXPECT_EQ(c.number, info.number);
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(c.description, info.description);
  }
}

TEST(SocketErrorFromErrno, UnknownErrnoKeepsTheHostText) {
  // ENOEXEC has no row in the errno table, so it takes the fallback. The expected suffix is the
  // host's strerror() text.
  const SocketErrorInfo info = errorFromErrno(ENOEXEC);
  EXPECT_EQ(10050, info.number);
  EXPECT_EQ("Network subsystem failed (Exec format error)", info.description);
}

TEST(SocketErrorFromResolver, Table) {
  struct Case {
    int eai;
    int savedErrno;
    int number;
  };
  // EAI_SYSTEM is the row where the saved errno decides the number; EAI_FAIL has no case of its
  // own and checks the default.
  const Case cases[] = {
      {EAI_NONAME, 0, 11001}, {EAI_AGAIN, 0, 11002},           {EAI_FAIL, 0, 11003},
      {EAI_NODATA, 0, 11004}, {EAI_SYSTEM, ECONNRESET, 10054}, {EAI_SERVICE, 0, 380}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eai);
    EXPECT_EQ(c.number, errorFromResolver(c.eai, c.savedErrno).number);
  }
}

TEST(SocketError, CarriesNumberAndDescription) {
  const SocketError error(kErrBadState);
  EXPECT_EQ(40006, error.number());
  EXPECT_EQ("Wrong protocol or connection state for the requested transaction or request",
            error.description());
  EXPECT_EQ("Socket error 12345", errorDescription(12345));
}

}  // namespace
}  // namespace platform::net
