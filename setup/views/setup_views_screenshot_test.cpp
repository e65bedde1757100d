// Setup's pages as the window renderer draws them with setup's views:
// sample pages written as page files (folder choice, features, progress at
// 40 %, finish) loaded into the page model and shown, one of them again at
// 120 DPI, and a glass button and a PNG image with transparency; clicks on
// the views reach the model. Pictures are compared with testdata/ (see
// platform/forms_fltk/fltk_test_util.h for how references are refreshed).

#include "setup/engines/cache/instance_test_util.h"
#include "setup/views/balloon_window.h"
#include "setup/views/folder_chooser.h"
#include "setup/views/setup_views.h"
#include "setup/views/tray_stand_in.h"
#include "setup/wizard/pages/aero_png_controls.h"
#include "setup/wizard/pages/glass_controls.h"
#include "setup/wizard/pages/wizard_test_util.h"
#include "setup/wizard/pictures/png_picture.h"
#include "setup/wizard/runtime/progress_pump.h"
#include "setup/wizard/tray/tray_icon.h"

#include "platform/forms_fltk/fltk_test_util.h"

#include <FL/x.H>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace setup::views {
namespace {

using platform::forms::Control;
using platform::forms_fltk::FltkDisplay;
using platform::forms_fltk::FormView;
using wizard::TPoolTemplate;

/// The header every sample page shares: a white band with a glowing title
/// and the back arrow, a bevel under it, and the glass-look buttons.
std::string samplePage(const std::string& name, const std::string& caption,
                       const std::string& body) {
  // The body goes in just before the form's closing end, so each object in it must close itself.
  // The name also forms the class name: "Folder" becomes "object Folder: TFolderForm".
  return "object " + name + ": T" + name +
         "Form\n"
         "  BorderStyle = bsDialog\n"
         "  Caption = '" +
         caption +
         "'\n"
         "  ClientHeight = 300\n"
         "  ClientWidth = 460\n"
         "  OnShow = FormShow\n"
         "  object Panel1: TPanel\n"
         "    Left = 0\n    Top = 0\n    Width = 460\n    Height = 50\n"
         "    BevelOuter = bvNone\n    Color = clWindow\n"
         "    object GlowLabel1: TGlowLabel\n"
         "      Left = 44\n      Top = 14\n      Width = 300\n      Height = 20\n"
         "      Caption = '" +
         caption +
         "'\n      Glow = True\n    end\n"
         "    object AeroBackButton1: TAeroBackButton\n"
         "      Left = 8\n      Top = 12\n      Tag = 2\n    end\n"
         "  end\n"
         "  object Bevel1: TBevel\n"
         "    Left = 0\n    Top = 255\n    Width = 460\n    Height = 2\n    Shape = bsTopLine\n  "
         "end\n"
         "  object AeroButton1: TAeroButton\n"
         "    Left = 290\n    Top = 266\n    Width = 75\n    Height = 25\n"
         "    Caption = '&Next >'\n    Default = True\n    Tag = 1\n  end\n"
         "  object AeroButton2: TAeroButton\n"
         "    Left = 375\n    Top = 266\n    Width = 75\n    Height = 25\n"
         "    Caption = 'Cancel'\n    Tag = 3\n  end\n" +
         body + "end\n";
}

// Shown at 96 and again at 120 DPI, so the two reference pictures differ by scale alone.
const char* const kFolderBody =
    "  object Label1: TLabel\n"
    "    Left = 16\n    Top = 70\n    Width = 420\n    Height = 30\n"
    "    Caption = 'Setup will install Acme in this folder.'\n  end\n"
    "  object Edit1: TEdit\n"
    "    Left = 16\n    Top = 110\n    Width = 330\n    Height = 21\n"
    "    Text = 'C:\\Program Files\\Acme'\n    Tag = 2\n  end\n"
    "  object Button1: TButton\n"
    "    Left = 356\n    Top = 108\n    Width = 90\n    Height = 25\n"
    "    Caption = 'B&rowse...'\n  end\n"
    "  object StaticText1: TStaticText\n"
    "    Left = 16\n    Top = 150\n    Width = 300\n    Height = 17\n"
    "    Caption = 'Space required: 12,345 KB'\n  end\n";

// The tree and the three texts carry no content here. The nodes come from the component table when
// the page is prepared, or from the test itself through addChild.
const char* const kFeaturesBody =
    "  object TreeView1: TTreeView\n"
    "    Left = 16\n    Top = 64\n    Width = 250\n    Height = 180\n    Tag = 1\n  end\n"
    "  object GroupBox1: TGroupBox\n"
    "    Left = 276\n    Top = 60\n    Width = 170\n    Height = 184\n"
    "    Caption = 'Description'\n  end\n"
    "  object StaticText1: TStaticText\n"
    "    Left = 286\n    Top = 84\n    Width = 150\n    Height = 60\n    Tag = 2\n  end\n"
    "  object StaticText2: TStaticText\n"
    "    Left = 286\n    Top = 200\n    Width = 150\n    Height = 17\n    Tag = 3\n  end\n"
    "  object StaticText3: TStaticText\n"
    "    Left = 286\n    Top = 220\n    Width = 150\n    Height = 17\n    Tag = 4\n  end\n";

// Neither the bar nor the gauge has a position in the text; the test moves them through
// ProgressPump, as a running installation would.
const char* const kProgressBody =
    "  object StaticText1: TStaticText\n"
    "    Left = 16\n    Top = 70\n    Width = 420\n    Height = 17\n"
    "    Caption = 'Copying files...'\n    Tag = 1\n  end\n"
    "  object ProgressBar1: TProgressBar\n"
    "    Left = 16\n    Top = 100\n    Width = 428\n    Height = 17\n    Tag = 1\n  end\n"
    "  object Gauge1: TGauge\n"
    "    Left = 16\n    Top = 130\n    Width = 428\n    Height = 20\n"
    "    ForeColor = clNavy\n    Tag = 1\n  end\n";

// The hex must be that of a whole encoded PNG file, since it lands between the braces of
// PngImage.Data as binary property data.
std::string finishBody(const std::string& pictureHex) {
  return "  object Label1: TLabel\n"
         "    Left = 16\n    Top = 70\n    Width = 300\n    Height = 30\n"
         "    Caption = 'Acme is installed.'\n  end\n"
         "  object CheckBox1: TRzCheckBox\n"
         "    Left = 16\n    Top = 110\n    Width = 200\n    Height = 17\n"
         "    Caption = 'Start Acme now'\n    Checked = True\n  end\n"
         "  object AeroPngImage1: TAeroPngImage\n"
         "    Left = 380\n    Top = 70\n    Width = 64\n    Height = 64\n"
         "    PngImage.Data = {" +
         pictureHex +
         "}\n  end\n"
         "  object FlashFrame1: TFlashFrame\n"
         "    Left = 16\n    Top = 140\n    Width = 200\n    Height = 100\n"
         "    Movie = 'C:\\Temp\\kiv1\\intro.swf'\n  end\n"
         "  object HTMLViewer1: THTMLViewer\n"
         "    Left = 226\n    Top = 140\n    Width = 220\n    Height = 100\n  end\n";
}

/// A round picture fading out to its edge, transparent around it.
wizard::PngImage roundPicture(int side) {
  // The centre lies at side / 2, between pixels when the side is even, so distances are taken from
  // pixel middles (x + 0.5) to keep the circle symmetrical.
  wizard::PngImage picture(side, side, wizard::PngImage::kRgbAlpha);
  const double r = side / 2.0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double dx = x + 0.5 - r;
      const double dy = y + 0.5 - r;
      const double d = std::sqrt(dx * dx + dy * dy) / r;
      // Red grows by 3 a column and must stay within a byte: at side 64 the last column gives 40 +
      // 63 * 3 = 229. A side above 72 would wrap round.
      picture.setColor(x, y, {static_cast<std::uint8_t>(40 + x * 3), 120, 200});
      // Outside the circle 1 - d * d would be negative, hence the explicit 0. At side 48 the
      // corner pixel has d of about 1.38 and gets 0, while a pixel next to the centre gets 254.
      picture.setAlpha(x, y, d >= 1 ? 0 : static_cast<int>(255 * (1 - d * d)));
    }
  }
  return picture;
}

// The loop variable is unsigned on purpose: a plain char holding 0x89 may be negative, would widen
// to FFFFFF89 and be cut to "FF" by the three-byte buffer. As it stands, 0x89 gives "89".
std::string hexOf(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  return hex;
}

// Joins the wizard bench, which holds the model and a loop driven by hand, to a real FLTK display.
// Tests change the model or send events to widgets, call settle, and then check the model or
// compare a picture.
class SetupViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    display = platform::forms_fltk::testing::openForTest(bench.forms.loop, whyNot);
    // The skip ends SetUp and keeps the test body from running, so the tests may use display
    // without a null check.
    if (!display) GTEST_SKIP() << whyNot;
    // The factories and the form scale have to be known before the desktop is attached and pages
    // get their views. The text metrics come last because they measure with the display opened
    // above.
    registerSetupViews();
    display->attach(bench.forms.desktop);
    bench.runtime.setTextMetrics(drawnTextMetrics());
  }

  /// Writes the page, preloads and prepares it, and shows it.
  TPoolTemplate& showPage(const std::string& name, const std::string& text) {
    // The page file must exist before preload reads it, and preparation comes before showing
    // because it fills controls such as the feature tree from the runtime. Anything the page
    // depends on, like the DPI or the component table, is therefore set before this call.
    bench.putPage(name, text, "");
    TPoolTemplate& page = bench.preload(name, name);
    bench.runtime.PrepareWizardDialog(name);
    std::string clicked;
    bench.runtime.ShowWizardDialog(name, clicked, false);  // not modal: the test goes on
    settle();
    return page;
  }
  // Runs the queued actions first and only then brings the windows up to date, so that the widgets
  // show what those actions did to the model.
  void settle() {
    bench.forms.loop.doEvents();
    display->refresh();
  }
  // Throws instead of returning null, so a page without a window fails its test with a message and
  // callers can use the reference directly.
  FormView& view(const TPoolTemplate& page) {
    FormView* v = display->viewOf(page);
    if (!v) throw std::logic_error("the page has no window");
    return *v;
  }
  void expectLooksLike(const TPoolTemplate& page, const std::string& name) {
    platform::forms_fltk::testing::expectLooksLike(view(page).window(),
                                                   std::string(VIEWS_TESTDATA) + "/" + name);
  }

  // The display is declared after the bench and so is destroyed first, while the loop and the
  // desktop it was attached to still exist.
  wizard::WizardBench bench;
  std::unique_ptr<FltkDisplay> display;
};

TEST_F(SetupViewsTest, SamplePagesAsDrawn) {
  TPoolTemplate& folder =
      showPage("Folder", samplePage("Folder", "Destination folder", kFolderBody));
  // At 96 DPI the scale is 1, so the window has exactly the ClientWidth of the page text.
  EXPECT_EQ(view(folder).window().w(), 460);
  expectLooksLike(folder, "folder_page.png");
  folder.hide();

  // The feature tree of a component table: nodes, check marks, and the
  // selected feature's description and size beside it.
  // A child ticked: its parent is ticked with it, its sibling is not.
  InstanceBench instance;
  // The backslash makes a path: Help and Samples belong under Program, which is defined before
  // them. All four start unticked.
  instance.table.DefineComponent("Program", "The program and its help.", false);
  instance.table.DefineComponent("Program\\Help", "The help.", false);
  instance.table.DefineComponent("Program\\Samples", "Samples.", false);
  instance.table.DefineComponent("Tools", "Tools.", false);
  // Has to come before showPage, whose preparation step builds the tree's nodes from this table.
  bench.runtime.setComponentTable(&instance.table);
  TPoolTemplate& features =
      showPage("Features", samplePage("Features", "Select features", kFeaturesBody));
  auto& tree = *features.findAs<wizard::PageTreeView>("TreeView1");
  ASSERT_EQ(tree.nodes().size(), 4u);
  wizard::tickFeatureOnPage(features, tree, &instance.table, "Program\\Samples", true);
  EXPECT_TRUE(instance.table.GetComponentState("Program"));
  EXPECT_FALSE(instance.table.GetComponentState("Program\\Help"));
  // The node's selection and the page's SelectedFeature are set separately here, since no click
  // does it; the labels beside the tree are then refreshed by hand for the picture.
  tree.setSelected(tree.nodes().front());
  features.SelectedFeature = "Program";
  features.RefreshFeatureInfoLabels();
  settle();
  expectLooksLike(features, "features_page.png");
  features.hide();

  TPoolTemplate& progress =
      showPage("Progress", samplePage("Progress", "Installing", kProgressBody));
  wizard::ProgressPump pump(bench.script.variables, bench.runtime);
  // 40 out of a total of 100, which the bar is expected to show as the value 40.
  pump.PumpDialogProgress("Copying files...", false, 40, 100, 0);
  settle();
  EXPECT_EQ(progress.findAs<wizard::PageProgressBar>("ProgressBar1")->value(), 40);
  expectLooksLike(progress, "progress_page.png");
  progress.hide();

  const std::string finish =
      samplePage("Finish", "Completed", finishBody(hexOf(roundPicture(48).encode())));
  TPoolTemplate& done = showPage("Finish", finish);
  // The source holds a heading, a link and a script element, so one picture covers how the viewer
  // treats each of them.
  done.LoadViewerSource(*done.find("HTMLViewer1"),
                        "<h1>Thank you</h1><p>Read the <a href='notes.htm'>notes</a>.</p>"
                        "<script>never()</script>");
  settle();
  expectLooksLike(done, "finish_page.png");
}

TEST_F(SetupViewsTest, APageAt120Dpi) {
  // Set before the page is shown, because pageScale takes the screen's DPI from the page's
  // runtime. The page text gives no PixelsPerInch, so the design side stays at 96 and the factor
  // is 120 / 96 = 1.25.
  bench.runtime.setScreenDpi(120);
  TPoolTemplate& page = showPage("Folder", samplePage("Folder", "Destination folder", kFolderBody));
  EXPECT_EQ(view(page).window().w(), 575);  // 460 designer pixels at 125 %
  expectLooksLike(page, "folder_page_120dpi.png");
}

TEST_F(SetupViewsTest, AGlassButtonAndAPngImage) {
  // A small form without the shared header, so the pictures hold little besides the controls under
  // test. The second caption has both a single ampersand, which marks a shortcut letter, and a
  // doubled one, which stands for the character itself.
  const std::string text =
      "object Pictures: TPicturesForm\n"
      "  ClientHeight = 80\n  ClientWidth = 200\n"
      "  object AeroButton1: TAeroButton\n"
      "    Left = 10\n    Top = 25\n    Width = 90\n    Height = 30\n"
      "    Caption = '&Install'\n  end\n"
      "  object GlowLabel1: TGlowLabel\n"
      "    Left = 10\n    Top = 60\n    Width = 100\n    Height = 16\n"
      "    Caption = '&Ready && set'\n  end\n"
      "  object AeroPngImage1: TAeroPngImage\n"
      "    Left = 120\n    Top = 8\n    Width = 64\n    Height = 64\n"
      "    PngImage.Data = {" +
      hexOf(roundPicture(64).encode()) +
      "}\n  end\n"
      "end\n";
  TPoolTemplate& page = showPage("Pictures", text);
  auto& button = *page.findAs<wizard::AeroButton>("AeroButton1");
  expectLooksLike(page, "glass_button_and_png.png");

  // The mouse over the button is the model's: its face follows.
  Fl_Widget& widget = view(page).viewOf(button)->widget();
  platform::forms_fltk::testing::sendMouse(view(page).window(), FL_ENTER, widget.x() + 5,
                                           widget.y() + 5);
  // The hover reaches the model through the loop, and the refresh in settle then redraws the
  // button, so both the flag and the picture are checked afterwards.
  settle();
  EXPECT_TRUE(button.hot);
  expectLooksLike(page, "glass_button_hot.png");

  int clicks = 0;
  // The handler captures a local by reference, which holds because the click is delivered by the
  // settle call below, inside this test.
  button.onClick = [&clicks] { ++clicks; };
  platform::forms_fltk::testing::clickOn(widget);
  EXPECT_EQ(clicks, 0) << "the click waits for the loop, as every user action";
  settle();
  EXPECT_EQ(clicks, 1);
}

TEST_F(SetupViewsTest, AClickOnTheTreeSelectsInTheModel) {
  TPoolTemplate& page =
      showPage("Features", samplePage("Features", "Select features", kFeaturesBody));
  auto& tree = *page.findAs<wizard::PageTreeView>("TreeView1");
  // No component table is set here, so the tree starts without nodes and the test adds its own two
  // rows.
  tree.addChild(nullptr, "Program").imageIndex = 1;
  tree.addChild(nullptr, "Tools").imageIndex = 0;
  settle();
  // The press below lands 2 + 17 + 8 = 27 pixels down: 2 above the first row, 17 for that row,
  // then 8 into the second. 60 pixels across is past the indent and the check mark, so it hits the
  // text.
  Fl_Widget& widget = view(page).viewOf(tree)->widget();
  // The second row's text.
  platform::forms_fltk::testing::sendMouse(view(page).window(), FL_PUSH, widget.x() + 60,
                                           widget.y() + 2 + 17 + 8);
  EXPECT_EQ(tree.selected(), nullptr) << "the widget leaves the selection to the model";
  settle();
  ASSERT_NE(tree.selected(), nullptr);
  EXPECT_EQ(tree.selected()->text, "Tools");
}

TEST_F(SetupViewsTest, TheWheelAndTheScrollBarMoveTheMemoInTheModel) {
  TPoolTemplate& page = showPage(
      "Readme", samplePage("Readme", "Read me",
                           "  object Memo1: TMemo\n"
                           "    Left = 16\n    Top = 60\n    Width = 428\n    Height = 120\n"
                           "    ScrollBars = ssVertical\n    ReadOnly = True\n  end\n"));
  auto& memo = *page.findAs<wizard::PageMemo>("Memo1");
  std::string text;
  // Forty rows are far more than a box 120 pixels high can show, which leaves room for both the
  // wheel step and the full page down.
  for (int line = 1; line <= 40; ++line) text += "Line " + std::to_string(line) + "\r\n";
  memo.setText(text);
  settle();
  Fl_Widget& widget = view(page).viewOf(memo)->widget();
  Fl_Window& window = view(page).window();
  // FLTK keeps the wheel distance in this global rather than in the event call, so it is set
  // before the event is sent. A positive value scrolls down, and one notch is expected to move
  // three rows.
  Fl::e_dy = 1;
  platform::forms_fltk::testing::sendMouse(window, FL_MOUSEWHEEL, widget.x() + 40, widget.y() + 20);
  EXPECT_EQ(memo.topRow(), 0) << "the widget leaves the scrolling to the model";
  settle();
  EXPECT_EQ(memo.topRow(), 3);
  // Below the thumb on the bar: a page down.
  platform::forms_fltk::testing::sendMouse(window, FL_PUSH, widget.x() + widget.w() - 8,
                                           widget.y() + widget.h() - 24);
  // The press was 8 pixels in from the right edge, on the bar, and 24 up from the bottom. With
  // just three rows scrolled the thumb is still near the top, so that spot lies below it.
  settle();
  EXPECT_EQ(memo.topRow(), 3 + memo.visibleRows());
}

TEST_F(SetupViewsTest, TheBackArrowAndALinkActOnThePage) {
  // The bench's drive_c folder is the machine's drive C:, so this file is C:\Temp\kiv1\notes.htm,
  // the path the relative link is expected to resolve to.
  bench.machine.put("drive_c/Temp/kiv1/notes.htm", "<p>The notes.</p>");
  const std::string finish =
      samplePage("Finish", "Completed", finishBody(hexOf(roundPicture(48).encode())));
  TPoolTemplate& page = showPage("Finish", finish);
  Control& viewer = *page.find("HTMLViewer1");
  page.LoadViewerSource(viewer, "<p><a href='notes.htm'>notes</a></p>");
  settle();

  // The link: the page host follows it to the support folder's page.
  Fl_Widget& html = view(page).viewOf(viewer)->widget();
  platform::forms_fltk::testing::sendMouse(view(page).window(), FL_PUSH, html.x() + 12,
                                           html.y() + 10);
  // Press and release go to the same spot, as the two halves of one click on the link text.
  platform::forms_fltk::testing::sendMouse(view(page).window(), FL_RELEASE, html.x() + 12,
                                           html.y() + 10);
  settle();
  EXPECT_EQ(page.viewerDocument(viewer).currentFile, "C:\\Temp\\kiv1\\notes.htm");

  // The back arrow: its own mouse handling ends the page with Back.
  auto& back = *page.findAs<wizard::AeroPngButton>("AeroBackButton1");
  platform::forms_fltk::testing::clickOn(view(page).viewOf(back)->widget());
  // -1 is the result code while the page is still undecided; checking it here proves the click was
  // queued and not handled inside the event.
  EXPECT_EQ(page.ResultCode, -1) << "nothing before the loop runs the user's action";
  settle();
  EXPECT_EQ(page.ResultCode, kPageBack);
}

TEST_F(SetupViewsTest, ABalloonWindowWhereItsLayoutPutsIt) {
  wizard::TSxBalloonManager balloons(bench.forms.loop, wizard::DesktopLayout{});
  // Declared after the manager it refers to, so the windows are destroyed first.
  BalloonWindows windows(bench.forms.loop, balloons);
  int clicked = 0;
  wizard::TSxBalloonForm::Events events;
  events.OnBalloonUserClick = [&clicked] { ++clicked; };
  ASSERT_TRUE(balloons.ShowCustomBalloon("Acme", "The files are copied.", wizard::BalloonKind::Info,
                                         0, events));
  // sync matches the windows to the manager's current balloon. Nothing in this test calls it
  // automatically, so it is called after showing and again after the click.
  windows.sync();
  ASSERT_NE(windows.window(), nullptr);
  // Read before the click, while the balloon is still the manager's current one.
  const wizard::BalloonLayout& layout = balloons.current()->layout();
  EXPECT_EQ(windows.window()->x(), layout.left);
  EXPECT_EQ(windows.window()->y(), layout.top);
  EXPECT_EQ(windows.window()->w(), layout.width);
  platform::forms_fltk::testing::expectLooksLike(*windows.window(),
                                                 std::string(VIEWS_TESTDATA) + "/balloon.png");

  // A click on the balloon is the balloon's: it closes, and its window goes.
  platform::forms_fltk::testing::sendMouse(*windows.window(), FL_PUSH, 30, 30);
  // The count must still be 0 after the release: the balloon's handler runs from the loop, in
  // settle, and the next sync drops the window.
  platform::forms_fltk::testing::sendMouse(*windows.window(), FL_RELEASE, 30, 30);
  EXPECT_EQ(clicked, 0);
  settle();
  windows.sync();
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(windows.window(), nullptr);
}

TEST_F(SetupViewsTest, ACheckMarkClickedTicksTheFeatureInTheTable) {
  InstanceBench instance;
  ComponentTable& table = instance.table;
  // Program and Help start ticked, so a single click has to clear them both; Tools starts unticked
  // and has no part in the click.
  table.DefineComponent("Program", "The program", true);
  table.DefineComponent("Program\\Help", "Its help", true);
  table.DefineComponent("Tools", "Tools", false);
  bench.runtime.setComponentTable(&table);
  TPoolTemplate& page =
      showPage("Features", samplePage("Features", "Select features", kFeaturesBody));
  auto& tree = *page.findAs<wizard::PageTreeView>("TreeView1");
  ASSERT_EQ(tree.nodes().size(), 3u) << "the page's preparation filled the tree";

  // The check mark of the first row, one indent in.
  Fl_Widget& widget = view(page).viewOf(tree)->widget();
  // The first row begins 2 pixels down and is 17 high, so its middle is 2 + 8 = 10 pixels below
  // the widget's top.
  const int rowMiddle = widget.y() + 2 + 17 / 2;
  // 28 pixels across: 3 of margin, 19 for one indent, then 6 into the check mark. Further right
  // the press would land on the text and select the row instead.
  platform::forms_fltk::testing::sendMouse(view(page).window(), FL_PUSH, widget.x() + 3 + 19 + 6,
                                           rowMiddle);
  EXPECT_TRUE(table.GetComponentState("Program")) << "not before the loop runs the action";
  settle();
  EXPECT_FALSE(table.GetComponentState("Program"));
  EXPECT_FALSE(table.GetComponentState("Program\\Help")) << "with the features below it";
  // The node's image must follow the table, index 0 being the unticked mark.
  EXPECT_EQ(tree.nodes().front()->imageIndex, 0);
}

TEST_F(SetupViewsTest, TheTrayIconAndItsBalloonWhereAPersonCanClickThem) {
  // This X server has no notification area: the icon is a small window of
  // its own in the screen's corner.
  wizard::RecordingShellNotify shell;
  wizard::TTrayIcon* tray = nullptr;
  std::vector<std::string> messages;
  TrayStandIn standIn(
      bench.forms.loop, shell,
      [&](std::uint32_t, std::uint32_t message, std::uint32_t, std::uint32_t lParam) {
        messages.push_back(std::to_string(lParam));
        if (tray) tray->WindowProc(message, 0, lParam);
      });
  ASSERT_EQ(TrayStandIn::Place::Taskbar, standIn.place());
  wizard::TTrayIcon icon(standIn, 0x7E01, "Setup");
  tray = &icon;
  int clicks = 0;
  icon.OnClick = [&clicks] { ++clicks; };
  icon.setVisible(true);
  icon.setHint("Acme");
  ASSERT_NE(standIn.iconWindow(), nullptr);
  EXPECT_STREQ("Acme", standIn.iconWindow()->label());
  platform::forms_fltk::testing::expectLooksLike(*standIn.iconWindow(),
                                                 std::string(VIEWS_TESTDATA) + "/tray_icon.png");

  icon.setBalloonTitle("Acme");
  icon.setBalloonHint("The files are copied. The setup goes on in the background.");
  icon.setBalloonFlags(wizard::TBalloonFlags::bfInfo);
  // In milliseconds, and the same figure the bench's clock is advanced by further down, which
  // brings the time-out without real waiting.
  icon.setBalloonTimeout(10000);
  icon.ShowBalloonHint();
  ASSERT_NE(standIn.balloonWindow(), nullptr);
  platform::forms_fltk::testing::expectLooksLike(*standIn.balloonWindow(),
                                                 std::string(VIEWS_TESTDATA) + "/tray_balloon.png");

  // A click on the icon is the icon's click in the model; the balloon goes
  // by itself after its time.
  platform::forms_fltk::testing::sendMouse(*standIn.iconWindow(), FL_PUSH, 10, 10);
  platform::forms_fltk::testing::sendMouse(*standIn.iconWindow(), FL_RELEASE, 10, 10);
  EXPECT_EQ(0, clicks) << "after the event, on the loop";
  settle();
  EXPECT_EQ(1, clicks);
  bench.forms.advance(10000);
  EXPECT_EQ(nullptr, standIn.balloonWindow());
  // The values are the Windows message numbers: 513 and 514 are WM_LBUTTONDOWN and WM_LBUTTONUP,
  // and 1028 is WM_USER + 4, NIN_BALLOONTIMEOUT. Comparing the whole list also shows that nothing
  // else was sent, not even when the balloon appeared.
  EXPECT_EQ((std::vector<std::string>{"513", "514", "1028"}), messages)
      << "left button down, up, then the balloon's time out";
  // The time-out must also clear the balloon flag in the icon's data, or a later change to the
  // icon could bring the balloon up again.
  EXPECT_FALSE(icon.data().flags & wizard::kNifInfo);
  icon.setVisible(false);
  EXPECT_EQ(nullptr, standIn.iconWindow());
}

TEST_F(SetupViewsTest, WhereTheDesktopHasANotificationAreaTheIconAsksToDockThere) {
  // A notification area of the test's own: the owner of the system tray
  // selection, which the docking request reaches.
  const Atom selection = XInternAtom(
      fl_display, ("_NET_SYSTEM_TRAY_S" + std::to_string(fl_screen)).c_str(), False);
  // Never mapped: a window needs only to exist to own the selection. The selection's name ends in
  // the screen number, so screen 0 uses _NET_SYSTEM_TRAY_S0.
  const ::Window area = XCreateSimpleWindow(fl_display, RootWindow(fl_display, fl_screen), 0, 0,
                                            100, 30, 0, 0, 0);
  XSetSelectionOwner(fl_display, selection, area, CurrentTime);
  XSync(fl_display, False);
  struct Gone {
    ::Window area;
    ~Gone() {
      XDestroyWindow(fl_display, area);
      XSync(fl_display, False);
    }
  } gone{area};

  wizard::RecordingShellNotify shell;
  TrayStandIn standIn(bench.forms.loop, shell, nullptr);
  ASSERT_EQ(TrayStandIn::Place::NotificationArea, standIn.place());
  wizard::TTrayIcon icon(standIn, 0x7E01, "Setup");
  icon.setVisible(true);
  ASSERT_NE(standIn.iconWindow(), nullptr);
  XEvent request{};
  // This call looks for an event that has arrived and does not wait for one, so the docking
  // request must have been sent by the time the icon became visible.
  ASSERT_TRUE(XCheckTypedWindowEvent(fl_display, area, ClientMessage, &request));
  EXPECT_EQ(XInternAtom(fl_display, "_NET_SYSTEM_TRAY_OPCODE", False),
            request.xclient.message_type);
  EXPECT_EQ(0, request.xclient.data.l[1]) << "SYSTEM_TRAY_REQUEST_DOCK";
  // In a docking request the data holds the time, then the opcode, then the id of the window to
  // embed, which must be the icon's.
  EXPECT_EQ(static_cast<long>(fl_xid(standIn.iconWindow())), request.xclient.data.l[2]);
}

/// The button of `window` labelled `label`.
Fl_Widget& buttonOf(Fl_Window& window, const std::string& label) {
  // Searches direct children only and returns the first match. The null check comes first because
  // a child may have no label, and comparing a string with a null pointer is undefined.
  for (int i = 0; i < window.children(); ++i) {
    Fl_Widget* child = window.child(i);
    if (child->label() && label == child->label()) return *child;
  }
  throw std::logic_error("no button " + label);
}

TEST_F(SetupViewsTest, TheFolderChooserOffersTheMachinesDrivesAndFoldersAsWindowsPaths) {
  bench.machine.mkdir("drive_c/Program Files/Acme");
  bench.machine.mkdir("drive_c/Program Files/Other");
  bench.machine.mkdir("drive_d/Apps");
  MachineFolderPrompter prompter(bench.forms.loop, bench.forms.prompter, bench.machine.fs());
  std::string openedAt;
  // chooseFolder returns only once the chooser is closed, so the test acts from this callback
  // while the window is up.
  prompter.onShown = [&](FolderChooserWindow& window) {
    // Noted before openAt moves the selection, so the starting folder can be checked after the
    // chooser has closed.
    openedAt = window.selected();
    platform::forms_fltk::testing::expectLooksLike(
        window, std::string(VIEWS_TESTDATA) + "/folder_chooser.png");
    window.openAt("D:\\Apps");
    // OK must return the folder chosen through openAt, D:\Apps, and not the one the chooser opened
    // at.
    platform::forms_fltk::testing::clickOn(buttonOf(window, "OK"));
  };
  // The page's folder does not exist yet: the chooser opens at the nearest
  // folder that does.
  EXPECT_EQ("D:\\Apps", prompter.chooseFolder({"Choose the folder to install Acme in.",
                                               "C:\\Program Files\\Acme\\App"}));
  EXPECT_EQ("C:\\Program Files\\Acme", openedAt);

  // Replaces the first callback, so the second chooser is cancelled, which has to come back as
  // nullopt and not as an empty path.
  prompter.onShown = [&](FolderChooserWindow& window) {
    platform::forms_fltk::testing::clickOn(buttonOf(window, "Cancel"));
  };
  // A host path is no folder of the machine: the chooser opens at drive C:.
  EXPECT_EQ(std::nullopt, prompter.chooseFolder({"", "/home"}));
}

}  // namespace
}  // namespace setup::views
