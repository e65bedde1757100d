#pragma once
// The register on an event loop: frames from the bridge go in, replies come
// out after their scripted delays, events the register sends on its own go
// out as they arise, and a drop closes the link. Below it any transport: the
// ecrsim program's TCP and pseudo-terminal sessions, or a test's own fake
// channel.
//
// Loop thread only; the register and the loop must outlive the endpoint.
// Frames are never handed out from inside a call of this class: each goes
// through the loop (a posted call, or a timer for a late one), so a reply
// always comes after the send that caused it has returned.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/loop/event_loop.h"
#include "tools/ecrsim/control.h"
#include "tools/ecrsim/register.h"

namespace ecrsim {

class Endpoint {
 public:
  Endpoint(Register& reg, platform::loop::EventLoop& loop);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  /// Where the register's frames go (replies and events). Without a handler
  /// they are lost, as frames sent to an unplugged cable. `owner` names who
  /// set it, for releaseOnFrame().
  void setOnFrame(std::function<void(const std::string& frame)> handler,
                  const void* owner = nullptr);
  /// Removes the frame handler if `owner` set it last.
  void releaseOnFrame(const void* owner);
  /// Who set the frame handler last.
  const void* frameOwner() const;
  /// The register drops the link: the transport closes it.
  void setOnDrop(std::function<void()> handler);

  /// A frame from the bridge.
  void deliver(const std::string& frame);
  /// A control line (control.h). "after MS LINE" applies LINE MS
  /// milliseconds of the loop's clock later; its outcome then goes to the
  /// control report handler and, for a refusal, to controlErrors().
  ControlOutcome control(std::string_view line);
  /// Sends the events the register has queued and carries out a drop it
  /// asked for. deliver() and control() do it themselves; call it after
  /// changing the register directly.
  void flush();
  /// The link went down (peer gone or dropped): late replies still waiting
  /// are forgotten.
  void forgetPending();

  /// The register's cable (a USB register's; for a LAN register, whether it
  /// is on the network): unplugged, the link drops and cannot be made again
  /// (a transport's send fails, or its connection is refused) until it is
  /// plugged in; the register keeps its state. Plugged in at the start.
  void setPlugged(bool plugged);
  bool plugged() const;

  Register& reg() { return reg_; }
  /// Refusals of "after" lines that came due, newest last.
  const std::vector<std::string>& controlErrors() const;
  /// Gets what an "after" line reported when it came due (a refusal, or the
  /// text of "show").
  void setOnControlReport(std::function<void(const ControlOutcome&)> handler);

 private:
  struct Core;
  Register& reg_;
  std::shared_ptr<Core> core_;
};

}  // namespace ecrsim
