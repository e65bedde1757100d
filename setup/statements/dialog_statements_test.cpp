#include "setup/statements/dialog_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

/// The wizard's calls, without the run's end freeing the pages.
std::string joined(const std::vector<std::string>& calls) {
  std::string out;
  for (const std::string& call : calls)
    if (call != "Free") out += call + "; ";
  return out;
}

TEST(DisplayDialogTest, ASkippedPageShowsNothingAndKeepsTheResult) {
  StatementBench b;
  // Every parameter given: records follow one another undelimited.
  b.load({"Set|SKIP|TRUE", "Set|R|old", "Display Dialog|P|R|TRUE|$SKIP$||TRUE",
          "Display Dialog|Q|R2|TRUE|SKIP||FALSE"});
  b.run();
  EXPECT_EQ("Prepare 3; Show 3; ", joined(b.wizard.calls));
  EXPECT_EQ("old", b.var("R"));
  EXPECT_EQ("NEXT", b.var("R2"));
}

TEST(DisplayDialogTest, PagesAreReleasedInOrderBeforeTheNextIsPrepared) {
  StatementBench b;
  b.wizard.modelessWindow = 77;
  b.wizard.answers = {{kPageBack, ""}, {kPageCustom, "btnMore"}, {kPageCancel, ""}};
  b.load({"Display Dialog|P0|R0|FALSE|||",     // non-modal
          "Display Dialog|P1|r1|TRUE|||",      // modal over it: nothing released
          "Hide Dialog",                       // the modal page waits
          "Display Dialog|P3|R3|FALSE|||",     // non-modal
          "Hide Dialog",                       // it waits in turn
          "Display Dialog|P5|R5|TRUE|||",      // modal
          "Display Dialog|P6|R6|TRUE|||"});    // modal
  b.run();
  EXPECT_EQ(
      "ShowModeless 0; Prepare 1; Show 1; Hide temp; Release 1; Prepare 3; ShowModeless 3; "
      "Hide temp; Release 3; Prepare 5; Show 5; Release 5; Prepare 6; Show 6; ",
      joined(b.wizard.calls).substr(std::string("Prepare 0; ").size()));
  EXPECT_EQ("NOTMODAL", b.var("R0"));
  EXPECT_EQ("BACK", b.var("R1"));  // created upper-cased
  EXPECT_EQ("NOTMODAL", b.var("R3"));
  EXPECT_EQ("BTNMORE", b.var("R5"));
  EXPECT_EQ("CANCEL", b.var("R6"));
  EXPECT_EQ(0u, b.wizard.window);
  EXPECT_EQ("0", b.var("WINDOWHANDLE"));
  EXPECT_EQ("6", b.interpreter.runState().pageToRelease);
}

TEST(DisplayDialogTest, ANonModalPageIsTheScriptsWindowHandle) {
  StatementBench b;
  b.wizard.modelessWindow = 4242;
  b.load({"Display Dialog|P0|R0|FALSE|||", "Say|$WINDOWHANDLE$", "Hide Dialog",
          "Say|$WINDOWHANDLE$"});
  b.run();
  EXPECT_EQ("4242 0 ", b.said);
}

TEST(DisplayDialogTest, AWizardLoopIsSteeredByTheAnswers) {
  StatementBench b;
  b.wizard.modelessWindow = 9;
  b.wizard.answers = {{kPageNext, ""}, {kPageBack, ""}, {kPageNext, ""}, {kPageNext, ""}};
  b.load({"Display Dialog|P0||FALSE|||", "Wizard Loop", "Display Dialog|P1|R|FALSE|||", "Display Dialog|P2|R|FALSE|||", "End",
          "Say|$R$"});
  b.run();
  // Modal inside the loop whatever parameter 3 says; each page released
  // before the next is prepared.
  EXPECT_EQ(
      "Prepare 0; ShowModeless 0; Prepare 2; Show 2; Release 2; Prepare 3; Show 3; Release 3; "
      "Prepare 2; Show 2; Release 2; Prepare 3; Show 3; ",
      joined(b.wizard.calls));
  EXPECT_EQ("NEXT ", b.said);
  EXPECT_EQ(9u, b.wizard.window);  // the loop's pages leave the page window alone
  EXPECT_EQ("9", b.var("WINDOWHANDLE"));
}

}  // namespace
}  // namespace setup
