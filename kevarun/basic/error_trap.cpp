/*
 * Builds the error-tail lines of the trace. Each factory fixes the text before the number once,
 * and text() appends the number, so one ErrorTail can serve any error of its routine. The free
 * functions build a temporary ErrorTail for a single line.
 */
#include "kevarun/basic/error_trap.h"

#include "kevarun/basic/number_text.h"

namespace kevarun {

namespace {

std::string tailPrefix(std::string_view kind, std::string_view name,
                       std::string_view beforeNumber) {
  std::string s = " -----> Errore in ";
  s.append(kind).append(name).append(beforeNumber);
  return s;
}

}  // namespace

ErrorTail ErrorTail::routine(std::string_view name) {
  return ErrorTail(tailPrefix("routine ", name, " "));
}

ErrorTail ErrorTail::handler(std::string_view name) {
  // The empty kind leaves out the word "routine", so the name directly follows "Errore in ".
  return ErrorTail(tailPrefix("", name, " : "));
}

ErrorTail ErrorTail::routineColon(std::string_view name) {
  return ErrorTail(tailPrefix("routine ", name, " : "));
}

ErrorTail ErrorTail::timer(std::string_view name) {
  return ErrorTail(tailPrefix("routine timer ", name, " : "));
}

std::string ErrorTail::text(int number) const {
  // The int widens to double without loss, so str() writes every digit.
  return prefix_ + str(number);
}

std::string errorTailRoutine(std::string_view name, int number) {
  return ErrorTail::routine(name).text(number);
}

std::string errorTailColon(std::string_view name, int number) {
  return ErrorTail::handler(name).text(number);
}

std::string errorTailTimer(std::string_view name, int number) {
  return ErrorTail::timer(name).text(number);
}

}  // namespace kevarun
