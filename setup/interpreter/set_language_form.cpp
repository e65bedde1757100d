/*
 * Lays out and fills the modal dialog that asks for the setup language. Loading the form picks the
 * icon and then reads the texts, so the system facts and the messages have to be in place before
 * the load. The two buttons only set the modal result; reading the choice out of LangCombo is left
 * to the caller.
 */
#include "setup/interpreter/set_language_form.h"

#include "platform/machine/os_facts.h"
#include "setup/interpreter/form_units.h"

namespace setup {

namespace {

constexpr int kMessageCaption = 89;  // "Select Setup Language"
constexpr int kMessageQuestion = 90;
constexpr int kMessageOk = 38;
constexpr int kMessageCancel = 39;

}  // namespace

TSetLanguage::TSetLanguage(platform::forms::Desktop& desktop, const RuntimeMessages& messages)
    : Form(desktop, "SetLanguage"), messages_(messages) {
  onLoad = [this] {
    FormCreate();
    FormShow();
  };
  BitBtn1.onClick = [this] { setModalResult(kResultOk); };
  BitBtn2.onClick = [this] { setModalResult(kResultCancel); };
}

void TSetLanguage::design() {
  // The client area, centred on the screen (poScreenCenter).
  constexpr int kWidth = 241;
  constexpr int kHeight = 127;
  // The position is worked out in design units and scaled by px afterwards, because kWidth and
  // kHeight are unscaled too. On a screen 1024 wide the left edge is (1024 - 241) / 2 = 391 before
  // scaling.
  platform::machine::OsFacts facts = platform::machine::osFacts();
  move(px((facts.screenWidth - kWidth) / 2), px((facts.screenHeight - kHeight) / 2), px(kWidth),
       px(kHeight));
  font().name = "Tahoma";
  font().size = 8;
  // Takes over the name and size set just above, so it has to follow them.
  Label1.font() = font();
  // Three lines of the question down to the list: a wider face than the
  // designer's needs the third.
  Label1.move(px(56), px(16), px(169), px(40));
  Image1.move(px(16), px(16), px(32), px(32));
  Image2.move(px(16), px(16), px(32), px(32));
  LangCombo.move(px(56), px(56), px(169), px(21));
  LangCombo.setStyle(platform::forms::ComboBox::kDropdownList);
  BitBtn1.move(px(72), px(88), px(75), px(25));
  BitBtn1.setDefault(true);
  BitBtn2.move(px(152), px(88), px(75), px(25));
  BitBtn2.setCancel(true);
}

void TSetLanguage::FormCreate() {
  platform::machine::OsFacts facts = platform::machine::osFacts();
  // The minor version counts only when the major is 5: 5.0 and 4.10 give false, while 5.1 and 6.0
  // give true.
  bool xpOrLater = facts.majorVersion > 5 || (facts.majorVersion == 5 && facts.minorVersion >= 1);
  Image1.setVisible(xpOrLater);
  Image2.setVisible(!xpOrLater);
}

void TSetLanguage::FormShow() {
  setCaption(messages_.text(kMessageCaption));
  Label1.setCaption(messages_.text(kMessageQuestion));
  BitBtn1.setCaption(messages_.text(kMessageOk));
  BitBtn2.setCaption(messages_.text(kMessageCancel));
}

}  // namespace setup
