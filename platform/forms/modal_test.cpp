// Modal forms: nested loops on the event loop, closed by what runs inside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/program_end.h"
#include "platform/forms/timer_control.h"

namespace platform::forms {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// A dialog with OK (result 1) and Cancel (result 2) buttons.
class Dialog : public Form {
 public:
  Dialog(Desktop& desktop, std::string name) : Form(desktop, std::move(name)) {
    // The button members are initialized before this body runs, so their handlers can be attached
    // here. Setting a result is what ends the modal wait.
    OK.onClick = [this] { setModalResult(1); };
    Cancel.onClick = [this] { setModalResult(2); };
  }
  CommandButton& OK = add<CommandButton>("OK");
  CommandButton& Cancel = add<CommandButton>("Cancel");

 protected:
  // The caption differs from the name, so a test can tell that an error message quotes the
  // caption.
  void design() override { setCaption(name() + " caption"); }
};

class ModalTest : public ::testing::Test {
 protected:
  // Comes first so that the desktop exists before both dialogs and outlives them.
  FormsBench bench;
  Dialog main{bench.desktop, "Main"};
  Dialog dialog{bench.desktop, "Settings"};
};

TEST_F(ModalTest, TimerInsideTheModalLoopClicksItsButtonAndTheResultComesBack) {
  main.show();
  int mainClicks = 0;
  // Replaces the handler set in the constructor, so a click that got through would be counted.
  main.OK.onClick = [&] { ++mainClicks; };
  // The user, played by a timer of the main window that keeps running while
  // the modal dialog waits: it first tries the main window's button, then
  // the dialog's.
  auto& user = main.add<TimerControl>("User");
  user.setInterval(500);
  std::vector<bool> reached;
  user.onTimer = [&] {
    // Stops the timer after one tick, so the two clicks are tried just once.
    user.setEnabled(false);
    reached.push_back(main.OK.click());
    reached.push_back(dialog.Cancel.click());
  };
  // Blocks here while the nested loop runs the timer; Cancel's result 2 becomes the return value.
  EXPECT_EQ(2, dialog.showModal());
  // The wait ended at the timer's first tick, 500 ms of virtual time after the start.
  EXPECT_EQ(500, bench.clock.nowMs());
  EXPECT_THAT(reached, ElementsAre(false, true)) << "the main window is blocked under the modal";
  EXPECT_EQ(0, mainClicks);
  EXPECT_FALSE(dialog.visible()) << "a result hides the dialog";
  EXPECT_TRUE(dialog.loaded());
  EXPECT_EQ(&main, bench.desktop.activeForm());
  EXPECT_EQ(0, bench.desktop.modalDepth());
  EXPECT_TRUE(main.OK.click());
}

TEST_F(ModalTest, PostedCallUnloadsTheModalFormAndNoResultComesBack) {
  dialog.onUnload = [&](int&) { bench.events.push_back("unload"); };
  // Has to be queued before showModal(), which does not return until the form closes. The call
  // then runs inside the nested loop.
  bench.loop.post([&] {
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(&dialog, bench.desktop.topModalForm());
    dialog.unload();
  });
  // unload() closes the form without a result being set, and the wait returns 0.
  EXPECT_EQ(0, dialog.showModal());
  EXPECT_FALSE(dialog.loaded());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_THAT(bench.events, ElementsAre("unload"));
}

TEST_F(ModalTest, ModalFormsNestAndEachWaitEndsItsOwnLevel) {
  Dialog inner(bench.desktop, "Inner");
  std::vector<std::string> order;
  dialog.onActivate = [&] {
    // Limits the work to the first activation, should the outer dialog be activated again.
    if (order.empty()) {
      order.push_back("outer shown");
      bench.loop.post([&] {
        // Queued before the inner dialog opens, so the click runs in the inner loop and ends that
        // level with 1.
        bench.loop.post([&] { inner.OK.click(); });
        order.push_back("inner result " + std::to_string(inner.showModal()));
        // The outer dialog is still waiting, so one level remains until its own OK is clicked.
        EXPECT_EQ(1, bench.desktop.modalDepth());
        EXPECT_FALSE(inner.OK.click()) << "inner is hidden now";
        dialog.OK.click();
      });
    }
  };
  order.push_back("outer result " + std::to_string(dialog.showModal()));
  EXPECT_THAT(order, ElementsAre("outer shown", "inner result 1", "outer result 1"));
}

TEST_F(ModalTest, TheShownObserverLearnsEachAppearanceOnce) {
  std::vector<std::string> shown;
  bench.desktop.setShownObserver([&](Form& form) {
    shown.push_back(form.name() + (form.isModal() ? " modal" : "") +
                    (bench.desktop.activeForm() == &form ? " active" : ""));
  });
  main.show();
  main.show();  // visible already: no second appearance
  bench.loop.post([&] { dialog.OK.click(); });
  dialog.showModal();
  // Hiding first makes the next show() a new appearance, so "Main active" is logged a second time.
  main.hide();
  main.show();
  EXPECT_THAT(shown, ElementsAre("Main active", "Settings modal active", "Main active"));
  // The observer refers to the local vector, while the desktop lives on in the fixture, so it is
  // removed before the test returns.
  bench.desktop.setShownObserver(nullptr);
}

TEST_F(ModalTest, ShowingAVisibleFormModallyIsAnError) {
  dialog.show();
  try {
    dialog.showModal();
    FAIL() << "no error";
  } catch (const FormsError& e) {
    EXPECT_EQ(kAlreadyShown, e.number());
  }
}

TEST_F(ModalTest, AModalFormNobodyClosesFailsWithItsCaption) {
  // Nothing is queued to close the dialog, so the wait runs to this limit. The minute passes on
  // the virtual clock alone.
  bench.desktop.setModalCeilingMs(60'000);
  try {
    dialog.showModal();
    FAIL() << "no error";
  } catch (const UnansweredPrompt& e) {
    EXPECT_THAT(e.what(), HasSubstr("Settings caption"));
  }
  EXPECT_EQ(60'000, bench.clock.nowMs());
  EXPECT_EQ(0, bench.desktop.modalDepth());
}

TEST_F(ModalTest, ProgramEndInsideTheModalLoopUnwindsThroughIt) {
  main.show();
  auto& pause = main.add<TimerControl>("Pausa");
  pause.setInterval(500);
  // Throws from a handler running inside the nested loop, so the exception has to cross
  // showModal() to reach runProgram().
  pause.onTimer = [] { endProgram(3); };
  int code = runProgram([&] {
    dialog.showModal();
    // ADD_FAILURE() records the failure and goes on; FAIL() would return without a value, which
    // this int lambda does not allow.
    ADD_FAILURE() << "the modal show returned after End";
    return 0;
  });
  EXPECT_EQ(3, code);
  // The modal level and the dialog's modal state must be undone by the unwinding itself, as no
  // result was set.
  EXPECT_EQ(0, bench.desktop.modalDepth());
  EXPECT_FALSE(dialog.isModal());
}

}  // namespace
}  // namespace platform::forms
