// libFuzzer target (clang only): what setup reads of an HTML page of a
// wizard page: its title, its meta refresh, its paragraphs as the viewer
// draws them, and a link clicked in it (the input is the page and the link
// both).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "setup/views/html_text.h"
#include "setup/wizard/pages/html_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view page = fuzz::bytesOf(data, size);
  namespace wizard = setup::wizard;
  wizard::HtmlTitle(page);
  int delay = 0;
  std::string url;
  if (wizard::HtmlMetaRefresh(page, delay, url)) wizard::ConvertFileUrlToPath(url);
  setup::views::htmlParagraphs(page);
  std::string link(page.substr(0, 512));
  wizard::LinkAction action = wizard::ClassifyLink(link, "C:\\Temp\\kiv1\\");
  // A program a link starts is one of the setup's own, never a command line.
  if (action.kind == wizard::LinkAction::kProgram) fuzz::check(!action.path.empty());
  wizard::SplitWindowsArguments(link);
  std::string escaped = link;
  wizard::DecodePercentEscapes(escaped);
  return 0;
}
