#pragma once
// Which of the shell's context-menu verbs of a shortcut pins or unpins it:
// the verb whose caption equals the localized caption that the string
// resources of the system's shell library language files hold. There are
// no Windows libraries here: a library's string resources are a text file
// of "<id>=<text>" lines under the machine root (FileResourceTexts), so a
// machine "speaks" the languages whose "shell32.dll.mui" files it carries.
// Thread-safe as the file system is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/os_facts.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class FileHelpers;
class RegistryHelpers;

/// String ids of the pin verb captions in the shell library.
inline constexpr std::uint32_t kPinToTaskbarText = 5386;
inline constexpr std::uint32_t kUnpinFromTaskbarText = 5387;
inline constexpr std::uint32_t kPinToStartMenuText = 5381;
inline constexpr std::uint32_t kUnpinFromStartMenuText = 5382;

/// The string resources of libraries.
class ResourceTexts {
 public:
  virtual ~ResourceTexts() = default;
  /// `LoadResourceText`: the string of that id in the library; "" when the
  /// library or the string is missing. At most 259 characters.
  virtual std::string LoadResourceText(std::string_view library, std::uint32_t id) = 0;
};

/// Libraries as "<id>=<text>" text files.
class FileResourceTexts : public ResourceTexts {
 public:
  /// `files` must outlive the object.
  explicit FileResourceTexts(platform::winpath::FileSystem& files) : files_(files) {}
  std::string LoadResourceText(std::string_view library, std::uint32_t id) override;

 private:
  platform::winpath::FileSystem& files_;
};

class PinVerbs {
 public:
  /// Everything must outlive the object.
  PinVerbs(FileHelpers& fileHelpers, ResourceTexts& texts, platform::machine::OsFacts facts)
      : fileHelpers_(fileHelpers), texts_(texts), facts_(std::move(facts)) {}

  /// The system folder with a trailing "\".
  std::string GetSystemFolderWithSlash() const;
  /// The caption of the pin (unpin) verb for the taskbar (start menu) in
  /// that library; "" when it is missing.
  std::string GetPinVerbCaption(std::string_view library, bool pin, bool taskbar);
  /// Windows 6.0 and later: the captions of every "shell32.dll.mui" below
  /// the system folder; earlier: the start menu's caption of the system's
  /// "shell32.dll", none for the taskbar. Sorted ignoring case, distinct,
  /// none empty.
  std::vector<std::string> GetPinVerbCaptions(bool pin, bool taskbar);
  /// Whether `verb` is the pin (unpin) verb: equal to a caption ignoring
  /// case, as written or with every "&" removed from both. When pinning, a
  /// match of the unpin captions sets `opposite` (pinned already).
  bool MatchPinVerb(std::string_view verb, bool pin, bool taskbar, bool& opposite);

 private:
  FileHelpers& fileHelpers_;
  ResourceTexts& texts_;
  platform::machine::OsFacts facts_;
};

/// The user's Quick Launch folder with its trailing "\": "AppData" of the
/// user's shell folders + "\Microsoft\Internet Explorer\Quick Launch\"; ""
/// when "AppData" is empty or cannot be read.
std::string GetQuickLaunchFolder(RegistryHelpers& registry);

}  // namespace setup
