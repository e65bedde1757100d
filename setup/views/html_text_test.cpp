// The HTML viewer's text: paragraphs, bold runs and links out of a page,
// nothing of its scripts, styles or head.
#include "setup/views/html_text.h"

#include <gtest/gtest.h>

namespace setup::views {
namespace {

// The source yields five paragraphs: the heading, the p, the list item, the text before the br and
// the text after it. The second script stands between the list and that text and adds none.
TEST(HtmlParagraphs, TextBoldAndLinksInParagraphs) {
  const auto paragraphs = htmlParagraphs(
      "<html><head><title>T</title><style>p{}</style>"
      "<script>alert('x')</script></head><body>"
      "<h1>Read  me</h1><p>Click <a href='next%202.htm'>the next\n page</a> or "
      "<b>stop</b>.</p><ul><li>one</li></ul>"
      "<script>document.write('no')</script>caf\xE9<br>end</body></html>");
  ASSERT_EQ(paragraphs.size(), 5u);
  EXPECT_TRUE(paragraphs[0].heading);
  // The heading's run is bold though the source has no b tag, and its two blanks collapse to one.
  EXPECT_EQ(paragraphs[0].runs, (std::vector<HtmlRun>{{"Read me", "", true}}));
  // A line break followed by a blank inside the link also becomes one blank, while the href keeps
  // its %20 undecoded.
  EXPECT_EQ(paragraphs[1].runs, (std::vector<HtmlRun>{{"Click ", "", false},
                                                      {"the next page", "next%202.htm", false},
                                                      {" or ", "", false},
                                                      {"stop", "", true},
                                                      {".", "", false}}));
  EXPECT_TRUE(paragraphs[2].item);
  // Code-page text comes out as UTF-8.
  EXPECT_EQ(paragraphs[3].runs.at(0).text, "caf\xC3\xA9");
  EXPECT_EQ(paragraphs[4].runs.at(0).text, "end");
}

TEST(HtmlParagraphs, NothingOrBrokenMarkupGivesWhatCanBeRead) {
  EXPECT_TRUE(htmlParagraphs("").empty());
  EXPECT_TRUE(htmlParagraphs("<script>only()</script>").empty());
  // None of the p, b and a tags is closed and the href has no quotes, yet the text stays one
  // paragraph whose last run carries the link.
  const auto paragraphs = htmlParagraphs("<p>open <b>bold <a href=x>link");
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs[0].runs.back().link, "x");
}

}  // namespace
}  // namespace setup::views
