/*
 * Builds two unnamed network namespaces, held open by descriptors, and joins them with a veth pair
 * set up through the `ip` tool. The constructor leaves the calling thread "here"; later moves are
 * plain setns calls on the stored descriptors. Each `ip` command runs in a chosen namespace and
 * then puts the thread back where it was.
 */
#include "tests/net_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

constexpr const char* kHereLink = "kvhere";
constexpr const char* kThereLink = "kvthere";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("network namespaces: " + what + ": " + std::strerror(errno));
}

int openOwnNamespace() {
  // A namespace belongs to a thread, so thread-self is read: /proc/self would give the main
  // thread's.
  const int fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open /proc/thread-self/ns/net");
  return fd;
}

/// A fresh namespace for the calling thread; its descriptor.
int unshareNamespace() {
  if (::unshare(CLONE_NEWNET) != 0) fail("unshare");
  return openOwnNamespace();
}

}  // namespace

std::string NamespacePair::unavailable() {
  if (::geteuid() != 0) return "making network namespaces needs root";
  if (std::system("ip -V >/dev/null 2>&1") != 0) return "the ip tool (iproute2) is missing";
  return {};
}

NamespacePair::NamespacePair() {
  original_ = openOwnNamespace();
  try {
    // Each unshare also moves the thread, so after these two calls it stands in `there_`.
    here_ = unshareNamespace();
    there_ = unshareNamespace();
    ip(there_, "link set lo up");
    ip(here_, "link set lo up");
    // The peer's end goes "there" through this process's descriptor of it.
    ip(here_, std::string("link add ") + kHereLink + " type veth peer name " + kThereLink +
                  " netns /proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(there_));
    ip(here_, std::string("addr add ") + kHereAddress + "/24 dev " + kHereLink);
    ip(here_, std::string("link set ") + kHereLink + " up");
    ip(there_, std::string("addr add ") + kThereAddress + "/24 dev " + kThereLink);
    ip(there_, std::string("link set ") + kThereLink + " up");
    enterHere();
  } catch (...) {
    ::setns(original_, CLONE_NEWNET);
    // The destructor does not run when a constructor throws, so the descriptors are closed here;
    // -1 marks one not yet opened.
    for (int fd : {original_, here_, there_}) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }
}

NamespacePair::~NamespacePair() {
  ::setns(original_, CLONE_NEWNET);
  for (int fd : {original_, here_, there_}) ::close(fd);
}

void NamespacePair::enterHere() {
  enter(here_);
}

void NamespacePair::enterThere() {
  enter(there_);
}

void NamespacePair::cutThere() {
  ip(there_, std::string("link set ") + kThereLink + " down");
}

void NamespacePair::enter(int fd) {
  if (::setns(fd, CLONE_NEWNET) != 0) fail("setns");
}

void NamespacePair::ip(int fd, const std::string& arguments) {
  // Remembers the caller's side, which may be either one, so cutThere() does not move the thread.
  const int back = openOwnNamespace();
  enter(fd);
  // The child of system() starts in the namespace of this thread.
  const int status = std::system(("ip " + arguments + " >/dev/null").c_str());
  const int err = errno;
  ::setns(back, CLONE_NEWNET);
  ::close(back);
  // A status of -1 means no child was started; a shell that cannot find `ip` exits with 127 and
  // also throws.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errno = err;
    throw std::runtime_error("network namespaces: ip " + arguments + " failed");
  }
}

}  // namespace e2e
