/*
 * Runs short scripts through the interpreter with the real message handlers and checks what
 * reached the fake prompter, taskbar and tray. Most tests go through a table of cases and build a
 * new bench for each, so no variable or recorded call carries over. Answers for expected boxes are
 * queued before the script runs, and the recorded calls are compared afterwards as text.
 */
#include "setup/statements/message_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

using platform::forms::Answer;

/// The statement bench with the real "MessageBox" in place of "Say".
struct MessageBench : StatementBench {
  // The base bench is fully built before this body runs, so its interpreter already exists and the
  // real handlers can be registered on it.
  MessageBench() { addMessageStatements(interpreter.handlers()); }
  std::vector<std::string> taskbarCalls() const {
    std::vector<std::string> out;
    for (const std::string& call : engines.calls)
      if (call.rfind("Taskbar", 0) == 0) out.push_back(call);
    return out;
  }
};

TEST(MessageBoxTest, FlagsTaskbarStatesAndTheAnswer) {
  struct Case {
    const char* icon;
    const char* buttons;
    int style;
    Answer answer;
    const char* stored;
    const char* taskbar;
  };
  // The style is the icon's flag plus the button set's: icon 2 with set 0 is 0x30 + 2 = 0x32, and
  // icon 0 with set 3 is 0x40 + 5 = 0x45. The last row has both numbers out of range and falls to
  // 0.
  const Case cases[] = {
      {"0", "1", 0x40, Answer::OK, "OK", "Taskbar paused"},
      {"1", "4", 0x24, Answer::No, "NO", "Taskbar paused"},
      {"2", "0", 0x32, Answer::Ignore, "IGNORE", "Taskbar paused"},
      {"3", "1", 0x10, Answer::OK, "OK", "Taskbar error"},
      {"3", "4", 0x14, Answer::Yes, "YES", "Taskbar paused"},  // error icon, Yes/No: paused
      {"3", "2", 0x11, Answer::Cancel, "CANCEL", "Taskbar paused"},
      {"0", "3", 0x45, Answer::Retry, "RETRY", "Taskbar paused"},
      {"1", "5", 0x23, Answer::Cancel, "CANCEL", "Taskbar paused"},
      {"7", "9", 0x00, Answer::OK, "OK", "Taskbar paused"},  // no icon, OK alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.icon) + "/" + c.buttons);
    MessageBench b;
    // The expected text contains the value of WHO, so the box matches only if the message was
    // expanded.
    b.forms.prompter.expectBox(c.answer, "for Ann");
    b.load({"Set|WHO|Ann", std::string("MessageBox|Hello $WHO$|Text for $WHO$|") + c.icon + "|" +
                               c.buttons + "|choice"});
    b.run();
    ASSERT_EQ(1u, b.forms.prompter.shown().size());
    const auto& box = b.forms.prompter.shown()[0].box;
    EXPECT_EQ(c.style, box.style());
    EXPECT_EQ("Hello Ann", box.caption);
    EXPECT_EQ(c.stored, b.var("CHOICE"));
    // Two calls in this order: the state while the box is up, then the plain one that resets it.
    EXPECT_EQ((std::vector<std::string>{c.taskbar, "Taskbar"}), b.taskbarCalls());
  }
}

// With a language in force the caption is the statement's first text and
// the message its second.
TEST(MessageBoxTest, CaptionAndTextAreTranslatedAsTheirOwnTexts) {
  MessageBench b;
  b.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  // Writes into the host folder behind C:\Temp\kiv1, which was set as the support folder above.
  auto put = [&](const std::string& file, const std::string& text) {
    b.machine.put("drive_c/Temp/kiv1/" + file, text);
  };
  std::string guid = scriptbuild::defaultStatementGuid(0);
  // The files are matched line by line. The statement's id stands on both lines, the first for the
  // caption and the second for the message, so "Go on?" on line two leads to "Weiter?" on line two
  // of the German file.
  put("Acme.mtx", guid + "\r\n" + guid + "\r\n");
  put("translations.Map", "x\r\nx\r\n");
  put("translations.Original", "Hello\r\nGo on?\r\n");
  put("translations.German", "Hallo\r\nWeiter?\r\n");
  b.forms.prompter.expectBox(Answer::OK, "Weiter?");
  b.load({"MessageBox|Hello|Go on?|0|1|"}, "title Acme\ndefault-language German\n");
  b.run();
  ASSERT_EQ(1u, b.forms.prompter.shown().size());
  EXPECT_EQ("Hallo", b.forms.prompter.shown()[0].box.caption);
  EXPECT_EQ("Weiter?", b.forms.prompter.shown()[0].box.text);
}

TEST(MessageBoxTest, ASilentRunShowsNothingAndStoresNothing) {
  MessageBench b;
  b.globals.variables.setSilentMode(true);
  // The variable gets a value first, so the test can tell "not stored" from "stored as empty".
  b.load({"Set|CHOICE|before", "MessageBox|C|T|0|1|CHOICE"});
  b.run();
  EXPECT_TRUE(b.forms.prompter.shown().empty());
  EXPECT_EQ("before", b.var("CHOICE"));
  EXPECT_TRUE(b.taskbarCalls().empty());
}

TEST(MessageBoxTest, AKindThatIsNoNumberFailsTheStatement) {
  // One line each for a bad icon kind, a bad button set and a bad balloon kind.
  for (const char* line : {"MessageBox|C|T|x|1|", "MessageBox|C|T|0|y|", "MessageBalloon|C|T|z|5"}) {
    MessageBench b;
    // The one box expected here is the report of the error, not the box the script asked for.
    b.forms.prompter.expectBox(Answer::OK, "is not a valid integer value");
    b.load({line});
    b.run();
    EXPECT_EQ(1u, b.forms.prompter.shown().size());
    EXPECT_TRUE(b.dialogs.callsBeforeTheEnd().empty());
  }
}

TEST(MessageBalloonTest, SecondsAreClampedAndTheIconShowsTheTitle) {
  struct Case {
    const char* seconds;
    int shown;
  };
  // One value below the range, one above, one inside and one that is no number.
  for (Case c : {Case{"5", 10}, Case{"45", 30}, Case{"20", 20}, Case{"soon", 10}}) {
    MessageBench b;
    b.load({"Set|TITLE|Demo", std::string("MessageBalloon|Note $TITLE$|Done|1|") + c.seconds});
    b.run();
    // The caption shows TITLE expanded inside the text, while the last field is the title handed
    // over for the tray icon itself.
    EXPECT_EQ(std::vector<std::string>{"Balloon Note Demo|Done|1|" + std::to_string(c.shown) + "|Demo"},
              b.dialogs.callsBeforeTheEnd());
  }
  // The same statement in a silent run must not reach the dialog services at all.
  MessageBench silent;
  silent.globals.variables.setSilentMode(true);
  silent.load({"MessageBalloon|T|Done|0|5"});
  silent.run();
  EXPECT_TRUE(silent.dialogs.callsBeforeTheEnd().empty());
}

TEST(SystemTrayTest, EachParameterActsOnlyWhenExactlyTrue) {
  struct Case {
    const char* line;
    bool silent;
    bool trayShows;
    const char* calls;
  };
  // The first three rows run the same line: with an icon the page is hidden, with an icon that
  // fails to show it stays, and in a silent run it is hidden without an icon. The fourth row has
  // "true" in other letter cases, which must do nothing.
  const Case cases[] = {
      {"System Tray|TRUE|FALSE|FALSE|FALSE", false, true, "ShowTrayIcon T; HidePageInTray 5; "},
      {"System Tray|TRUE|FALSE|FALSE|FALSE", false, false, "ShowTrayIcon T; "},
      {"System Tray|TRUE|FALSE|FALSE|FALSE", true, true, "HidePageInTray 5; "},
      {"System Tray|true|True|true|true", false, true, ""},
      {"System Tray|FALSE|TRUE|FALSE|FALSE", false, true, "ShowTrayIcon T; "},
      {"System Tray|FALSE|TRUE|FALSE|FALSE", true, true, ""},
      {"System Tray|FALSE|FALSE|TRUE|FALSE", true, true, "RestorePageFromTray 5; "},
      {"System Tray|FALSE|FALSE|FALSE|TRUE", false, true,
       "HideTrayIcon; HideTrayOverlay; RestorePageFromTray 5; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MessageBench b;
    b.globals.variables.setSilentMode(c.silent);
    b.dialogs.trayShows = c.trayShows;
    // The page window is given the number 5, which then appears in the expected hide and restore
    // calls.
    b.wizard.modelessWindow = 5;
    b.load({"Set|TITLE|T", "Display Dialog|P|R|FALSE|||", c.line});
    b.run();
    std::string calls;
    // Joining the calls into one text checks their order as well as their presence.
    for (const std::string& call : b.dialogs.callsBeforeTheEnd()) calls += call + "; ";
    EXPECT_EQ(c.calls, calls);
  }
}

}  // namespace
}  // namespace setup
