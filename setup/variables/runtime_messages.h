#pragma once
// `RuntimeMessages`: every text setup itself shows (error boxes, retry and
// overwrite prompts, download progress, the language dialog, the feature
// menu), by number. 126 positions, 1 to 126; positions 91 to 111 hold no
// message, the other 105 an 8-bit text with an English default. Messages 54
// to 87 are the texts of the download status codes 0 to 33 (code n is
// message 54 + n).
//
// The language file (written to disk as "lang.loc"): 8-bit text lines ended
// by CR LF (CR or LF alone also end a line), no header:
//   default block:   126 lines, message 1 to 126 (lines 91 to 111 ignored)
//   language blocks: 0 or more, each a line with the language's English name
//                    (as LcidToLanguageName spells it, case ignored), then
//                    126 message lines
// Loading keeps the block of the user's language: every block read replaces
// every message, and reading stops after the first block whose name is the
// user's language; with none, the last block read stays in force.

#include <array>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

inline constexpr int kRuntimeMessageCount = 126;
/// Positions kFirstUnusedMessage..kLastUnusedMessage hold no message.
inline constexpr int kFirstUnusedMessage = 91;
inline constexpr int kLastUnusedMessage = 111;
/// The name of the language file when it is written to disk.
inline constexpr std::string_view kLanguageFileName = "lang.loc";

/// Whether position n holds a message (1..126 without 91..111).
bool isRuntimeMessage(int n);
/// The built-in English text of message n; "" for a position without one
/// and for message 54 (download status 0). std::out_of_range outside 1..126.
std::string_view defaultRuntimeMessage(int n);

/// The table. Thread-safe: workers read texts (download progress) while
/// the main thread may load a translation.
class RuntimeMessages {
 public:
  /// Every message at its English default.
  RuntimeMessages();
  RuntimeMessages(const RuntimeMessages&) = delete;
  RuntimeMessages& operator=(const RuntimeMessages&) = delete;

  /// Message n; "" for 91..111. std::out_of_range outside 1..126.
  std::string text(int n) const;

  /// `LoadLanguageFile`: replaces the messages from a language file, keeping
  /// the block of the user's language (LcidToLanguageName of
  /// GetDefaultLcid(true, false)). A file that cannot be read throws
  /// platform::winpath::FileError (2 when missing) and changes nothing.
  void LoadLanguageFile(platform::winpath::FileSystem& files, std::string_view path);
  /// The same over the file's bytes, for a given user language name. A block
  /// cut short by the end of the text leaves its missing messages empty;
  /// blank lines alone after a block are no further block; an empty text
  /// changes nothing.
  void loadLanguageText(std::string_view text, std::string_view userLanguage);

 private:
  mutable std::mutex mutex_;                                 // guards texts_
  std::array<std::string, kRuntimeMessageCount + 1> texts_;  // [0] unused
};

/// The maker's name and the resource text that follows it in captions.
inline constexpr std::string_view kMakerName = "Vorelant";
inline constexpr std::string_view kWizardWord = " Wizard";

/// `WizardCaption`: the caption of wizard windows, message boxes and the
/// trace-log header. titleOnly (see titleOnlyFlag): the title alone.
/// Otherwise title + " - Vorelant Wizard", or "Vorelant Wizard" without a
/// title.
std::string WizardCaption(std::string_view title, bool titleOnly);
/// `WizardCaptionSuffix`: " - Vorelant Wizard", the tail that pages drop
/// from their texts when the title-only flag is set.
std::string WizardCaptionSuffix();
/// The title-only (hide the maker's name) flag from the value of the
/// variable KOLVLOGO: "TRUE" ignoring case.
bool titleOnlyFlag(std::string_view kolvlogo);

}  // namespace setup
