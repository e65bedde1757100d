// The variable store used from several threads at once, as the interpreter,
// engine jobs, plug-in calls and downloads use it. Built also under
// ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"

namespace setup {
namespace {

// With kRounds this fixes the totals the tests expect: 4 threads of 1000 rounds make 4000
// increments.
constexpr int kThreads = 4;
constexpr int kRounds = 1000;

// Runs body(t) on kThreads threads started together; counts what they threw.
template <class Body>
int runTogether(Body body) {
  // The start gate: each thread adds itself and then spins until all kThreads have arrived, so no
  // body begins while another thread is still being created.
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the rest may be
    // references since the join below outlasts their use.
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // An exception leaving a thread's function would end the whole process, so it is counted
      // here instead.
      try {
        body(t);
      } catch (...) {
        ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  return failures.load();
}

TEST(VariableStoreThreads, FourThreadsReadWriteEnumerateAndCount) {
  ScriptVariables vars;
  vars.SetVariable("SHARED", "s", "Initialization");
  vars.SetVariable("KOLV_thProgress", "0", "Initialization");
  std::atomic<int> badExpansions{0};
  int failures = runTogether([&](int t) {
    std::string own = "T" + std::to_string(t) + "_";
    for (int i = 0; i < kRounds; ++i) {
      // Sixteen names per thread, used over and over. The prefix keeps them apart from the other
      // threads' names, so the check two steps below can only be upset by the store itself.
      std::string name = own + std::to_string(i % 16);
      vars.SetVariable(name, std::to_string(i), "Worker");
      vars.DefineVariable(own + "LAST", "$SHARED$-" + std::to_string(i), "Worker");
      if (vars.GetVariable(name).empty() && vars.VariableDefined(name)) ++badExpansions;
      if (vars.ExpandVariables("[$SHARED$]") != "[s]") ++badExpansions;
      {  // the job progress bookkeeping: one read-modify-write under the lock
        // The lock spans both the lookup and the put. With separate calls two threads could both
        // read 7 and both write 8, losing one count.
        LockedTable locked(vars.store(), true);
        const std::string* progress =
            locked->Lookup("KOLV_thProgress", locked->hash("KOLV_thProgress"));
        locked->Put("KOLV_thProgress", std::to_string(std::stoi(*progress) + 1));
      }
      // True for i = 0, 97, ... 970, so each thread enumerates 11 times.
      if (i % 97 == 0) {
        vars.GetAllVariables();  // enumerates while the others write
        vars.store().SaveToStrings();
      }
      // Names come and go while others enumerate; `LAST` is not among them, so it survives to the
      // end.
      if (i % 3 == 0) vars.RemoveVariable(name);
    }
  });
  EXPECT_EQ(0, failures);
  EXPECT_EQ(0, badExpansions.load());
  // Any lost update would leave this below 4000.
  EXPECT_EQ(std::to_string(kThreads * kRounds), vars.GetVariable("KOLV_thProgress"));
  // The reference comes back unexpanded, as "$SHARED$-999" from the last round.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ("$SHARED$-" + std::to_string(kRounds - 1),
              vars.GetVariable("T" + std::to_string(t) + "_LAST"));
}

TEST(VariableStoreThreads, WholeStoreReplacedWhileOthersRead) {
  ScriptVariables vars;
  vars.setCommandLineOverrides({"PRODUCT", "Alpha"});
  int failures = runTogether([&](int t) {
    for (int i = 0; i < kRounds / 4; ++i) {
      if (t == 0) {
        vars.SetAllVariables("A,1,B,2,C,\"x y\"");
        vars.ClearAllVariables();
      } else if (t == 1) {
        vars.setSilentMode(i % 2 == 0);
        vars.SetVariable("PRODUCT", "Beta", "Set Variable Action");
      } else {
        // A reader sees the store whole or empty, never half of it.
        std::string all = vars.GetAllVariables();
        vars.GetVariableRef("$C$");
        vars.NormalizePath("\\\\$A$\\\\x");
        (void)all;
      }
    }
  });
  // What a reader gets depends on timing, so only exceptions are counted.
  EXPECT_EQ(0, failures);
}

TEST(VariableStoreThreads, MessagesReadWhileATranslationLoads) {
  RuntimeMessages messages;
  std::string file;
  // Line n reads "text n", which makes message 116 "text 116" once loaded.
  for (int n = 1; n <= kRuntimeMessageCount; ++n) file += "text " + std::to_string(n) + "\r\n";
  int failures = runTogether([&](int t) {
    for (int i = 0; i < kRounds / 4; ++i) {
      if (t == 0) {
        messages.loadLanguageText(file, "English");
      } else {
        std::string text = messages.text(116);
        // Just two answers are allowed, the built-in text before the first load and the loaded one
        // after it. Anything else is thrown, and runTogether counts it as a failure.
        if (text != "Setup cancelled" && text != "text 116") throw std::runtime_error(text);
      }
    }
  });
  EXPECT_EQ(0, failures);
}

}  // namespace
}  // namespace setup
