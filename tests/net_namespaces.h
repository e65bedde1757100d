#pragma once
// Two network namespaces of their own, "here" and "there", joined by a
// virtual cable (a veth pair): for the tests that need a peer whose packets
// can be dropped, as when a cable is pulled or a machine switched off, which
// loopback cannot show (the kernel of this machine always answers).
//
// The calling thread moves between the two (setns): a socket or a process
// made while it is in one belongs to that one for good. Both namespaces are
// fresh (nothing of the host's network is touched), and go when the pair and
// the processes started in them have gone.
//
//   NamespacePair net;            // the thread is now "here", 10.231.0.1
//   ... start the server here ...
//   net.enterThere();             // 10.231.0.2
//   int fd = connect to 10.231.0.1
//   net.enterHere();
//   net.cutThere();               // its packets are dropped both ways
//
// Root only, with the `ip` tool (iproute2); unavailable() says why not, for
// GTEST_SKIP. Loop thread only: the thread that made the pair is the one
// that moves, and it is back in its own namespace once the pair has gone.

#include <string>

namespace e2e {

class NamespacePair {
 public:
  static constexpr const char* kHereAddress = "10.231.0.1";
  static constexpr const char* kThereAddress = "10.231.0.2";

  /// Why the pair cannot be made here ("needs root"); empty when it can.
  static std::string unavailable();

  /// Makes both namespaces and the cable and leaves the thread "here".
  /// Throws std::runtime_error with the failing step.
  NamespacePair();
  /// Takes the thread back to the namespace it was in.
  ~NamespacePair();
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  void enterHere();
  void enterThere();

  /// Pulls the cable at "there": what either side sends over it is dropped,
  /// and neither side is told.
  void cutThere();

 private:
  void enter(int fd);
  /// Runs an `ip` command in the namespace of `fd`; throws when it fails.
  void ip(int fd, const std::string& arguments);

  int original_ = -1;
  int here_ = -1;
  int there_ = -1;
};

}  // namespace e2e
