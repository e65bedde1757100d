#include "platform/loop/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "platform/loop/call_handshake.h"
#include "platform/loop/event_loop_impl.h"

namespace platform::loop {
namespace {

short toPoll(unsigned events) {
  short result = 0;
  if (events & kReadable) result |= POLLIN;
  if (events & kWritable) result |= POLLOUT;
  return result;
}

unsigned fromPoll(short revents) {
  unsigned result = 0;
  if (revents & (POLLIN | POLLPRI)) result |= kReadable;
  if (revents & POLLOUT) result |= kWritable;
  if (revents & POLLHUP) result |= kHangup;
  if (revents & (POLLERR | POLLNVAL)) result |= kError;
  return result;
}

void requireLoopThread(const EventLoop& loop, const char* what) {
  if (!loop.onLoopThread()) throw std::logic_error(std::string(what) + " off the loop's thread");
}

}  // namespace

// ---- Impl -----------------------------------------------------------------

EventLoop::Impl::Impl(Clock& c) : clock(c), thread(std::this_thread::get_id()) {
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::Impl::~Impl() {
  for (auto& timer : timers) timer->loop = nullptr;
  // Calls nobody will run: destroying them releases workers blocked in
  // synchronize(). Destroyed outside the lock, as they may take other locks.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(postMutex);
    dropped.swap(posted);
  }
  dropped.clear();
  ::close(wakeFd);
}

void EventLoop::Impl::signalWake() {
  std::uint64_t one = 1;
  // A full eventfd counter (EAGAIN) still reads as readable: nothing is lost.
  while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool EventLoop::Impl::runOnePosted() {
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(postMutex);
    if (posted.empty()) return false;
    call = std::move(posted.front());
    posted.pop_front();
  }
  call();
  return true;
}

std::vector<EventLoop::Impl::Ready> EventLoop::Impl::pollFds(int timeoutMs, bool& woke) {
  // Kept from call to call: every exchange passes here.
  std::vector<pollfd>& fds = pollSet;
  std::vector<WatchId>& ids = pollIds;
  fds.clear();
  ids.clear();
  fds.push_back({wakeFd, POLLIN, 0});
  for (const auto& [id, watch] : watches) {
    if (toPoll(watch.events) == 0) continue;
    fds.push_back({watch.fd, toPoll(watch.events), 0});
    ids.push_back(id);
  }
  std::vector<Ready> ready;
  if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
    if (errno == EINTR) return ready;
    throw std::system_error(errno, std::generic_category(), "poll");
  }
  if (fds[0].revents & POLLIN) {
    std::uint64_t count = 0;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    // Cleared after the read and before the caller looks at the queue: a
    // post that saw the flag still set is already in the queue.
    wakeSignalled.store(false);
    woke = true;
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents != 0) ready.push_back({ids[i - 1], fromPoll(fds[i].revents)});
  }
  return ready;
}

bool EventLoop::Impl::dispatchFd(const Ready& ready) {
  auto found = watches.find(ready.id);
  if (found == watches.end()) return false;
  unsigned events = ready.events & (found->second.events | kHangup | kError);
  if (events == 0) return false;
  lastServed = ready.id;
  auto onReady = found->second.onReady;  // survives an unwatch from inside
  if (onReady && *onReady) (*onReady)(events);
  return true;
}

bool EventLoop::Impl::dispatchOneReady(const std::vector<Ready>& ready) {
  // Take the watches in turn, so that a busy fd cannot starve the others.
  const WatchId served = lastServed;
  for (const Ready& r : ready)
    if (r.id > served && dispatchFd(r)) return true;
  for (const Ready& r : ready)
    if (r.id <= served && dispatchFd(r)) return true;
  return false;
}

std::shared_ptr<Timer::State> EventLoop::Impl::dueTimer(std::int64_t now) const {
  std::shared_ptr<Timer::State> best;
  for (const auto& timer : timers) {
    if (!timer->armed() || timer->running || timer->due > now) continue;
    if (!best || timer->due < best->due || (timer->due == best->due && timer->order < best->order))
      best = timer;
  }
  return best;
}

std::shared_ptr<Timer::State> EventLoop::Impl::slackTimer(std::int64_t now) const {
  std::shared_ptr<Timer::State> best;
  for (const auto& timer : timers) {
    if (!timer->armed() || timer->running || !timer->inSlack(now)) continue;
    if (!best || timer->due < best->due || (timer->due == best->due && timer->order < best->order))
      best = timer;
  }
  return best;
}

std::optional<std::int64_t> EventLoop::Impl::nextDue() const {
  std::optional<std::int64_t> next;
  for (const auto& timer : timers) {
    // A running timer cannot tick: it gives a wait nothing to wait for.
    if (!timer->armed() || timer->running) continue;
    if (!next || timer->due < *next) next = timer->due;
  }
  return next;
}

void EventLoop::Impl::fire(const std::shared_ptr<Timer::State>& timer) {
  std::shared_ptr<Timer::State> keep = timer;  // the handler may destroy its Timer
  keep->due = clock.nowMs() + keep->interval;
  std::shared_ptr<std::function<void()>> onTick = keep->onTick;
  if (!onTick || !*onTick) return;
  struct Running {
    Timer::State& state;
    Clock& clock;
    ~Running() {
      state.running = false;
      if (!state.armed()) return;
      // Ticks that fell due while the handler ran are skipped; the next one
      // keeps the timer's cadence.
      std::int64_t now = clock.nowMs();
      if (state.due <= now) state.due += ((now - state.due) / state.interval + 1) * state.interval;
    }
  } running{*keep, clock};
  keep->running = true;
  (*onTick)();
}

bool EventLoop::Impl::step(bool block, bool* wokeOut) {
  for (;;) {
    if (runOnePosted()) return true;
    bool woke = false;
    std::vector<Ready> ready;
    std::int64_t now = clock.nowMs();
    std::optional<std::int64_t> due;
    // A blocking step on the real clock needs no look before it blocks: one
    // poll whose time-out is the next timer returns at once when an fd is
    // ready or a timer is due. That saves a system call per event.
    if (!block || clock.isVirtual()) {
      ready = pollFds(0, woke);
      if (runOnePosted()) return true;
      if (dispatchOneReady(ready)) return true;
      now = clock.nowMs();
      if (auto timer = dueTimer(now)) {
        fire(timer);
        return true;
      }
      if (!block) {
        if (wokeOut) *wokeOut = woke;
        return false;
      }
      if (woke) return false;
      // What was kept for the loop's sleep is done now; it may have posted.
      if (runBeforeWaiting()) continue;
      // Awake anyway: a timer with slack ticks now rather than wake it later.
      if (auto timer = slackTimer(now)) {
        fire(timer);
        return true;
      }
      due = nextDue();
      if (clock.isVirtual() && outsideWork.load() == 0) {
        // Outside work posts its last call before it ends: when it ended
        // after the looks above, that call is queued now and comes before
        // any jump of the clock (or the verdict that the wait is idle).
        if (runOnePosted()) return true;
        if (!due) throw std::logic_error("wait on a virtual clock with no timer could never end");
        clock.advance(*due - now);
        continue;
      }
    } else {
      if (runBeforeWaiting()) continue;
      if (auto timer = slackTimer(now)) {
        fire(timer);
        return true;
      }
      due = nextDue();
    }
    int timeout = -1;
    if (due && !clock.isVirtual())
      timeout = static_cast<int>(std::clamp<std::int64_t>(*due - now, 0, INT_MAX));
    ready = pollFds(timeout, woke);
    if (runOnePosted()) return true;
    if (dispatchOneReady(ready)) return true;
    if (auto timer = dueTimer(clock.nowMs())) {
      fire(timer);
      return true;
    }
    if (woke) return false;
    // Interrupted, or back a hair early for the timer: go round.
  }
}

void EventLoop::Impl::runDue() {
  bool woke = false;
  std::vector<Ready> ready = pollFds(0, woke);
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(postMutex);
    count = posted.size();
  }
  for (std::size_t i = 0; i < count && runOnePosted(); ++i) {
  }
  for (const Ready& r : ready) dispatchFd(r);

  std::int64_t now = clock.nowMs();
  std::vector<std::shared_ptr<Timer::State>> due;
  for (const auto& timer : timers)
    if (timer->armed() && !timer->running && timer->due <= now) due.push_back(timer);
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a->due != b->due ? a->due < b->due : a->order < b->order;
  });
  for (const auto& timer : due) {
    // An earlier handler may have switched this one off or restarted it.
    if (timer->armed() && !timer->running && timer->due <= now) fire(timer);
  }
}

bool EventLoop::Impl::runBeforeWaiting() {
  if (beforeWaiting.empty()) return false;
  std::vector<std::function<void()>> calls = std::move(beforeWaiting);
  beforeWaiting.clear();
  for (auto& call : calls) call();
  return true;
}

void EventLoop::Impl::removeTimer(const Timer::State* timer) {
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [timer](const auto& t) { return t.get() == timer; }),
               timers.end());
}

// ---- EventLoop --------------------------------------------------------------

EventLoop::EventLoop(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

EventLoop::~EventLoop() = default;

Clock& EventLoop::clock() {
  return impl_->clock;
}

bool EventLoop::onLoopThread() const {
  return std::this_thread::get_id() == impl_->thread;
}

int EventLoop::waitDepth() const {
  return impl_->depth.load();
}

void EventLoop::doEvents() {
  requireLoopThread(*this, "doEvents");
  impl_->runDue();
}

bool EventLoop::handleOne() {
  requireLoopThread(*this, "handleOne");
  return impl_->step(true);
}

bool EventLoop::pumpOne() {
  requireLoopThread(*this, "pumpOne");
  Impl& impl = *impl_;
  bool woke = false;
  if (impl.step(false, &woke)) return true;
  // The look above drained a wake-up: it ends this turn as it would have
  // ended a blocking one, or the wait below would sleep through it.
  if (woke) return false;
  bool watching = !impl.clock.isVirtual() &&
                  std::any_of(impl.watches.begin(), impl.watches.end(),
                              [](const auto& w) { return toPoll(w.second.events) != 0; });
  if (!impl.nextDue() && impl.outsideWork.load() == 0 && !watching) return false;
  return impl.step(true);
}

void EventLoop::waitUntil(const std::function<bool()>& done) {
  requireLoopThread(*this, "waitUntil");
  Impl& impl = *impl_;
  impl.deferred.emplace_back();
  ++impl.depth;
  struct Level {
    EventLoop& loop;
    ~Level() {
      Impl& impl = *loop.impl_;
      --impl.depth;
      std::vector<std::function<void()>> calls = std::move(impl.deferred.back());
      impl.deferred.pop_back();
      for (auto& call : calls) loop.post(std::move(call));
    }
  } level{*this};
  while (!done()) impl.step(true);
}

void EventLoop::sleep(int ms) {
  if (ms <= 0) {
    std::this_thread::yield();
    return;
  }
  if (impl_->clock.isVirtual()) {
    impl_->clock.advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void EventLoop::post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(impl_->postMutex);
    impl_->posted.push_back(std::move(call));
  }
  // The loop's own thread is not blocked, and it looks at the queue before it
  // blocks again: waking it would only cost a write, a read and a poll.
  if (onLoopThread()) return;
  if (!impl_->wakeSignalled.exchange(true)) impl_->signalWake();
}

void EventLoop::wake() {
  impl_->wakeSignalled.store(true);
  impl_->signalWake();
}

void EventLoop::beginOutsideWork() {
  ++impl_->outsideWork;
}

void EventLoop::endOutsideWork() {
  --impl_->outsideWork;
  wake();
}

void EventLoop::deferUntilWaitEnds(std::function<void()> call) {
  requireLoopThread(*this, "deferUntilWaitEnds");
  if (impl_->deferred.empty()) {
    post(std::move(call));
    return;
  }
  impl_->deferred.back().push_back(std::move(call));
}

void EventLoop::synchronize(const std::function<void()>& call) {
  if (onLoopThread()) throw std::logic_error("synchronize on the loop's own thread");
  CallHandshake handshake;
  post(handshake.posted(call));
  if (handshake.wait() != CallHandshake::Outcome::kRan) {
    throw std::runtime_error("event loop ended before a synchronized call ran");
  }
}

void EventLoop::beforeWaiting(std::function<void()> call) {
  requireLoopThread(*this, "beforeWaiting");
  impl_->beforeWaiting.push_back(std::move(call));
}

WatchId EventLoop::watchFd(int fd, unsigned events, std::function<void(unsigned)> onReady) {
  requireLoopThread(*this, "watchFd");
  WatchId id = impl_->nextWatchId++;
  impl_->watches[id] = {fd, events,
                        std::make_shared<std::function<void(unsigned)>>(std::move(onReady))};
  return id;
}

void EventLoop::changeWatch(WatchId id, unsigned events) {
  auto found = impl_->watches.find(id);
  if (found != impl_->watches.end()) found->second.events = events;
}

void EventLoop::unwatchFd(WatchId id) {
  impl_->watches.erase(id);
}

}  // namespace platform::loop
