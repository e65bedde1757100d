/*
 * Puts a simulated register on an event loop. A delivered frame or a control line is applied at
 * once, while the frames, events and link drops that result are queued through Core::later(),
 * which posts them or arms a one-shot timer. What those callbacks need sits in one shared Core.
 * Its generation number ties queued work to the link it was meant for, so raising the number
 * disowns it without hunting through the queue.
 */
#include "tools/ecrsim/endpoint.h"

#include <charconv>
#include <list>

namespace ecrsim {

using platform::loop::EventLoop;
using platform::loop::Timer;

/// Shared with posted calls and timers through weak references, so a call
/// that runs after the endpoint is gone does nothing.
struct Endpoint::Core : std::enable_shared_from_this<Endpoint::Core> {
  Core(Register& reg, EventLoop& loop) : reg(reg), loop(loop) {}

  Register& reg;
  EventLoop& loop;
  std::function<void(const std::string&)> onFrame;
  const void* frameOwner = nullptr;
  std::function<void()> onDrop;
  bool plugged = true;
  /// Bumped when the link goes down; frames scheduled before are dropped.
  std::uint64_t generation = 0;
  /// One-shot timers of late replies and "after" lines; each removes itself.
  std::list<std::unique_ptr<Timer>> timers;
  std::vector<std::string> controlErrors;
  std::function<void(const ControlOutcome&)> onControlReport;

  void emit(const std::string& frame) {
    if (onFrame) onFrame(frame);
  }

  /// Runs `call` on the loop after `ms` (0: posted), unless the link went
  /// down meanwhile and `linkBound` says it belongs to the old link.
  void later(int ms, bool linkBound, std::function<void(Core&)> call) {
    std::weak_ptr<Core> weak = weak_from_this();
    const std::uint64_t gen = generation;
    auto run = [weak, gen, linkBound, call = std::move(call)] {
      std::shared_ptr<Core> core = weak.lock();
      if (!core || (linkBound && core->generation != gen)) return;
      call(*core);
    };
    // Even with no delay the call goes through the loop, so nothing is handed out inside the
    // caller.
    if (ms <= 0) {
      loop.post(run);
      return;
    }
    // The timer joins the list before it gets its handler, because the handler captures the
    // iterator by which it removes itself. List iterators stay valid while other timers come and
    // go.
    timers.push_back(std::make_unique<Timer>(loop, nullptr, ms, false));
    auto it = std::prev(timers.end());
    (*it)->setHandler([weak, it, run] {
      std::shared_ptr<Core> core = weak.lock();
      if (!core) return;
      // Ownership moves to a local first: erasing the entry would otherwise destroy the timer
      // together with the handler that is running and its captures.
      std::unique_ptr<Timer> self = std::move(*it);
      core->timers.erase(it);
      self->setEnabled(false);
      run();
    });
    (*it)->setEnabled(true);
  }

  void flush() {
    for (std::string& frame : reg.pullUnsolicited()) {
      later(0, true, [frame = std::move(frame)](Core& c) { c.emit(frame); });
    }
    if (reg.takeDropRequest()) scheduleDrop();
  }

  // The drop is link-bound itself: if two are queued on one link, the first raises the generation
  // and the second is discarded. The number goes up before onDrop, so whatever that handler queues
  // belongs to the new link.
  void scheduleDrop() {
    later(0, true, [](Core& c) {
      ++c.generation;
      if (c.onDrop) c.onDrop();
    });
  }
};

Endpoint::Endpoint(Register& reg, EventLoop& loop)
    : reg_(reg), core_(std::make_shared<Core>(reg, loop)) {}

Endpoint::~Endpoint() = default;

void Endpoint::setOnFrame(std::function<void(const std::string&)> handler, const void* owner) {
  core_->onFrame = std::move(handler);
  core_->frameOwner = owner;
}

void Endpoint::releaseOnFrame(const void* owner) {
  // A newer owner may have replaced the handler; a late release by the old one must not remove it.
  if (core_->frameOwner != owner) return;
  core_->onFrame = nullptr;
  core_->frameOwner = nullptr;
}

const void* Endpoint::frameOwner() const {
  return core_->frameOwner;
}

void Endpoint::setOnDrop(std::function<void()> handler) {
  core_->onDrop = std::move(handler);
}

void Endpoint::deliver(const std::string& frame) {
  Response response = reg_.respond(frame);
  for (Outgoing& o : response.frames) {
    core_->later(o.delayMs, true, [frame = std::move(o.frame)](Core& c) { c.emit(frame); });
  }
  if (response.dropLink) core_->scheduleDrop();
  core_->flush();
}

ControlOutcome Endpoint::control(std::string_view line) {
  std::size_t p = line.find_first_not_of(" \t");
  if (p != std::string_view::npos && line.substr(p, 6) == "after ") {
    std::string_view rest = line.substr(p + 6);
    // With only blanks left the search gives npos; the minimum turns that into removing what is
    // there, since remove_prefix() past the end is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    int ms = -1;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    // "after 10 fiscal 99" gives ms = 10 with ptr on the blank. "after soon drop" fails in
    // from_chars, and "after 10" has no command behind the number.
    if (ec != std::errc() || ms < 0 || ptr == rest.data() + rest.size() || *ptr != ' ') {
      return {false, "after MS COMMAND"};
    }
    // An owned copy, as the caller's view may be gone when the line comes due. The call is not
    // link-bound, so a drop in between does not cancel it.
    std::string later(ptr + 1, rest.data() + rest.size());
    core_->later(ms, false, [later](Core& c) {
      ControlOutcome o = applyControl(c.reg, later);
      if (!o.ok) {
        o.message = later + ": " + o.message;
        c.controlErrors.push_back(o.message);
      }
      if (c.onControlReport && (!o.ok || !o.message.empty())) c.onControlReport(o);
      c.flush();
    });
    return {};
  }
  ControlOutcome outcome = applyControl(reg_, line);
  core_->flush();
  return outcome;
}

void Endpoint::flush() {
  core_->flush();
}

// The timers stay armed; each late reply finds the changed generation when due and returns.
// Pending "after" lines still run.
void Endpoint::forgetPending() {
  ++core_->generation;
}

void Endpoint::setPlugged(bool plugged) {
  if (plugged == core_->plugged) return;
  core_->plugged = plugged;
  if (!plugged) core_->scheduleDrop();
}

bool Endpoint::plugged() const {
  return core_->plugged;
}

const std::vector<std::string>& Endpoint::controlErrors() const {
  return core_->controlErrors;
}

void Endpoint::setOnControlReport(std::function<void(const ControlOutcome&)> handler) {
  core_->onControlReport = std::move(handler);
}

}  // namespace ecrsim
