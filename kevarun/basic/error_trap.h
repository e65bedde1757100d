#pragma once
// The bridge's convention for run-time errors: every routine traps its own
// errors at its boundary, writes one error-tail line with its name and the
// error number to the trace file, and ends there; the caller is not told.
//
// Usage: the routine writes its body straight and lets VbError fly.
//
//   void LEGGIINIFILE(Settings& s, const TraceSink& trace) {
//     trapErrors(trace, ErrorTail::routine("LEGGIINIFILE"), [&] {
//       s.ComPort = cint(val(readKey("PORTA", "ComPort")));
//       ...
//     });
//   }
//
// Program end (platform::forms::ProgramEnd) is not a std::exception and is
// never caught here: it unwinds to main through every trap.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kevarun/basic/vb_error.h"

namespace kevarun {

/// Where an error-tail line goes: the trace writer's file-only, level-0 line
/// (SCRIVITRACE(False, True, text, 0)). Called on the thread that ran the body.
using TraceSink = std::function<void(const std::string&)>;

/// The shape of a routine's error-tail line: a fixed text, then the error
/// number as str() writes it (a blank before a non-negative number, so two
/// blanks stand between the name and the number).
class ErrorTail {
 public:
  /// " -----> Errore in routine NAME" + " " + str(n): "... LEGGIINIFILE  13".
  static ErrorTail routine(std::string_view name);
  /// " -----> Errore in NAME : " + str(n), for window event handlers:
  /// "... CHECKLANADD :  5".
  static ErrorTail handler(std::string_view name);
  /// " -----> Errore in routine NAME : " + str(n), for the routines that write
  /// a colon ("ESTRAIINFODBCONV", "ZenC1 FRAMEMESSAGE").
  static ErrorTail routineColon(std::string_view name);
  /// " -----> Errore in routine timer NAME : " + str(n), for timer handlers.
  static ErrorTail timer(std::string_view name);

  /// The text before the number.
  const std::string& prefix() const { return prefix_; }
  /// The whole line for an error number.
  std::string text(int number) const;

 private:
  explicit ErrorTail(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string prefix_;
};

/// The three common shapes as plain texts (see ErrorTail).
std::string errorTailRoutine(std::string_view name, int number);
std::string errorTailColon(std::string_view name, int number);
std::string errorTailTimer(std::string_view name, int number);

/// Runs `body`; a VbError or std::exception leaving it is handed to
/// `onError` as a VbError (standard exceptions converted by toVbError).
/// Returns true when the body completed. Anything else (program end) passes
/// through untouched, and so does an exception thrown by `onError`.
/// For the routines whose tail carries more than the number (the error's
/// description, an input echo).
template <class Body, class OnError>
bool trapErrorsWith(Body&& body, OnError&& onError) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const VbError& e) {
    onError(e);
  } catch (const std::exception& e) {
    onError(toVbError(e));
  }
  return false;
}

/// Runs `body`; on a run-time error writes `tail`'s line with the error number
/// to `trace` and returns false. Returns true when the body completed.
template <class Body>
bool trapErrors(const TraceSink& trace, const ErrorTail& tail, Body&& body) {
  return trapErrorsWith(std::forward<Body>(body),
                        [&](const VbError& e) { trace(tail.text(e.number())); });
}

/// One statement whose failure is skipped ("On Error Resume Next" around a
/// single step): runs `step`, drops a run-time error, returns whether the step
/// completed. Program end passes through.
template <class Step>
bool resumeNext(Step&& step) {
  return trapErrorsWith(std::forward<Step>(step), [](const VbError&) {});
}

}  // namespace kevarun
