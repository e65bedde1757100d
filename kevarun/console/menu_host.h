#pragma once
// What the menus and buttons of the main window reach outside the link and
// the console: the instance's settings file, the message table and the
// captions, the start of another program, and file deletion with wildcards.
// The program uses ProgramMenuHost; tests use a fake.
//
// Loop thread only.

#include <string>

#include "kevarun/settings/instance_names.h"
#include "kevarun/settings/message_table.h"
#include "kevarun/settings/settings_record.h"
#include "kevarun/window/main_window.h"
#include "platform/profile/profile_files.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

class MenuHost {
 public:
  virtual ~MenuHost() = default;

  /// `SCRIVIFILECONFIGURAZIONE` on the instance's settings INI. Traps its
  /// own errors.
  virtual void SCRIVIFILECONFIGURAZIONE() = 0;
  /// `LetturaDbInLingua(lingua, "")`: loads the message table of that
  /// language. Traps its own errors.
  virtual void LetturaDbInLingua(int language) = 0;
  /// `Main.MultiLingua`: the main window's captions from the message table.
  /// Traps its own errors.
  virtual void MultiLingua() = 0;
  /// `Shell(commandLine, vbNormalFocus)`: starts a program (the first word;
  /// the other words are its arguments) without waiting for it. Raises
  /// VbError 53 when it cannot be started.
  virtual void Shell(const std::string& commandLine) = 0;
  /// `Kill pattern`: deletes every file that matches `pattern`, a Windows
  /// path whose last part may hold wildcards. Raises VbError 53 when
  /// nothing matches; when a match cannot be deleted, the others are still
  /// deleted and that file's error is raised (70 in use or read-only...).
  virtual void Kill(const std::string& pattern) = 0;
};

/// The real host of one instance. Everything given must outlive it.
struct ProgramMenuHostParts {
  platform::winpath::FileSystem& files;
  platform::profile::ProfileFiles& profiles;
  SettingsState& settings;
  ElencoMessaggi& messages;
  MainWindow& Main;
  /// The program folder in Windows form, without a trailing backslash.
  std::string programFolder;
  NomiIstanza names;
  LanguageFileReader readLanguageFile;
  TraceSink traceFileOnly;
};

class ProgramMenuHost final : public MenuHost {
 public:
  explicit ProgramMenuHost(ProgramMenuHostParts parts) : p_(std::move(parts)) {}

  void SCRIVIFILECONFIGURAZIONE() override;
  void LetturaDbInLingua(int language) override;
  void MultiLingua() override;
  /// The words are passed unchanged (a Windows path stays one).
  void Shell(const std::string& commandLine) override;
  void Kill(const std::string& pattern) override;

 private:
  ProgramMenuHostParts p_;
};

}  // namespace kevarun
