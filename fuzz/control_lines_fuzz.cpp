// A control channel's request line and the value it gives: the line check,
// the control and key names, and the value set on each kind of control of a
// small window, in virtual time. Nothing may raise, and a control keeps
// what its kind allows (a box no more than its length).

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_util.h"
#include "kevarun/console/control_request.h"
#include "platform/forms/controls.h"
#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/scripted_prompter.h"
#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"

namespace {

using namespace platform::forms;

/// One window with a control of each kind the channel sets.
class Window : public Form {
 public:
  explicit Window(Desktop& desktop) : Form(desktop, "Finestra") {}
  TextBox& Text1 = add<TextBox>("Text1");
  CheckBox& Check1 = add<CheckBox>("Check1");
  OptionButton& Option1 = add<OptionButton>("Option1", 0);
  OptionButton& Option2 = add<OptionButton>("Option1", 1);
  ComboBox& Combo1 = add<ComboBox>("Combo1");
  ComboBox& Combo2 = add<ComboBox>("Combo2");
  ListBox& List1 = add<ListBox>("List1");

 protected:
  void design() override {
    Text1.setMaxLength(6);
    Combo2.setStyle(ComboBox::kDropdownList);
    List1.setStyle(ListBox::kCheckBoxes);
    for (const char* item : {"1", "A.TXT", "ECR_NU.TXT"}) {
      Combo1.addItem(item);
      Combo2.addItem(item);
      List1.addItem(item);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string line = in.ConsumeRandomLengthString(256);
  if (!kevarun::isRequestLine(line)) return 0;
  platform::loop::VirtualClock clock;
  platform::loop::EventLoop loop(clock);
  ScriptedPrompter prompter;
  Desktop desktop(loop, prompter);
  Window window(desktop);
  window.show();
  const std::string targetText = line.substr(0, line.find(' '));
  const std::string value = line.size() > targetText.size() ? line.substr(targetText.size() + 1) : "";
  kevarun::parseKeys(targetText);
  const std::optional<kevarun::ControlTarget> target = kevarun::parseControlTarget(targetText);
  if (!target) return 0;
  fuzz::check(!target->name.empty() && target->name.size() <= 40);
  Control* control =
      target->index < 0 ? window.find(target->name) : window.find(target->name, target->index);
  if (!control) return 0;
  const std::string why = kevarun::setControlValue(*control, value);
  fuzz::check(window.Text1.text().size() <= 6);
  fuzz::check(window.Check1.value() == CheckBox::kUnchecked ||
              window.Check1.value() == CheckBox::kChecked);
  fuzz::check(!(window.Option1.value() && window.Option2.value()));
  fuzz::check(why.empty() || why.find(control->displayName()) == 0);
  return 0;
}
