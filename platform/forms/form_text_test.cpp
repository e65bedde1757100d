/*
 * Compares the whole text of two forms with the expected one, so a surplus line fails as surely as
 * a missing one. The controls are added first and get their values in a design function, which
 * runs when show() loads the form; showing is needed because hidden controls are left out. The
 * first form covers position, colours, menus and disabled states, the second ticks and control
 * characters.
 */
#include "platform/forms/form_text.h"

#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"

namespace platform::forms {
namespace {

TEST(FormText, ShowsWhatTheFormShowsWithinItsSize) {
  FormsBench bench;
  Form form(bench.desktop, "Main");
  // The menus are added before the other controls, yet come last in the text.
  auto& tools = form.add<MenuItem>("M6");
  auto& status = form.add<MenuItem>("M61");
  auto& line = form.add<MenuItem>("T1");
  auto& voidItem = form.add<MenuItem>("M63");
  auto& hidden = form.add<MenuItem>("M99");
  auto& frame = form.add<Frame>("Frame1");
  auto& label = form.add<Label>("Label2");
  auto& lamp = form.add<Shape>("Shape1");
  auto& marker = form.add<Shape>("Shape12");
  auto& link = form.add<PictureBox>("Picture2");
  auto& plain = form.add<PictureBox>("Picture3");
  auto& list = form.add<ListBox>("List1");
  auto& below = form.add<CommandButton>("Command4");
  auto& language = form.add<CommandButton>("Command18", 1);
  auto& gone = form.add<Label>("Label9");
  auto& traced = form.add<CheckBox>("Check1");
  auto& dotted = form.add<Shape>("Shape10");
  auto& blank = form.add<Frame>("Frame5");
  // Captures the local references, which are still alive when show() calls it.
  form.setDesign([&](Form& f) {
    f.setCaption("Kevarun ( Istanza 1 )");
    f.move(0, 0, 10290, 5205);
    for (MenuItem* item : {&status, &line, &voidItem, &hidden}) item->setContainer(&tools);
    tools.setCaption("Strumenti");
    status.setCaption("Verifica stato ECR");
    line.setCaption("-");
    voidItem.setCaption("Annullo scontrino");
    voidItem.setEnabled(false);
    hidden.setCaption("nascosto");
    hidden.setVisible(false);
    frame.setCaption("Stato Ecr");
    frame.move(0, 3960, 8895, 1245);
    label.setContainer(&frame);
    label.setCaption("FIS 41");
    // Relative to the frame: 3960 + 300 = 4260, which is within the form's height of 5205.
    label.move(120, 300, 2055, 255);
    lamp.setContainer(&frame);
    lamp.move(2280, 300, 255, 255);
    lamp.setFillStyle(Shape::kSolid);
    lamp.setFillColor(rgb(0, 255, 0));
    marker.move(9120, 360, 975, 735);
    // The fill style is left at its default, so the red border is what gets described.
    marker.setBorderColor(rgb(255, 0, 0));
    link.move(600, 720, 375, 375);
    // A colour without a name, written as #010203.
    link.setBackColor(rgb(1, 2, 3));
    // Keeps its default back colour and so gets no line.
    plain.move(0, 0, 375, 375);
    list.move(0, 480, 8895, 2595);
    for (const char* item : {"uno", "due", "tre"}) list.addItem(item);
    below.move(0, 5760, 2175, 495);  // below the window: never seen
    language.setCaption("ROM");
    language.move(9180, 1140, 855, 615);
    language.setEnabled(false);
    gone.setVisible(false);
    traced.setContainer(&frame);  // disabled with its frame
    frame.setEnabled(false);
    traced.setCaption("Traccia");
    traced.setValue(CheckBox::kChecked);
    traced.move(120, 120, 1500, 300);
    dotted.move(0, 0, 975, 735);  // default colours: a decoration
    // Lies within the form but has no caption, which leaves it out.
    blank.move(8940, 20, 1335, 5175);
    label.setForeColor(rgb(0, 0, 128));
  });
  form.show();

  // The limit of 2 drops "uno". Check1 follows Command18 because the order is that of adding, not
  // of containers. The disabled frame marks Check1 but not Label2 or Shape1, since labels and
  // shapes carry no state in the text.
  EXPECT_EQ(describeForm(form, 2),
            "Main: \"Kevarun ( Istanza 1 )\"\n"
            "Frame1: \"Stato Ecr\"\n"
            "Label2: \"FIS 41\" (dark blue)\n"
            "Shape1: green\n"
            "Shape12: outline red\n"
            "Picture2: #010203\n"
            "List1:\n"
            "  due\n"
            "  tre\n"
            "Command18(1): [ROM] (disabled)\n"
            "Check1: [x] \"Traccia\" (disabled)\n"
            "menu M6 \"Strumenti\"\n"
            "  M61 \"Verifica stato ECR\"\n"
            "  M63 \"Annullo scontrino\" (disabled)\n");
}

TEST(FormText, TicksOfCheckBoxListsAndControlCharactersAreShown) {
  FormsBench bench;
  Form form(bench.desktop, "GestioneFolder");
  auto& files = form.add<ListBox>("List1");
  auto& box = form.add<TextBox>("Text1");
  form.setDesign([&](Form& f) {
    f.move(0, 0, 6000, 6000);
    files.setStyle(ListBox::kCheckBoxes);
    files.move(0, 0, 3000, 2000);
    // The second item holds a line break, which must come out as <0D><0A> within one line.
    for (const char* item : {"A.TXT", "B\r\n12-12-2026 R:$1033.TXT"}) files.addItem(item);
    // Comes after the items, as the index has to exist.
    files.setSelected(0, true);
    box.move(0, 2400, 3000, 300);
    box.setText("x\ty");
  });
  form.show();
  // No caption was set, so the form's name stands in its place. The default limit of 10 shows both
  // items.
  EXPECT_EQ(describeForm(form),
            "GestioneFolder: \"GestioneFolder\"\n"
            "List1:\n"
            "  [x] A.TXT\n"
            "  [ ] B<0D><0A>12-12-2026 R:$1033.TXT\n"
            "Text1: \"x<09>y\"\n");
}

}  // namespace
}  // namespace platform::forms
