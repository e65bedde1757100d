// Start-up preload: how many pages of 100 controls the dialog runtime loads
// per second (page file read and checked, components created on the host,
// properties set by name, events bound, rules file read); and what rules
// that never settle cost per evaluation as a page grows. Built with the
// rest, run by hand:
//   build/setup/wizard/pages/preload_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include "setup/wizard/pages/page_rules.h"
#include "setup/wizard/pages/wizard_test_util.h"
#include "tools/pagebuild/page_text.h"

namespace setup::wizard {
namespace {

constexpr int kControls = 100;

/// A page of 100 controls of the kinds wizard pages hold, each with the
/// properties a designer stores.
std::string pageOf100Controls() {
  std::string text =
      "object Page: TPageForm\n  Caption = 'Setup of $TITLE$'\n  ClientWidth = 497\n"
      "  ClientHeight = 360\n  Font.Name = 'Tahoma'\n  Font.Style = []\n  OnShow = FormShow\n";
  const char* kinds[] = {"TLabel", "TEdit", "TButton", "TRzCheckBox", "TListBox",
                         "TMemo",  "TPanel", "TRzRadioButton", "TComboBox", "TProgressBar"};
  for (int i = 0; i < kControls; ++i) {
    std::string kind = kinds[i % 10];
    std::string name = kind.substr(1) + std::to_string(i);
    text += "  object " + name + ": " + kind + "\n";
    text += "    Left = " + std::to_string(8 + (i % 10) * 48) + "\n    Top = " + std::to_string(8 + (i / 10) * 34) +
            "\n    Width = 45\n    Height = 21\n    TabOrder = " + std::to_string(i) + "\n";
    text += "    Hint = 'VAR" + std::to_string(i) + "'\n    Font.Charset = DEFAULT_CHARSET\n";
    if (kind == "TLabel" || kind == "TButton" || kind == "TRzCheckBox" || kind == "TPanel" ||
        kind == "TRzRadioButton") {
      text += "    Caption = 'Caption of control " + std::to_string(i) + "'\n";
    }
    if (kind == "TButton") text += "    Tag = 1\n    OnClick = Button1Click\n";
    if (kind == "TRzCheckBox") text += "    OnClick = CheckBox1Click\n";
    if (kind == "TEdit") text += "    Text = '$TARGETDIR$'\n";
    if (kind == "TListBox" || kind == "TComboBox") text += "    Items.Strings = ('one' 'two' 'three')\n";
    if (kind == "TMemo") {
      text += "    Lines.Strings = ('first line of the text' 'second line' 'third line')\n"
              "    ScrollBars = ssVertical\n";
    }
    text += "  end\n";
  }
  return text + "end\n";
}

void PreloadPagesOf100Controls(benchmark::State& state) {
  WizardBench bench;
  bench.putPage("Page", pageOf100Controls(),
                "IF (CheckBox3.Checked = True)  THEN  Button2.Enabled := True;\r\n");
  std::string file = std::string(WizardBench::kSupport) + "Page.dfm";
  for (auto _ : state) {
    bench.runtime.PreloadWizardDialog("0", file);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("pages of 100 controls");
}
BENCHMARK(PreloadPagesOf100Controls)->Unit(benchmark::kMicrosecond);

void ReadPageFilesOf100Controls(benchmark::State& state) {
  std::string file = tools::pagebuild::buildPageFile(pageOf100Controls());
  for (auto _ : state) {
    benchmark::DoNotOptimize(readPageFile(file));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(ReadPageFilesOf100Controls)->Unit(benchmark::kMicrosecond);

/// One evaluation of the rules of a page of N edit pairs bound to the
/// change handler, each pair with the four rules that set it round a circle
/// for ever: every evaluation runs to the pass limit. Its time per pair stays
/// flat as N grows.
void ApplyRulesThatNeverSettle(benchmark::State& state) {
  const auto pairs = static_cast<int>(state.range(0));
  WizardBench bench;
  std::string text = "object P: TForm\n";
  std::string rules;
  for (int i = 0; i < pairs; ++i) {
    std::string a = "A" + std::to_string(i), b = "B" + std::to_string(i);
    for (const std::string& name : {a, b})
      text += "  object " + name + ": TEdit\n    Text = '0'\n    OnChange = Edit1Change\n  end\n";
    rules += "IF (" + a + ".Text = 0)  THEN  " + b + ".Text := 1;\r\n" + "IF (" + b +
             ".Text = 1)  THEN  " + a + ".Text := 1;\r\n" + "IF (" + a + ".Text = 1)  THEN  " + b +
             ".Text := 0;\r\n" + "IF (" + b + ".Text = 0)  THEN  " + a + ".Text := 0;\r\n";
  }
  bench.putPage("Toggle", text + "end\n", rules);
  TPoolTemplate& page = bench.preload("0", "Toggle");
  for (auto _ : state) benchmark::DoNotOptimize(ApplyDialogRules(page));
  state.SetItemsProcessed(state.iterations() * pairs);
  state.SetLabel("edit pairs");
}
BENCHMARK(ApplyRulesThatNeverSettle)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace setup::wizard

BENCHMARK_MAIN();
