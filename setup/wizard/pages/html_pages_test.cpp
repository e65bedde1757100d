/*
 * Checks the link and URL helpers on their own, then a viewer on a small page with three HTML
 * files. `HtmlBench` puts the files in place, loads the page and prepares the dialog, after which
 * index.htm is showing with its refresh pending. Time is virtual: a test moves it on with
 * `advance` and looks at which document the viewer holds. Program links end in a
 * `RecordingLinkStarter`, which notes the request instead of starting anything.
 */
#include "setup/wizard/pages/html_pages.h"

#include <gtest/gtest.h>

#include "setup/interpreter/program_starter.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

TEST(HtmlPages, PercentDecodingAndFileUrls) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A "%" at the very start blocks decoding, while "a%2541" takes two rounds: first "a%41", then
  // "aA".
  const Case decoded[] = {
      {"%41", "%41"}, {"a%41", "aA"}, {"a%2541", "aA"}, {"a%zz%41", "a%zz%41"}, {"a%4", "a%4"}};
  for (const Case& c : decoded) {
    std::string text = c.in;
    DecodePercentEscapes(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
  EXPECT_EQ(ConvertFileUrlToPath("file:///sub/page%202.htm"), "sub\\page 2.htm");
  EXPECT_EQ(ConvertFileUrlToPath("file://C|/x/y.htm"), "C:\\x\\y.htm");
  EXPECT_EQ(ConvertFileUrlToPath("page2.htm"), "page2.htm");
}

TEST(HtmlPages, LinksByKind) {
  struct Case {
    const char* link;
    LinkAction::Kind kind;
    const char* path;
    std::vector<std::string> params;
  };
  // Relative files are joined to the document folder given below. Viewer links come back with an
  // empty path, since only the other kinds carry one.
  const Case cases[] = {
      {"C:\\Tools\\tool.exe -q", LinkAction::kProgram, "C:\\Tools\\tool.exe", {"-q"}},
      {"C:\\Tools\\tool.exe \"a b\" c", LinkAction::kProgram, "C:\\Tools\\tool.exe", {"a b", "c"}},
      {"sound.wav?x", LinkAction::kSound, "C:\\Docs\\sound.wav", {}},
      {"mailto:someone", LinkAction::kShell, "mailto:someone", {}},
      {"http://example.invalid/", LinkAction::kShell, "http://example.invalid/", {}},
      {"https://example.invalid/", LinkAction::kViewer, "", {}},
      {"page2.htm", LinkAction::kViewer, "", {}},
  };
  for (const Case& c : cases) {
    LinkAction a = ClassifyLink(c.link, "C:\\Docs\\");
    EXPECT_EQ(a.kind, c.kind) << c.link;
    EXPECT_EQ(a.path, c.path) << c.link;
    EXPECT_EQ(a.params, c.params) << c.link;
  }
  // Two backslashes before a quote give one and let the quote open a group, so the blank in "b c"
  // does not split. The single backslash in the second argument makes its quote literal.
  EXPECT_EQ(SplitWindowsArguments(R"(a\\"b c" d\"e)"),
            (std::vector<std::string>{"a\\b c", "d\"e"}));
}

constexpr const char* kViewerPage = R"(
object Html: TForm
  Caption = 'Html'
  ClientHeight = 200
  ClientWidth = 300
  object Viewer: THTMLViewer
    Tag = 1
  end
end
)";

struct HtmlBench : WizardBench {
  HtmlBench() {
    // This state lives outside the bench, so it is cleared to keep one test's pending refresh from
    // reaching the next.
    metaRefreshState() = {};
    putPage("Html", kViewerPage, "");
    // The files must exist before the dialog is prepared, because that is when the viewer comes to
    // show the first of them.
    machine.put(
        "drive_c/Temp/kiv1/index.htm",
        "<html><head><title>First</title><meta http-equiv=\"refresh\" content=\"3; url=page2.htm\">"
        "</head><body><a href=\"other.htm\">x</a></body></html>");
    machine.put("drive_c/Temp/kiv1/page2.htm",
                "<html><head><title>Second &amp; last</title></head></html>");
    machine.put("drive_c/Temp/kiv1/other.htm", "<html><head><title>Other</title></head></html>");
    page = &preload("1", "Html");
    runtime.PrepareWizardDialog("1");
  }
  Control& viewer() { return *page->find("Viewer"); }
  /// Lets `ms` of virtual time pass and runs what fell due.
  void advance(int ms) {
    forms.loop.sleep(ms);
    forms.loop.doEvents();
  }
  TPoolTemplate* page = nullptr;
};

TEST(HtmlPages, MetaRefreshInVirtualTime) {
  HtmlBench bench;
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).title, "First");
  // The refresh is due at 3000 ms: 2900 falls just short of it, and the next 200 go past it.
  bench.advance(2900);
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).title, "First");
  bench.advance(200);
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).currentFile, "C:\\Temp\\kiv1\\page2.htm");
  EXPECT_EQ(bench.page->caption(), "Second & last");
  // The page that scheduled the refresh is the index page from now on.
  EXPECT_EQ(metaRefreshState().RefreshingFile, "C:\\Temp\\kiv1\\index.htm");
}

TEST(HtmlPages, AClickBeforeTheRefreshKeepsTheUsersPage) {
  HtmlBench bench;
  // False means that the click was not taken as an action, so the viewer follows the link itself.
  // The 5000 ms that follow outlast the 3-second refresh, which must no longer replace the page.
  EXPECT_FALSE(bench.page->htmlLite1HotSpotClick(bench.viewer(), "other.htm"));
  bench.advance(5000);
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).title, "Other");
  EXPECT_TRUE(bench.page->htmlLite1HotSpotClick(bench.viewer(), "mailto:a@b"));
  // Two links were clicked but one action is recorded: a link the viewer follows leaves no entry.
  ASSERT_EQ(bench.page->linkActions().size(), 1u);
  EXPECT_EQ(bench.page->linkActions()[0].kind, LinkAction::kShell);
}

TEST(HtmlPages, ZeroSecondRefreshLoadsOnTheNextTurnAndMissingTargetsAreIgnored) {
  HtmlBench bench;
  bench.page->htmlLite1MetaRefresh(bench.viewer(), 0, "other.htm");
  // Even a delay of 0 does not load inside the call; the old page stays until the loop runs.
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).title, "First");
  bench.advance(10);
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).title, "Other");
  bench.page->htmlLite1MetaRefresh(bench.viewer(), 1, "missing.htm");
  // The two waits total 2010 ms, which is less than the 3 seconds of the index page's own refresh,
  // so that one cannot blur the result.
  bench.advance(2000);
  EXPECT_EQ(bench.page->viewerDocument(bench.viewer()).title, "Other");
}

// Records what the program runner is asked to start.
class RecordingLinkStarter : public ProgramStarter {
 public:
  std::int32_t ShellExecuteAndWait(const std::vector<std::string>& arguments,
                                   std::string_view folder, bool shown, bool wait) override {
    std::string line;
    // Brackets around each argument show where the split fell: "[a b][c]" differs from
    // "[a][b][c]", which a plain join would hide.
    for (const std::string& a : arguments) line += "[" + a + "]";
    line += std::string(" in '") + std::string(folder) + "'" + (shown ? " shown" : " hidden") +
            (wait ? " waited" : "");
    started.push_back(line);
    return exitCode;
  }
  std::vector<std::string> started;
  // Handed back for every start; the last test sets it to -1 to play a failed one.
  std::int32_t exitCode = 259;
};

TEST(HtmlPages, ProgramLinksStartWithAnArgumentVector) {
  struct Case {
    const char* link;
    const char* started;  // "" when nothing starts
  };
  // The expected lines hold no " waited", so they also check that the wizard does not wait for the
  // program. A bare "tool.exe" is looked for in the folder of the page that is showing.
  const Case cases[] = {
      {"C:\\Tools\\tool.exe -q", "[C:\\Tools\\tool.exe][-q] in '' shown"},
      {"C:\\Tools\\tool.exe \"a b\" c", "[C:\\Tools\\tool.exe][a b][c] in '' shown"},
      // Nothing of the link reaches a shell: separators stay in arguments.
      {"C:\\Tools\\tool.exe a;rm&x |y", "[C:\\Tools\\tool.exe][a;rm&x][|y] in '' shown"},
      {"tool.exe", "[C:\\Temp\\kiv1\\tool.exe] in '' shown"},
      {"sound.wav", ""},
      {"mailto:someone", ""},
      {"http://example.invalid/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // A new bench and starter for each link keep the count of starts at 0 or 1.
    HtmlBench bench;
    RecordingLinkStarter starter;
    bench.runtime.setProgramStarter(&starter);
    // True is expected for sounds, mail and web links too, although nothing starts: the viewer
    // must not try to load them as pages.
    EXPECT_TRUE(bench.page->htmlLite1HotSpotClick(bench.viewer(), c.link));
    EXPECT_EQ(std::string(c.started).empty() ? 0u : 1u, starter.started.size());
    if (!starter.started.empty()) EXPECT_EQ(c.started, starter.started[0]);
  }
  // A program that cannot start gives no message, only a trace line.
  HtmlBench bench;
  RecordingLinkStarter starter;
  starter.exitCode = -1;
  bench.runtime.setProgramStarter(&starter);
  // A failed start still counts as handled, so the viewer keeps its page, and the single recorded
  // start shows that it is not tried again.
  EXPECT_TRUE(bench.page->htmlLite1HotSpotClick(bench.viewer(), "C:\\Tools\\gone.exe"));
  EXPECT_EQ(1u, starter.started.size());
}

}  // namespace
}  // namespace setup::wizard
