#pragma once
// Test bench for forms tests: a desktop over a virtual-clock loop and a
// scripted prompter.

#include <string>
#include <vector>

#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/loop_test_util.h"

namespace platform::forms {

struct FormsBench {
  loop::VirtualClock clock;
  loop::EventLoop loop{clock};
  ScriptedPrompter prompter;
  Desktop desktop{loop, prompter};
  /// What the handlers under test noted, in order.
  std::vector<std::string> events;

  /// Runs the loop for `ms` of virtual time.
  void advance(int ms) { loop::runFor(loop, ms); }
  /// A handler that notes `what`.
  std::function<void()> note(std::string what) {
    return [this, what] { events.push_back(what); };
  }
};

}  // namespace platform::forms
