#pragma once
// The local socket of the control channel: a Unix stream socket whose file
// only its user may open (mode 0600), and whose peers are told apart by the
// kernel's word on who they are (SO_PEERCRED), both ways: the instance
// serves only its own user and root, and a client talks only to an instance
// of its own user or root; root's client talks to the instance of any user.
//
// Paths are host paths of any length: a path beyond the socket address's
// 108 bytes is reached through its folder's descriptor.

#include <cstddef>
#include <optional>
#include <string>

namespace kevarun {

/// Listens at `path`, non-blocking and close-on-exec. A socket file left
/// there by a run that was killed is replaced; anything else in its place
/// (a folder) is not. The file is made with mode 0600. Throws
/// std::runtime_error ("cannot listen on PATH: reason").
int listenOnControlSocket(const std::string& path);

/// Connects to the socket at `path` (blocking, close-on-exec). Throws
/// std::runtime_error: "no instance listens on PATH" when nothing is there,
/// "cannot connect to PATH: reason" otherwise.
int connectToControlSocket(const std::string& path);

/// The user id of the process at the other end of a connected socket; none
/// when the kernel cannot tell.
std::optional<unsigned> peerUserOf(int fd);

/// Whether a peer of user `uid` may use the channel: the user this process
/// runs as, or root.
bool trustedPeer(unsigned uid);

/// The client's side of one request: connects to `path`, makes sure the
/// instance there runs as this user or root (a client run as root talks to
/// an instance of any user), sends `request` and a line end,
/// and returns the whole answer (at most kMaxControlReplyBytes). Throws
/// std::runtime_error saying what went wrong: no instance there, a socket of
/// another user, no whole answer within `timeoutMs`.
inline constexpr std::size_t kMaxControlReplyBytes = 1 << 20;
std::string exchangeOnControlSocket(const std::string& path, const std::string& request,
                                    int timeoutMs);

}  // namespace kevarun
