#include "kevarun/driver/zen_c.h"

#include <algorithm>
#include <utility>

#include "kevarun/basic/vb_error.h"
#include "kevarun/driver/wire_framing.h"

namespace kevarun::driver {

namespace loop = platform::loop;

namespace {

enum class EventKind { kFrame, kRejected, kError };

}  // namespace

struct ZenC::Core : std::enable_shared_from_this<ZenC::Core> {
  Core(ZenC& owner, loop::EventLoop& loop, TransportFactory factory, KeepAliveTiming timing)
      : owner(&owner),
        loop(loop),
        factory(std::move(factory)),
        keepAlive(timing),
        keepAliveTimer(loop),
        pingSlackMs(timing.pingAfterMs / 4) {}

  /// The control; null once it is being destroyed.
  ZenC* owner;
  loop::EventLoop& loop;
  TransportFactory factory;

  int channelNumber = 0;
  std::string channelParameters;

  /// Set while the channel is open.
  std::unique_ptr<Transport> transport;
  ChannelKind kind = ChannelKind::kSerial;
  /// The channel number the open channel was opened with.
  int openNumber = 0;
  /// Bumped at every open and close: posted frames of another generation are
  /// dropped.
  std::uint64_t generation = 0;

  WireDecoder decoder;
  KeepAlive keepAlive;
  loop::Timer keepAliveTimer;
  /// How early a ping may go: a quarter of the ping period.
  std::int64_t pingSlackMs;
  std::uint64_t pingCount = 0;

  void open();
  void close();
  bool send(const std::string& frame);

  void onBytes(std::string_view bytes);
  void onLost(int detail);
  void onKeepAliveTick();
  void scheduleKeepAlive();
  void post(EventKind kind, std::string frame = {});
  void dispatch(EventKind kind, const std::string& frame);
};

void ZenC::Core::open() {
  const ChannelConfig config = parseChannel(channelNumber, channelParameters);
  close();
  std::unique_ptr<Transport> made = factory(config);
  if (!made) throw VbError(kErrDeviceUnavailable);
  TransportHandlers handlers;
  // The transport dies with the channel, before this core.
  handlers.onBytes = [this](std::string_view bytes) { onBytes(bytes); };
  handlers.onLost = [this](int detail) { onLost(detail); };
  handlers.onSendFailed = [this] { post(EventKind::kRejected); };
  made->open(std::move(handlers));
  transport = std::move(made);
  kind = config.kind;
  openNumber = config.number;
  ++generation;
}

void ZenC::Core::close() {
  if (!transport) return;
  transport->close();
  transport.reset();
  ++generation;
  decoder.reset();
  keepAlive.reset();
  keepAliveTimer.setEnabled(false);
}

bool ZenC::Core::send(const std::string& frame) {
  bool sent = false;
  if (transport && frame.size() <= wire::kMaxBody) sent = transport->send(encodeWireFrame(frame));
  if (!sent) post(EventKind::kRejected);
  return sent;
}

void ZenC::Core::onBytes(std::string_view bytes) {
  const std::uint64_t badBefore = decoder.stats().badMessages;
  std::vector<WireMessage> messages = decoder.feed(bytes);
  if (decoder.stats().badMessages != badBefore) post(EventKind::kError);
  if (messages.empty()) return;
  keepAlive.heard(loop.clock().nowMs());
  const bool watching = keepAliveTimer.enabled();
  for (WireMessage& message : messages) {
    switch (message.kind) {
      case WireKind::kFrame:
        post(EventKind::kFrame, std::move(message.body));
        break;
      case WireKind::kPing:
        // The decoder keeps tokens within the framing's limit.
        if (transport) transport->send(encodeWire(WireKind::kPingAnswer, message.body));
        break;
      case WireKind::kPingAnswer:
        break;
    }
  }
  // A sign of life only moves the keep-alive's next step later: a timer
  // already running ticks early, finds nothing due and sets itself again.
  // Setting it on every message would cost each exchange a timer update.
  if (!watching) scheduleKeepAlive();
}

void ZenC::Core::onLost(int detail) {
  decoder.reset();
  keepAlive.reset();
  keepAliveTimer.setEnabled(false);
  post(EventKind::kFrame, lostLinkFrame(detail));
}

void ZenC::Core::onKeepAliveTick() {
  keepAliveTimer.setEnabled(false);
  if (!transport) return;
  switch (keepAlive.poll(loop.clock().nowMs(), pingSlackMs)) {
    case KeepAlive::Action::kNone:
      break;
    case KeepAlive::Action::kPing:
      transport->send(encodeWire(WireKind::kPing, std::to_string(++pingCount)));
      break;
    case KeepAlive::Action::kDead:
      transport->dropLink();
      decoder.reset();
      post(EventKind::kFrame, lostLinkFrame(kind == ChannelKind::kLan ? detail514::kLanAborted
                                                                      : detail514::kPeerSilent));
      break;
  }
  scheduleKeepAlive();
}

void ZenC::Core::scheduleKeepAlive() {
  const std::optional<std::int64_t> due = keepAlive.nextDueMs();
  keepAliveTimer.setEnabled(false);
  if (!due) return;
  const std::int64_t wait = std::max<std::int64_t>(1, *due - loop.clock().nowMs());
  keepAliveTimer.setInterval(static_cast<int>(std::min<std::int64_t>(wait, 1'000'000'000)));
  // A ping goes with whatever wakes the program within its slack (the folder
  // poll's tick) rather than wake it by itself; the verdict on a silent
  // register comes on time.
  keepAliveTimer.setSlack(keepAlive.pingNext() ? static_cast<int>(pingSlackMs) : 0);
  keepAliveTimer.setEnabled(true);
}

void ZenC::Core::post(EventKind kind, std::string frame) {
  std::weak_ptr<Core> weak = weak_from_this();
  const std::uint64_t postedIn = generation;
  loop.post([weak, postedIn, kind, frame = std::move(frame)] {
    std::shared_ptr<Core> core = weak.lock();
    if (!core || !core->owner) return;
    // Frames belong to the channel they came on; the two notices do not.
    if (kind == EventKind::kFrame && core->generation != postedIn) return;
    core->dispatch(kind, frame);
  });
}

void ZenC::Core::dispatch(EventKind kind, const std::string& frame) {
  // Copies: a handler may reassign its own slot or destroy the control.
  switch (kind) {
    case EventKind::kFrame: {
      auto handler = owner->FRAMEMESSAGE;
      if (handler) handler(openNumber, frame);
      break;
    }
    case EventKind::kRejected: {
      auto handler = owner->CmdRejected;
      if (handler) handler();
      break;
    }
    case EventKind::kError: {
      auto handler = owner->CmdError;
      if (handler) handler();
      break;
    }
  }
}

ZenC::ZenC(loop::EventLoop& loop, TransportFactory factory, KeepAliveTiming keepAlive)
    : core_(std::make_shared<Core>(*this, loop, std::move(factory), keepAlive)) {
  core_->keepAliveTimer.setHandler([core = core_.get()] { core->onKeepAliveTick(); });
}

ZenC::~ZenC() {
  core_->owner = nullptr;
  core_->close();
}

int ZenC::ChannelNumber() const {
  return core_->channelNumber;
}

void ZenC::ChannelNumber(int number) {
  core_->channelNumber = number;
}

const std::string& ZenC::ChannelParameters() const {
  return core_->channelParameters;
}

void ZenC::ChannelParameters(std::string parameters) {
  core_->channelParameters = std::move(parameters);
}

bool ZenC::ChannelOpen() const {
  return core_->transport != nullptr;
}

void ZenC::ChannelOpen(bool open) {
  if (open) {
    core_->open();
  } else {
    core_->close();
  }
}

std::string ZenC::linkFailure() const {
  return core_->transport ? core_->transport->whyDown() : std::string();
}

bool ZenC::SendFrame(const std::string& frame) {
  return core_->send(frame);
}

}  // namespace kevarun::driver
