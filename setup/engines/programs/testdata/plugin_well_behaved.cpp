// A plug-in that keeps the contract. Its parameter is a list of words
// separated by ";":
//   NAME=VALUE   sets (or adds) a variable in the returned set;
//   -NAME        leaves the variable out of the returned set;
//   PROGRESS     calls back with 50 and "Working" from the calling thread;
//   THREAD       calls back with 75 and "Threaded" from a thread of its own;
//   UNTILCANCEL  calls back every 10 ms until the callback answers 0 (at
//                most 2000 times) and records the answer in CANCELSEEN.
// The work is done once per pair of calls: the second call writes the text
// computed by the first.

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "setup/engines/programs/plugin/run_time_execute.h"
#include "setup/variables/comma_text.h"

namespace {

std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == delimiter) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

void setPair(std::vector<std::string>& items, const std::string& name, const std::string& value) {
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i] == name) {
      items[i + 1] = value;
      return;
    }
  }
  items.push_back(name);
  items.push_back(value);
}

void dropPair(std::vector<std::string>& items, const std::string& name) {
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i] == name) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i),
                  items.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return;
    }
  }
}

std::string computeResult(const char* variables, const char* parameter,
                          KivPluginProgress progress) {
  std::vector<std::string> items = setup::fromCommaText(variables);
  for (const std::string& word : split(parameter, ';')) {
    if (word == "PROGRESS") {
      progress(50, "Working");
    } else if (word == "THREAD") {
      std::thread([progress] { progress(75, "Threaded"); }).join();
    } else if (word == "UNTILCANCEL") {
      int answer = 1;
      for (int i = 0; i < 2000 && answer != 0; ++i) {
        answer = progress(-1, "$IGNORE$");
        if (answer != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      setPair(items, "CANCELSEEN", answer == 0 ? "TRUE" : "FALSE");
    } else if (!word.empty() && word[0] == '-') {
      dropPair(items, word.substr(1));
    } else if (std::size_t equals = word.find('='); equals != std::string::npos) {
      setPair(items, word.substr(0, equals), word.substr(equals + 1));
    }
  }
  return setup::toCommaText(items);
}

std::string computed;  // the first call's text, for the second

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t RunTimeExecute(int32_t,
                                                                         const char* variables,
                                                                         const char* parameter,
                                                                         KivPluginProgress progress,
                                                                         int32_t*, char* buffer) {
  if (!buffer) {
    computed = computeResult(variables, parameter, progress);
    return static_cast<int32_t>(computed.size());
  }
  std::memcpy(buffer, computed.c_str(), computed.size() + 1);
  return 0;
}
