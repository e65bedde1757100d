#pragma once
// The bridge's message table. Every language-dependent text (window captions
// and labels, message boxes, many trace lines, words written to reply files)
// is taken by number from one table of 1001 texts, which LetturaDbInLingua
// fills from the language file of the chosen language.
//
// Code names a text only by its number, and always as a literal call
// `....msg(NUMBER)`: a test scans the sources for those calls and checks that
// both shipped language files give every such number a text.

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// `ElencoMessaggi`: texts 0 to 1000, all empty until a load fills them. A
/// load overwrites entries from 0 upwards, one per line of the file, and leaves
/// the entries above its last line as they were. Used on the user-interface
/// thread only.
class ElencoMessaggi {
 public:
  static constexpr int count = 1001;

  /// Text n, exactly as the language file gives it (not trimmed).
  /// Raises VbError 9 when n is outside 0..1000.
  const std::string& msg(int n) const;

  /// Replaces text n. Raises VbError 9 when n is outside 0..1000.
  void set(int n, std::string text);

 private:
  std::array<std::string, count> texts_;
};

/// The line a window's `MultiLingua` traces when relabelling fails: text 233
/// (empty when the table itself cannot give it), the error number as str()
/// writes it, " in MultiLingua (" + form + ").".
std::string multiLinguaErrorLine(const ElencoMessaggi& messages, int number, std::string_view form);

/// The file of a language code in the program's `Lingua` folder: 5
/// "Elenco_ROM.txt", any other code (0 included) "Elenco_ITA.txt".
const char* languageFileName(int language);
/// That file's path relative to the program folder: "\Lingua\" + its name.
std::string languageFilePath(int language);

/// The code page a language's file is written in, and so the code page its
/// texts are shown in: 5 (Romanian) 1250, Central European; any other code
/// (Italian) 1252, Western. No one 8-bit code page holds both languages.
int languageCodePage(int language);

/// The program's texts are shown in the code page of `language` from now on
/// (windows, boxes, the lines for the operator), whatever the machine's
/// code page, which stays that of its paths and files.
void showTextsIn(int language);

/// Reads one whole language file. Gets the file's path relative to the program
/// folder in Windows form ("\Lingua\Elenco_ITA.txt") and returns its bytes;
/// raises VbError with the runtime's file error number when it cannot
/// (53 file not found, 76 path not found, 70 permission denied, ...).
using LanguageFileReader = std::function<std::string(const std::string& relativePath)>;

/// A reader over a host folder that stands for the program folder: the
/// backslash-separated steps of the relative path become folders under
/// `programFolder`. A missing file gives 53, a missing folder on the way 76,
/// other failures the runtime number of their errno (errorFromErrno).
LanguageFileReader hostLanguageFileReader(std::filesystem::path programFolder);

/// `LetturaDbInLingua(Lingua)`: loads `table` from the language file of
/// `lingua` (see languageFileName) in the `Lingua` folder. Lines end at CR LF,
/// CR or LF and every line counts, blank ones included; line 1 gives text 0,
/// line 2 text 1, and so on; each text is its line from the sixth byte on, kept
/// exactly (a line of five bytes or fewer gives an empty text).
///
/// A file that cannot be read, or a 1002nd line, stops the load there: the
/// texts already read keep their new values, the others their old ones, and
/// one line goes to `traceFileOnly` (SCRIVITRACE(False, True, text, 0)): text
/// 529 as the table holds it at that moment, the error number with a blank
/// before it, and " in LetturaDbInLingua (Routine_G).". The caller is not told.
void LetturaDbInLingua(ElencoMessaggi& table, int language, const LanguageFileReader& readFile,
                       const TraceSink& traceFileOnly);

/// The same over a host program folder (hostLanguageFileReader).
void LetturaDbInLingua(ElencoMessaggi& table, int language,
                       const std::filesystem::path& programFolder, const TraceSink& traceFileOnly);

}  // namespace kevarun
