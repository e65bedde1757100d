#include "kevarun/link/exchange.h"

#include <functional>
#include <utility>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// Keeps a wait on the stack of waits for as long as it runs, also when a
/// handler's exception leaves it.
class Exchange::WaitScope {
 public:
  WaitScope(Exchange& exchange, Wait& wait) : exchange_(exchange) {
    exchange_.waits_.push_back(&wait);
  }
  ~WaitScope() {
    exchange_.waits_.pop_back();
    exchange_.releaseIfIdle();
  }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  Exchange& exchange_;
};

Exchange::Exchange(LinkContext& context, SendFrameFn sendFrame)
    : c_(context), sendFrame_(std::move(sendFrame)) {
  c_.Main.RichiestaNome.onTimer = [this] { RichiestaNome_Timer(); };
  c_.Main.Timer1085.onTimer = [this] { Timer1085_Timer(); };
}

Exchange::~Exchange() {
  *alive_ = false;
  c_.Main.RichiestaNome.onTimer = nullptr;
  c_.Main.Timer1085.onTimer = nullptr;
}

platform::forms::TimerControl& Exchange::timerOf(WaitTimer timer) const {
  return timer == WaitTimer::kTimer1085 ? c_.Main.Timer1085 : c_.Main.RichiestaNome;
}

int Exchange::lampOf(WaitTimer timer) {
  return timer == WaitTimer::kTimer1085 ? MainWindow::kLampTimer1085
                                        : MainWindow::kLampRichiestaNome;
}

bool Exchange::INVIAEATTENDI(const ExchangeRequest& r) {
  LinkState& s = c_.state;
  platform::forms::TimerControl& timer = timerOf(r.timer);

  if (r.Timeout) c_.Main.RichiestaNome.setInterval(*r.Timeout);
  // An exchange started inside another's wait takes over the one pending
  // code, flag and reply: the outer one can no longer get its own.
  for (Wait* outer : waits_) outer->abandoned = true;
  s.CodiceComandoInAttesa = r.Codice;
  s.FlagStatusOperazione = false;
  if (r.greenLamp) c_.console.timerLampChanged(lampOf(r.timer), true);
  timer.setEnabled(true);

  const bool outermost = waits_.empty();
  Wait wait;
  {
    WaitScope scope(*this, wait);
    // The send line is in the file before the frame leaves (with the reply
    // line of the exchange before, held back for it: one write).
    if (r.trace.traced) {
      sendLine_.assign(" S:");
      sendLine_ += r.Trama;
      sendLine_ += r.trace.suffix;
      c_.trace.SCRIVITRACE(r.trace.Visualizza, r.trace.SuFile, sendLine_, 0);
    }
    // A refused frame never went out: nothing is worth waiting for.
    refused_ = !sendFrame_(r.Trama);
    if (refused_) wait.abandoned = true;
    // Inside: frames from the register (the frame handler ends the wait),
    // the reply timer's ticks, socket events and every handler that does not
    // start an exchange. Those that would start one are kept by
    // runWhenIdle() until this wait is over; the disconnect after a lost link
    // runs here and abandons this wait.
    struct Ends {
      const Wait& wait;
      const LinkState& state;
      const platform::forms::TimerControl& timer;
      bool operator()() const {
        return wait.abandoned || state.FlagStatusOperazione || !timer.enabled();
      }
    } const ends{wait, s, timer};
    // By reference: a predicate this small is not copied to the heap.
    c_.loop.waitUntil(std::cref(ends));
  }

  c_.console.timerLampChanged(lampOf(r.timer), false);
  timer.setEnabled(false);
  s.FlagAttesaEstesa = false;
  s.ContatoreAttesaEstesa = 0;
  if (r.timer == WaitTimer::kTimer1085) s.ContatoreTimer1085 = 15;
  if (wait.abandoned) s.FlagStatusOperazione = false;
  // Without its reply the exchange is over all the same: a reply that comes
  // later must not pass for the reply of the next command.
  if (!s.FlagStatusOperazione) s.CodiceComandoInAttesa.clear();
  if (outermost && sequenceCheck_) {
    const std::function<void(bool)> check = sequenceCheck_;
    check(s.FlagStatusOperazione);
  }
  return s.FlagStatusOperazione;
}

void Exchange::endWait() {
  c_.state.FlagStatusOperazione = true;
  c_.console.timerLampChanged(MainWindow::kLampRichiestaNome, false);
  c_.Main.RichiestaNome.setEnabled(false);
}

void Exchange::abandonWaits() {
  for (Wait* wait : waits_) wait->abandoned = true;
}

void Exchange::frameRejected() {
  if (waits_.empty()) return;
  refused_ = true;
  abandonWaits();
}

void Exchange::RichiestaNome_Timer() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::timer("RICHIESTANOME"), [&] {
    LinkState& s = c_.state;
    if (s.FlagAttesaEstesa) {
      s.ContatoreAttesaEstesa += 1;
      if (s.ContatoreAttesaEstesa < 5) return;
    }
    c_.console.timerLampChanged(MainWindow::kLampRichiestaNome, false);
    c_.Main.RichiestaNome.setEnabled(false);
    if (s.FlagAttesaEstesa) {
      s.FlagAttesaEstesa = false;
      s.ContatoreAttesaEstesa = 0;
    }
  });
}

void Exchange::Timer1085_Timer() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::timer("TIMER1085"), [&] {
    LinkState& s = c_.state;
    if (s.ContatoreTimer1085 >= 1) {
      s.ContatoreTimer1085 -= 1;
      c_.console.timerLampChanged(MainWindow::kLampTimer1085, true);
      return;
    }
    s.ContatoreTimer1085 = 15;
    c_.console.timerLampChanged(MainWindow::kLampTimer1085, false);
    c_.Main.Timer1085.setEnabled(false);
    MainWindow& m = c_.Main;
    m.Label8(0).setForeColor(palette::kBlue);
    m.Label8(1).setForeColor(palette::kBlue);
    m.Label8(0).setCaption(c_.messages.msg(182));
    m.Label8(1).setCaption(c_.messages.msg(183) + " da 15 min.. ");
    c_.trace.trace(c_.messages.msg(341) + "(15m)! ");
    c_.trace.trace(c_.messages.msg(183));
  });
}

void Exchange::runWhenIdle(const void* owner, std::function<void()> call) {
  if (ending()) return;
  if (!busy()) {
    call();
    return;
  }
  if (owner) {
    if (keptOwners_.count(owner)) return;
    keptOwners_.insert(owner);
  }
  deferred_.push_back({owner, std::move(call)});
}

std::function<void()> Exchange::whenIdle(const void* owner, std::function<void()> handler) {
  return [this, owner, handler = std::move(handler)] { runWhenIdle(owner, handler); };
}

std::function<void()> Exchange::whenIdle(platform::forms::TimerControl& timer,
                                         std::function<void()> handler) {
  return [this, &timer, handler = std::move(handler)] {
    if (ending()) return;
    if (!busy()) {
      handler();
      return;
    }
    runWhenIdle(&timer, [&timer, handler] {
      if (timer.enabled()) handler();
    });
  };
}

void Exchange::endWith(std::function<void()> last) {
  last_ = std::move(last);
  deferred_.clear();
  keptOwners_.clear();
}

void Exchange::releaseIfIdle() {
  if (busy()) return;
  if (ending()) {
    c_.loop.post([alive = alive_, last = last_] {
      if (*alive) last();
    });
    return;
  }
  if (deferred_.empty()) return;
  std::vector<Deferred> calls = std::move(deferred_);
  deferred_.clear();
  for (Deferred& d : calls) {
    // Posted rather than run here: the caller of the exchange that just
    // ended reads its reply first.
    c_.loop.post([this, alive = alive_, d = std::move(d)] {
      if (!*alive) return;
      if (d.owner) keptOwners_.erase(d.owner);
      runWhenIdle(d.owner, d.call);
    });
  }
}

Exchange::SequenceCheck::SequenceCheck(Exchange& exchange, std::function<void(bool)> check)
    : exchange_(exchange), previous_(std::move(exchange.sequenceCheck_)) {
  exchange_.sequenceCheck_ = std::move(check);
}

Exchange::SequenceCheck::~SequenceCheck() {
  exchange_.sequenceCheck_ = std::move(previous_);
}

Exchange::Hold::Hold(Exchange& exchange) : exchange_(exchange) {
  ++exchange_.holds_;
}

Exchange::Hold::~Hold() {
  --exchange_.holds_;
  exchange_.releaseIfIdle();
}

}  // namespace kevarun
