// A plug-in that breaks the contract in the ways setup must survive; its
// parameter names the fault:
//   NORESULT    -1 (no result)
//   EMPTY       0, and the second call writes only the NUL
//   NEGATIVE    -7
//   HUGE        a length above the accepted limit
//   UNTERMINATED announces 5 and writes 5 letters and no NUL, then more
//                past the buffer's end would be its fault: it writes only 5
//   THROWFIRST  throws in the first call
//   THROWSECOND announces 9, throws in the second call
//   SILENT      sleeps 300 ms without calling back, then answers -1
//   CALLBACKS   calls back (-1,"Only text"), (50,"$IGNORE$"), (20,"$KOLV$")
//               and returns -1
//   HANG        never calls back and sleeps for 30 s before it answers -1
//   CRASH       writes through a null pointer (setup ends with it)

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "setup/engines/programs/plugin/run_time_execute.h"

extern "C" __attribute__((visibility("default"))) int32_t RunTimeExecute(int32_t, const char*,
                                                                         const char* parameter,
                                                                         KivPluginProgress progress,
                                                                         int32_t*, char* buffer) {
  const std::string fault = parameter;
  if (fault == "NORESULT") return -1;
  if (fault == "EMPTY") {
    if (buffer) buffer[0] = '\0';
    return 0;
  }
  if (fault == "NEGATIVE") return -7;
  if (fault == "HUGE") return KIV_PLUGIN_MAX_RESULT + 1;
  if (fault == "UNTERMINATED") {
    if (buffer) std::memcpy(buffer, "ABCDE", 5);
    return 5;
  }
  if (fault == "THROWFIRST") throw std::runtime_error("first call");
  if (fault == "THROWSECOND") {
    if (buffer) throw std::runtime_error("second call");
    return 9;
  }
  if (fault == "SILENT") {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return -1;
  }
  if (fault == "HANG") {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return -1;
  }
  if (fault == "CRASH") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return -1;
  }
  if (fault == "CALLBACKS") {
    progress(-1, "Only text");
    progress(50, "$IGNORE$");
    progress(20, "$KOLV$");
    return -1;
  }
  return -1;
}
