#pragma once
// The send-and-wait exchange: every command the bridge sends to the register
// goes through INVIAEATTENDI, which marks its code as pending, hands the frame
// to the driver control and keeps the program running (frames, timers, socket
// events, clicks) until the frame handler reports the matching reply or the
// reply timer `RichiestaNome` switches itself off. The caller then reads the
// reply from `CampiRisposta`.
//
// One exchange at a time. A handler that would start an exchange of its own
// while one waits (a timer, a client command, an operator button) must not
// run inside that wait: it would take over the one pending code, flag and
// reply. Such handlers go through runWhenIdle() / whenIdle(), which run them
// at once when no exchange waits and otherwise once the wait has ended:
//
//   Main.LanciaGetStatusGest.onTimer =
//       exchange.whenIdle(Main.LanciaGetStatusGest, [&] { LanciaGetStatusGest_Timer(); });
//
// The one exchange allowed inside another's wait is the disconnect after a
// lost link (the frame handler calls abandonWaits() first): the outer
// exchange then ends as failed, whatever the inner one receives.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kevarun/link/link_state.h"

namespace kevarun {

/// The driver control's send method (ZenC::SendFrame): hands one frame to
/// the register; the reply comes later as a FRAMEMESSAGE event. False: the
/// frame was refused and never went out (the channel is closed, its link
/// cannot be brought up), so no reply can come. It may raise, which goes to
/// the caller of the exchange.
using SendFrameFn = std::function<bool(const std::string& frame)>;

/// How the " S:" line of an exchange is traced: not at all, or " S:", the
/// frame and a suffix with the caller's (Visualizza, SuFile).
struct SendLine {
  bool traced = false;
  bool Visualizza = false;
  bool SuFile = false;
  std::string suffix{};

  static SendLine none() { return {}; }
  static SendLine with(bool Visualizza, bool SuFile, std::string suffix = {}) {
    return {true, Visualizza, SuFile, std::move(suffix)};
  }
};

/// The reply time-outs that many exchanges wait with (`RichiestaNome`'s
/// interval): the usual one, the set-up's short one and the long one of
/// documents and reports.
inline constexpr int kReplyTimeoutMs = 10000;
inline constexpr int kShortReplyTimeoutMs = 5000;
inline constexpr int kLongReplyTimeoutMs = 50000;
/// A register that answers busy ("996") is asked once more after this
/// blocking pause; the status request waits less (kStatusBusyPauseMs).
inline constexpr int kBusyRetryPauseMs = 2000;

/// The timer whose switching off ends a wait without reply.
enum class WaitTimer {
  kRichiestaNome,  // the reply timer (every command but 1087)
  kTimer1085,      // the 16-minute wait of the command 1087
};

/// The arguments of one exchange.
struct ExchangeRequest {
  /// The complete frame.
  std::string Trama{};
  /// The pending code: field 1 of the awaited reply.
  std::string Codice{};
  /// When given, the new interval of `RichiestaNome`; otherwise the interval
  /// set last stays.
  std::optional<int> Timeout{};
  SendLine trace{};
  /// Paint the wait timer's lamp green before the send.
  bool greenLamp = true;
  WaitTimer timer = WaitTimer::kRichiestaNome;
};

/// The exchange of one running instance. Loop thread only. Binds the ticks of
/// `Main.RichiestaNome` and `Main.Timer1085`. The context and everything it
/// names must outlive the exchange.
class Exchange {
 public:
  Exchange(LinkContext& context, SendFrameFn sendFrame);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  /// `INVIAEATTENDI`: sends `r.Trama` and waits for the reply to `r.Codice`.
  /// Returns True when the reply came (`CampiRisposta` holds it), False when
  /// the wait timer switched itself off first, the wait was abandoned, or the
  /// driver refused the frame (then at once, without waiting: no reply can
  /// come to a frame that never went out; the driver's CmdRejected event
  /// follows). After False the pending code is empty. Either way the extended wait is
  /// disarmed and, for a `Timer1085` wait, its count is back to 15.
  /// An error raised by the driver goes to the caller; the wait timer is left
  /// on and stops at its next tick. A negative `Timeout` raises FormsError 380
  /// before anything is sent.
  bool INVIAEATTENDI(const ExchangeRequest& r);

  /// The driver refused the frame of the exchange that ended last.
  bool refused() const { return refused_; }

  /// The frame handler has taken the reply (or a report line): sets
  /// `FlagStatusOperazione`, paints lamp 1 red and switches `RichiestaNome`
  /// off.
  void endWait();

  /// The link is lost: every exchange waiting now ends as failed once control
  /// returns to its wait.
  void abandonWaits();

  /// The driver could not deliver a frame it had taken (a LAN connection
  /// refused while the frame waited for it; its CmdRejected event): no reply
  /// can come, so every exchange waiting now ends as refused (refused()), as
  /// if the driver had refused its frame at once. Nothing when none waits.
  void frameRejected();

  /// `Main.RichiestaNome_Timer`: one interval ends the wait, or the fifth
  /// tick in the extended wait. Errors are traced " -----> Errore in routine
  /// timer RICHIESTANOME : " and the number.
  void RichiestaNome_Timer();
  /// `Main.Timer1085_Timer`: counts `ContatoreTimer1085` down and, once it
  /// has run out, ends the wait of the command 1087 with messages 182 and 183
  /// in the status lines. Errors are traced " -----> Errore in routine timer
  /// TIMER1085 : " and the number.
  void Timer1085_Timer();

  // ---- One exchange at a time ----

  /// True while an exchange waits or a Hold is alive.
  bool busy() const { return !waits_.empty() || holds_ > 0; }
  /// How many exchanges wait, one inside the other (0, 1, or 2 during the
  /// disconnect after a lost link).
  int waitDepth() const { return static_cast<int>(waits_.size()); }

  /// Runs `call` now when not busy(); otherwise keeps it and runs it after the
  /// outermost wait (or the last Hold) has ended, from the loop, when the link
  /// is idle again (it waits once more if a new exchange has started by
  /// then). While a call of the same `owner` is kept, another one of it is
  /// dropped, as a timer's missed ticks are; a null owner keeps every call.
  void runWhenIdle(const void* owner, std::function<void()> call);
  /// `handler` wrapped in runWhenIdle, for an event slot.
  std::function<void()> whenIdle(const void* owner, std::function<void()> handler);
  /// For a timer's tick: kept as whenIdle(&timer, ...) does, and dropped when
  /// the timer has been switched off by the time the link is idle (a timer
  /// switched off does not tick).
  std::function<void()> whenIdle(platform::forms::TimerControl& timer,
                                 std::function<void()> handler);

  /// While one lives, every outermost exchange (none waiting when it
  /// started) calls `check` last, with whether its reply came, just before
  /// it returns; `check` may raise to stop the caller's whole sequence (the
  /// connection set-up stops so once the channel has been closed under it, or
  /// the program is to end). The newest check counts; the one before comes
  /// back when it ends. Must not outlive the exchange.
  class SequenceCheck {
   public:
    SequenceCheck(Exchange& exchange, std::function<void(bool answered)> check);
    ~SequenceCheck();
    SequenceCheck(const SequenceCheck&) = delete;
    SequenceCheck& operator=(const SequenceCheck&) = delete;

   private:
    Exchange& exchange_;
    std::function<void(bool)> previous_;
  };

  /// The program is ending: from now on no handler kept or given to
  /// runWhenIdle() or whenIdle() runs, so nothing starts new work; instead
  /// `last` is posted each time the link becomes idle (the last wait or Hold
  /// ends). Nothing is posted now: a caller that finds the link idle already
  /// runs its own end.
  void endWith(std::function<void()> last);
  bool ending() const { return static_cast<bool>(last_); }

  /// Keeps the link busy while it lives, for a sequence of exchanges that
  /// must not be interleaved with a deferred handler's (the connection
  /// set-up). Must not outlive the exchange.
  class Hold {
   public:
    explicit Hold(Exchange& exchange);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Exchange& exchange_;
  };

 private:
  struct Wait {
    bool abandoned = false;
  };
  struct Deferred {
    const void* owner;
    std::function<void()> call;
  };
  class WaitScope;

  platform::forms::TimerControl& timerOf(WaitTimer timer) const;
  static int lampOf(WaitTimer timer);
  void releaseIfIdle();

  LinkContext& c_;
  SendFrameFn sendFrame_;
  std::vector<Wait*> waits_;  // innermost last
  int holds_ = 0;
  std::vector<Deferred> deferred_;
  std::set<const void*> keptOwners_;  // owners with a call deferred or posted
  std::function<void(bool)> sequenceCheck_;
  std::function<void()> last_;
  bool refused_ = false;
  /// The text of the send line, its room kept from exchange to exchange.
  std::string sendLine_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kevarun
