#pragma once
// A form with one control of every kind, menus nested two deep, and the
// display over a virtual-time forms bench: the fixture of the window tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/timer_control.h"
#include "platform/forms_fltk/fltk_test_util.h"

namespace platform::forms_fltk::testing {

using forms::rgb;

class SampleForm : public forms::Form {
 public:
  explicit SampleForm(forms::Desktop& desktop) : Form(desktop, "Sample") {
    for (forms::MenuItem* item : {&Open, &Line, &Close, &Hidden}) item->setContainer(&File);
    for (forms::Control* c :
         {static_cast<forms::Control*>(&Label1), static_cast<forms::Control*>(&Lamp)}) {
      c->setContainer(&Frame1);
    }
  }
  forms::MenuItem& File = add<forms::MenuItem>("File");
  forms::MenuItem& Open = add<forms::MenuItem>("Open");
  forms::MenuItem& Line = add<forms::MenuItem>("Line");
  forms::MenuItem& Close = add<forms::MenuItem>("Close");
  forms::MenuItem& Hidden = add<forms::MenuItem>("Hidden");
  forms::MenuItem& Go = add<forms::MenuItem>("Go");
  // Contents before their frame: the frame is drawn under them all the same.
  forms::Label& Label1 = add<forms::Label>("Label1");
  forms::Shape& Lamp = add<forms::Shape>("Lamp");
  forms::Frame& Frame1 = add<forms::Frame>("Frame1");
  forms::CommandButton& Command1 = add<forms::CommandButton>("Command1");
  forms::CheckBox& Check1 = add<forms::CheckBox>("Check1");
  forms::OptionButton& Option1 = add<forms::OptionButton>("Option1");
  forms::OptionButton& Option2 = add<forms::OptionButton>("Option2");
  forms::ListBox& List1 = add<forms::ListBox>("List1");
  forms::TextBox& Text1 = add<forms::TextBox>("Text1");
  forms::ComboBox& Combo1 = add<forms::ComboBox>("Combo1");
  forms::PictureBox& Picture1 = add<forms::PictureBox>("Picture1");
  forms::ProgressBar& Progress1 = add<forms::ProgressBar>("Progress1");
  forms::TimerControl& Timer1 = add<forms::TimerControl>("Timer1");

 protected:
  void design() override {
    setCaption("Campione \xE8");  // e grave in Windows-1252
    move(0, 0, 6000, 4200);
    File.setCaption("File");
    Open.setCaption("Open");
    Line.setCaption("-");
    Close.setCaption("Close");
    Close.setEnabled(false);
    Hidden.setCaption("Hidden");
    Hidden.setVisible(false);
    Go.setCaption("Go");
    Frame1.setCaption("Stato");
    Frame1.move(120, 120, 2700, 1200);
    Label1.setCaption("Carta");
    Label1.move(120, 360, 1500, 255);
    Lamp.move(1800, 360, 255, 255);
    Lamp.setShape(forms::Shape::kCircle);
    Lamp.setFillStyle(forms::Shape::kSolid);
    Lamp.setFillColor(rgb(224, 224, 224));
    Command1.setCaption("Invia");
    Command1.move(120, 1440, 1215, 375);
    Command1.setDefault(true);
    Check1.setCaption("Traccia");
    Check1.move(1440, 1440, 1400, 300);
    Option1.setCaption("ITA");
    Option1.move(120, 1920, 900, 300);
    Option1.setValue(true);
    Option2.setCaption("ROM");
    Option2.move(1080, 1920, 900, 300);
    List1.move(3000, 120, 2700, 1500);
    List1.setBackColor(rgb(192, 192, 192));
    List1.font().name = "Courier";
    List1.font().size = 9.75;
    List1.addItem("prima riga");
    List1.addItem("seconda riga");
    Text1.move(3000, 1800, 2700, 315);
    Combo1.move(3000, 2280, 2700, 315);
    Combo1.setStyle(forms::ComboBox::kDropdownList);
    Combo1.addItem("9600");
    Combo1.addItem("19200");
    Picture1.move(120, 2400, 375, 375);
    Picture1.setBackColor(rgb(0, 255, 0));
    Progress1.move(120, 3000, 2700, 300);
    Progress1.setValue(40);
  }
};

/// The sample form on a virtual-time desktop, with the display over it.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    display = openForTest(bench.loop, whyNot);
    if (!display) GTEST_SKIP() << whyNot;
    display->attach(bench.desktop);
  }

  /// Shows the form and paints its window.
  void show() {
    form.show();
    display->refresh();
  }
  /// Runs the user's actions that the window handed to the model, then
  /// brings the window up to what the model made of them.
  void settle() {
    bench.loop.doEvents();
    display->refresh();
  }
  FormView& view() {
    FormView* v = display->viewOf(form);
    if (!v) throw std::logic_error("the form has no window");
    return *v;
  }
  Fl_Widget& widget(const forms::Control& control) {
    ControlView* v = view().viewOf(control);
    if (!v) throw std::logic_error(control.displayName() + " has no widget");
    return v->widget();
  }

  forms::FormsBench bench;
  std::unique_ptr<FltkDisplay> display;
  SampleForm form{bench.desktop};
};

}  // namespace platform::forms_fltk::testing
