#pragma once
// `About`: the program's name, version and rights notice, opened modally
// from the main window's menu "About".

#include <string>

#include "kevarun/basic/error_trap.h"
#include "kevarun/console/program_version.h"
#include "kevarun/settings/message_table.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace kevarun {

/// Loop thread only. Desktop and messages must outlive the window.
class AboutWindow : public platform::forms::Form {
 public:
  /// `traceFileOnly` takes the error line of MultiLingua.
  AboutWindow(platform::forms::Desktop& desktop, const ElencoMessaggi& messages,
              VersionInfo version, TraceSink traceFileOnly);

  /// `About.MultiLingua`: the two button captions (messages 41 and 40). A
  /// failure stops there and is traced as message 233, the error number,
  /// " in MultiLingua (About).".
  void MultiLingua();

  platform::forms::PictureBox& picIcon = add<platform::forms::PictureBox>("picIcon");
  platform::forms::Label& lblTitle = add<platform::forms::Label>("lblTitle");
  platform::forms::Label& lblVersion = add<platform::forms::Label>("lblVersion");
  platform::forms::Label& lblDescription = add<platform::forms::Label>("lblDescription");
  platform::forms::CommandButton& cmdOK = add<platform::forms::CommandButton>("cmdOK");
  platform::forms::CommandButton& cmdSysInfo = add<platform::forms::CommandButton>("cmdSysInfo");
  platform::forms::Shape& Line1(int index) const {
    return get<platform::forms::Shape>("Line1", index);
  }

 protected:
  void design() override;

 private:
  /// `Form_Load`: the captions, then the title, version and notice.
  void load();

  const ElencoMessaggi& messages_;
  VersionInfo version_;
  TraceSink traceFileOnly_;
};

}  // namespace kevarun
