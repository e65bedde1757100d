/*
 * Handles the ticks of three timers of the main window: the repeated connection attempts, the
 * delayed reconnect and the delayed status read. With an operator window, the connection timer
 * runs a series of at most three attempts behind a disabled window; without one, each tick makes a
 * single attempt and no series limit applies. The attempt counter and the reconnect flag are
 * shared with the connection set-up, which reports success by setting the counter back to 0.
 */
#include "kevarun/link/reconnect_timers.h"
#include "kevarun/driver/channel_config.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/number_text.h"

namespace kevarun {

namespace {

// Limits only the series run with an operator window.
constexpr int kMaxAttempts = 3;
/// The register needs a moment between its status reply and the display.
constexpr int kStatusPauseMs = 100;

}  // namespace

ReconnectTimers::ReconnectTimers(LinkContext& context, Exchange& exchange,
                                 ConnectionState& connection, StatusState& status,
                                 CommandsPort& commands, ConsoleOperationsPort& console,
                                 ConnectionSetupFn ATTIVACONNESSIONE)
    : c_(context),
      exchange_(exchange),
      r_(connection),
      status_(status),
      commands_(commands),
      console_(console),
      ATTIVACONNESSIONE_(std::move(ATTIVACONNESSIONE)) {
  // The handlers start exchanges, which must not begin while another one is waiting, so each is
  // wrapped by whenIdle.
  MainWindow& m = c_.Main;
  m.RetrayConnessione.onTimer =
      exchange_.whenIdle(m.RetrayConnessione, [this] { RetrayConnessione_Timer(); });
  m.Retry_USB.onTimer = exchange_.whenIdle(m.Retry_USB, [this] { Retry_USB_Timer(); });
  m.LanciaGetStatusGest.onTimer =
      exchange_.whenIdle(m.LanciaGetStatusGest, [this] { LanciaGetStatusGest_Timer(); });
}

// The handlers capture this object, so a tick after its destruction would call into freed memory.
ReconnectTimers::~ReconnectTimers() {
  c_.Main.RetrayConnessione.onTimer = nullptr;
  c_.Main.Retry_USB.onTimer = nullptr;
  c_.Main.LanciaGetStatusGest.onTimer = nullptr;
}

void ReconnectTimers::switchOff(platform::forms::TimerControl& timer, int lamp) {
  c_.console.timerLampChanged(lamp, false);
  timer.setEnabled(false);
}

void ReconnectTimers::RetrayConnessione_Timer() {
  if (!c_.console.operatorWindow()) {
    unattendedAttempt();
    return;
  }
  // Nothing deferred may run between the steps of an attempt.
  Exchange::Hold hold(exchange_);
  MainWindow& m = c_.Main;
  // A return inside the body leaves only the lambda and counts as completed; only an error leads
  // to the recovery below.
  const bool completed = trapErrorsWith(
      [&] {
        m.setEnabled(false);
        r_.FlagRiconnessione = true;
        // With the rule off there is nothing to retry: the timer stops and the window is given
        // back.
        if (!c_.settings.rule13Active()) {
          switchOff(m.RetrayConnessione, MainWindow::kLampRetrayConnessione);
          r_.FlagRiconnessione = false;
          m.setEnabled(true);
          return;
        }
        m.Picture5.setVisible(true);
        if (r_.reconnectAttempts < kMaxAttempts) {
          TraceFlags& flags = c_.trace.flags();
          // Saved on the first attempt only. The switch is turned off below, so saving again on
          // the second would store False and lose the operator's choice.
          if (r_.reconnectAttempts == 0) flags.FlagTraceListaSalvato = flags.FlagTraceLista;
          m.M1.setVisible(false);
          m.M2.setVisible(false);
          r_.reconnectAttempts += 1;
          m.Label8(0).setCaption(c_.messages.msg(177));
          m.Label8(1).setCaption(c_.messages.msg(178) + str(r_.reconnectAttempts) + ")");
          c_.trace.SCRIVITRACE(false, flags.FlagTraceFile,
                               c_.messages.msg(336) + str(r_.reconnectAttempts), 0);
          flags.FlagTraceLista = false;
          m.setEnabled(false);
          r_.FlagRiconnessione = true;
          ATTIVACONNESSIONE_();
          // The counter was raised to at least 1 before the set-up, so 0 here means the set-up
          // reset it.
          if (r_.reconnectAttempts == 0) {
            // The register answered: the set-up switched the timer off and
            // gave the window back.
            r_.FlagRiconnessione = false;
            return;
          }
          // After failures 1 and 2 the timer is armed again; after the third, 3 < 3 is false and
          // the series ends below.
          if (r_.reconnectAttempts < kMaxAttempts) {
            // The next attempt a whole period after this one failed: the
            // attempt itself may last longer than the period.
            m.RetrayConnessione.setEnabled(false);
            m.RetrayConnessione.setEnabled(true);
            return;
          }
        }
        endOfSeries();
      },
      [&](const VbError&) {});
  // The body disables the window first, so after an error it must be enabled here or the operator
  // stays locked out.
  if (!completed) {
    resumeNext([&] { m.setEnabled(true); });
    r_.FlagRiconnessione = false;
  }
}

// Makes one attempt with the timer already off. Each step is guarded separately, so a failing
// label or trace line cannot prevent the attempt itself.
void ReconnectTimers::unattendedAttempt() {
  MainWindow& m = c_.Main;
  resumeNext([&] { switchOff(m.RetrayConnessione, MainWindow::kLampRetrayConnessione); });
  if (c_.state.StatoECR.Collegamento || c_.state.exitRequested) return;
  // Stops counting at 32767 instead of overflowing, as attempts have no limit here.
  if (r_.reconnectAttempts < std::numeric_limits<std::int16_t>::max()) ++r_.reconnectAttempts;
  resumeNext([&] {
    m.Label8(0).setCaption(c_.messages.msg(177));
    m.Label8(1).setCaption(c_.messages.msg(178) + str(r_.reconnectAttempts) + ")");
    c_.trace.fileLine(c_.messages.msg(336) + str(r_.reconnectAttempts));
  });
  resumeNext([&] { console_.M2_Click(); });
}

// Puts back what the attempts changed. The counter returns to 0 so that the next series begins
// with attempt 1 and saves the list switch afresh.
void ReconnectTimers::endOfSeries() {
  MainWindow& m = c_.Main;
  switchOff(m.RetrayConnessione, MainWindow::kLampRetrayConnessione);
  m.Label8(0).setCaption(kStatusDashes);
  m.Label8(1).setCaption(kStatusDashes);
  TraceFlags& flags = c_.trace.flags();
  flags.FlagTraceLista = flags.FlagTraceListaSalvato;
  m.M1.setVisible(true);
  m.M2.setVisible(true);
  r_.reconnectAttempts = 0;
  m.Picture5.setVisible(false);
  m.setMousePointer(platform::forms::kDefaultPointer);
  m.setEnabled(true);
  r_.FlagRiconnessione = false;
}

void ReconnectTimers::Retry_USB_Timer() {
  MainWindow& m = c_.Main;
  resumeNext([&] { switchOff(m.Retry_USB, MainWindow::kLampRetryUsb); });
  // Declared outside the guarded steps because two of them use it; if the lookup fails, it stays
  // empty and the later steps still run.
  std::string text;
  resumeNext([&] {
    text = c_.settings.ComPort == driver::kLanChannel ? c_.messages.msg(179) : c_.messages.msg(180);
    c_.trace.fileLine(text);
    m.Label8(0).setCaption(text);
  });
  resumeNext([&] {
    m.List1.addItem("  ");
    m.List1.addItem("  ");
    m.List1.addItem(text);
    m.List1.addItem("  ");
  });
  // The frame handler forced the reconnect rule on before starting this
  // timer: a failing set-up here starts the reconnect retries.
  resumeNext([&] { console_.M2_Click(); });
  // Written once the connection attempt has returned, whether it succeeded or raised.
  resumeNext([&] { c_.trace.fileLine(c_.messages.msg(337)); });
}

// Runs once per start of the timer. An error in any step skips the remaining ones and is traced to
// the file.
void ReconnectTimers::LanciaGetStatusGest_Timer() {
  trapErrors(c_.trace.fileOnlySink(), ErrorTail::handler("LANCIAGETSTATUSGEST_TIMER"), [&] {
    MainWindow& m = c_.Main;
    switchOff(m.LanciaGetStatusGest, MainWindow::kLampLanciaGetStatusGest);
    commands_.INVIO1033();
    c_.loop.sleep(kStatusPauseMs);
    commands_.VISUALIZZAZIONE1033("1");
    // Comes after the display step, so that the blue dashes are the last thing written to both
    // labels.
    if (status_.StatoFiscaleNumerico == kFiscalMonitor) {
      for (int i = 0; i <= 1; ++i) {
        m.Label8(i).setForeColor(palette::kBlue);
        m.Label8(i).setCaption(kStatusDashes);
      }
    }
  });
}

}  // namespace kevarun
