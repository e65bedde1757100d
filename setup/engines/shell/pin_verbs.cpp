/*
 * Finds pin and unpin captions in string resources and compares menu verbs with them.
 * GetPinVerbCaptions picks the libraries by Windows version; each goes through GetPinVerbCaption,
 * which turns the two flags into a string id, to LoadResourceText, which scans the library's
 * lines. MatchPinVerb builds the lists afresh on each call, so no captions are kept between calls.
 */
#include "setup/engines/shell/pin_verbs.h"

#include <algorithm>
#include <charconv>

#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/shell_folders.h"

namespace setup {
namespace {

constexpr int kCsidlSystemFolder = 0x25;
constexpr std::size_t kResourceTextLimit = 259;  // a 260-byte buffer

std::string withoutAmpersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

bool verbMatchesAny(std::string_view verb, const std::vector<std::string>& captions) {
  for (const std::string& c : captions) {
    if (platform::text::equalsNoCase(verb, c)) return true;
  }
  // Reached only if no caption matched as written: "Pin to tas&kbar" and "Pin to &taskbar" differ
  // above, but both become "Pin to taskbar" here.
  std::string bare = withoutAmpersands(verb);
  for (const std::string& c : captions) {
    if (platform::text::equalsNoCase(bare, withoutAmpersands(c))) return true;
  }
  return false;
}

}  // namespace

std::string FileResourceTexts::LoadResourceText(std::string_view library, std::uint32_t id) {
  std::optional<std::string> text;
  try {
    text = files_.readFile(library);
  } catch (const std::exception&) {
    return {};
  }
  if (!text) return {};
  for (const std::string& line : platform::text::splitLines(*text)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::uint32_t lineId = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + eq, lineId);
    // The number must fill everything before "=": "5386 =x" stops at the space and is skipped, as
    // is a line with no digits or an id too large for 32 bits. The first line with the id wins,
    // even if its text is empty.
    if (ec != std::errc() || end != line.data() + eq || lineId != id) continue;
    return line.substr(eq + 1, kResourceTextLimit);
  }
  return {};
}

std::string PinVerbs::GetSystemFolderWithSlash() const {
  return AddBackslash(defaultShellFolder(kCsidlSystemFolder, facts_).value_or(""));
}

std::string PinVerbs::GetPinVerbCaption(std::string_view library, bool pin, bool taskbar) {
  std::uint32_t id = taskbar ? (pin ? kPinToTaskbarText : kUnpinFromTaskbarText)
                             : (pin ? kPinToStartMenuText : kUnpinFromStartMenuText);
  return texts_.LoadResourceText(library, id);
}

std::vector<std::string> PinVerbs::GetPinVerbCaptions(bool pin, bool taskbar) {
  std::vector<std::string> captions;
  auto add = [&](std::string caption) {
    if (caption.empty()) return;
    // lower_bound gives the first entry not below the caption, so one comparison there finds a
    // duplicate, and inserting at the same spot keeps the list sorted. Of spellings that differ
    // only in case, the first one added stays.
    auto at = std::lower_bound(captions.begin(), captions.end(), caption,
                               [](const std::string& a, const std::string& b) {
                                 return platform::text::compareNoCase(a, b) < 0;
                               });
    if (at != captions.end() && platform::text::equalsNoCase(*at, caption)) return;
    captions.insert(at, std::move(caption));
  };
  std::string system = GetSystemFolderWithSlash();
  if (facts_.majorVersion >= 6) {
    for (const std::string& file :
         fileHelpers_.FindFilesRecursive(system + "shell32.dll.mui", true))
      add(GetPinVerbCaption(file, pin, taskbar));
  } else if (!taskbar) {
    add(GetPinVerbCaption(system + "shell32.dll", pin, taskbar));
  }
  return captions;
}

bool PinVerbs::MatchPinVerb(std::string_view verb, bool pin, bool taskbar, bool& opposite) {
  opposite = false;
  if (verb.empty()) return false;
  if (verbMatchesAny(verb, GetPinVerbCaptions(pin, taskbar))) return true;
  // Tried only after the pin captions fail, so a caption found in both lists counts as pin. With
  // `pin` false there is no reverse check.
  if (pin && verbMatchesAny(verb, GetPinVerbCaptions(false, taskbar))) {
    opposite = true;
    return true;
  }
  return false;
}

std::string GetQuickLaunchFolder(RegistryHelpers& registry) {
  RegRead<std::string> appData = registry.RegGetString(
      platform::registry::HKEY_CURRENT_USER,
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", "AppData");
  if (!appData || appData.value.empty()) return {};
  return appData.value + "\\Microsoft\\Internet Explorer\\Quick Launch\\";
}

}  // namespace setup
