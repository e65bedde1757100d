// libFuzzer target: any bytes as a page file. The reader must read them or
// refuse them with its format error; a tree it reads must load onto a page
// without raising; any bytes as a rules line must parse. Built only with
// clang (-fsanitize=fuzzer); the suite runs a bounded random-input test of
// the same reader in setup/wizard.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/desktop.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "setup/wizard/pages/page_loader.h"
#include "setup/wizard/pages/page_rules.h"
#include "setup/wizard/pages/page_stream.h"

namespace {

struct World {
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop{clock};
  platform::forms::ScriptedPrompter prompter;
  platform::forms::Desktop desktop{loop, prompter};
  setup::wizard::ClassRegistry registry;
  World() { setup::wizard::registerPageClasses(registry); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  setup::wizard::ParseDialogRule(std::string(bytes.substr(0, 512)));
  setup::wizard::StreamComponent root;
  try {
    root = setup::wizard::readPageFile(bytes);
  } catch (const setup::wizard::PageStreamError&) {
    return 0;
  }
  setup::wizard::PageForm page(world.desktop, "Fuzz");
  page.setPublishedClass(world.registry.find("TForm"));
  setup::wizard::PageLoadContext context{world.registry, nullptr, nullptr};
  setup::wizard::loadPageTree(page, root, context);
  return 0;
}
