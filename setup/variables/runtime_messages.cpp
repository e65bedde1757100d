/*
 * Holds the numbered texts that setup shows at run time, starting from built-in English and
 * replaceable as a whole from a language file. A load reads the file, splits it into lines and
 * takes blocks of messages until one carries the user's language name; the chosen block then
 * replaces the current texts under the mutex that readers also take. Numbers run from 1, with a
 * gap of positions that carry no message but still occupy lines in a file. The caption helpers at
 * the end are separate from the store and build window titles from the maker's name.
 */
#include "setup/variables/runtime_messages.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "platform/winpath/file_system.h"
#include "setup/variables/language_names.h"

namespace setup {

namespace {

// The number is stored with each text because the list jumps from 90 to 112, so a place in the
// list does not give the message number.
struct DefaultMessage {
  int number;
  const char* text;
};

// The English defaults, in the order a language block carries them. "&"
// marks a menu or button accelerator.
constexpr DefaultMessage kDefaults[] = {
    {1,
     "Please install the common controls update from Microsoft before attempting to install this "
     "product."},
    {2, "Setup resource not found"},
    {3, "Setup resource decompression failure"},
    {4, "Setup database not found"},
    {5, "Runtime error in install: "},
    {6, "bytes"},
    {7, "KB"},
    {8, "MB"},
    {9, "Attempting to get value of undefined variable "},
    {10, "Attempting to set value of undefined variable "},
    {11, "Copying: "},
    {12, "Unable to copy installation data to local folders"},
    {13, "Downloading Web Media: "},
    {14, "Unable to download installation data from the web"},
    {15, "Extracting Web Media: "},
    {16, "Unable to extract installation data downloaded from the web"},
    {17, "Please locate your original setup sources to continue operation"},
    {18, "Original setup sources required to complete operation, sources not found"},
    {19, "General setup failure"},
    {20, "Runtime error in setup script:"},
    {21, "% complete"},
    {22, "bytes received"},
    {23, "Vorelant Wizard"},
    {24,
     "Vorelant is preparing the Vorelant Wizard which will install this application. Please wait."},
    {25, "Retry Download?"},
    {26, "Downloading of installation data from the web has failed. Would you like to try again?"},
    {27, " Proxy Information (optional) "},
    {28, "Proxy &Server:"},
    {29, "Proxy &Port:"},
    {30,
     "If you choose No, setup will exit. However, you will be able to resume your download from "
     "where it left off when you re-run setup."},
    {31, "&Yes"},
    {32, "&No"},
    {33, "Retry Extraction?"},
    {34,
     "Extraction of installation data downloaded from the web has failed. What would you like to "
     "do?"},
    {35, "&Download a fresh copy of the installation data."},
    {36, "Try to &extract the existing download data again."},
    {37, "If you choose Cancel, setup will exit. Your existing download data will be preserved."},
    {38, "&OK"},
    {39, "&Cancel"},
    {40, "Are you sure you want to cancel?"},
    {41, "Proxy &User:"},
    {42, "Proxy Pass&word:"},
    {43, "Fatal Error"},
    {44, "Error"},
    {45, "Warning"},
    {46, "Message"},
    {47, "Files in Use"},
    {48, "Out of Disk Space"},
    {49,
     "Downloading of installation data from the web has failed. Please make sure you are connected "
     "to the Internet."},
    {50, "Would you like to:"},
    {51, "Try to &resume the broken download?"},
    {52, "Download a &new copy of the data instead?"},
    {53,
     "If you choose Cancel, setup will exit. However, you will be able to resume your download "
     "from where it left off when you re-run setup."},
    {54, ""},
    {55, "Locating resource"},
    {56, "Connecting to"},
    {57, "Redirecting to"},
    {58, "Beginning data transfer"},
    {59, "Transferring data"},
    {60, "Finishing data transfer"},
    {61, "Beginning component download"},
    {62, "Installing components"},
    {63, "Finishing component download"},
    {64, "Resuming broken download"},
    {65, "Requesting data"},
    {66, "CLASSID available"},
    {67, "Download data recognized"},
    {68, "Saving download information"},
    {69, "Beginning synchronous operation"},
    {70, "Finishing synchronous operation"},
    {71, "Beginning data upload"},
    {72, "Uploading data"},
    {73, "Finishing data upload"},
    {74, "Protocol CLASSID"},
    {75, "Encoding"},
    {76, "Download data recognized and verified"},
    {77, "Class install location"},
    {78, "Decoding"},
    {79, "Loading data handler"},
    {80, "Content disposition attach"},
    {81, "Download data filtered"},
    {82, "CLSID can instantiate"},
    {83, "COM services unavailable"},
    {84, "Direct bind"},
    {85, "Unrecognized download data"},
    {86, "Detecting proxy information"},
    {87, "Accept ranges"},
    {88,
     "A previously executed setup still has pending operations on the system. Please restart your "
     "computer before attempting to install this product."},
    {89, "Select Setup Language"},
    {90, "Please select the language to use during the installation:"},
    {112, "Unable to play Flash movie"},
    {113, "Will be &installed on local hard drive"},
    {114, "&Entire feature will be installed on local hard drive"},
    {115, "Entire feature will be &unavailable"},
    {116, "Setup cancelled"},
    {117, "Would you like to try again?"},
    {118, "Unable to create shortcut"},
    {119, "Old file date: "},
    {120, "Old file version: "},
    {121, "New file date: "},
    {122, "New file version: "},
    {123, "Overwrite"},
    {124, "Would you like to overwrite this file?"},
    {125, "<unknown date>"},
    {126, "<no version information>"},
};

// Catches a default that is dropped or added by mistake: 90 texts before the gap and 15 after it
// make 105, which is 126 less the 21 unused positions. It compares counts only, so a wrong or
// repeated number still compiles.
static_assert(std::size(kDefaults) ==
              kRuntimeMessageCount - (kLastUnusedMessage - kFirstUnusedMessage + 1));

// Throws for 0 and 127 but accepts the unused positions in between, which read as empty text.
// Callers run it before they index, since slot 0 exists in the array and would otherwise be
// returned silently.
void checkPosition(int n) {
  if (n < 1 || n > kRuntimeMessageCount)
    throw std::out_of_range("Runtime message " + std::to_string(n) + " does not exist");
}

using Block = std::array<std::string, kRuntimeMessageCount + 1>;

// The lines of a language file, read in order; a line past the end reads as
// empty.
class BlockReader {
 public:
  explicit BlockReader(std::string_view text) : lines_(platform::text::splitLines(text)) {}
  bool atEnd() const { return next_ >= lines_.size(); }
  // Moves the line out of the vector, so each line can be read only once; reading past the end
  // does not advance the position.
  std::string nextLine() { return atEnd() ? std::string() : std::move(lines_[next_++]); }
  // Only blank lines remain: a stray line end after the last block would
  // otherwise read as a nameless block of empty texts and wipe every message.
  bool onlyBlankLinesLeft() const {
    // Scans ahead without moving next_, so the block that follows is still read from its name
    // line.
    for (std::size_t i = next_; i < lines_.size(); ++i) {
      if (!lines_[i].empty()) return false;
    }
    return true;
  }
  // `ReadMessageBlock`: the next 126 lines, line n into message n, the lines
  // of the positions without a message read and dropped.
  Block readMessageBlock() {
    // Slot 0 stays empty so that a message number is its own index.
    Block block;
    for (int n = 1; n <= kRuntimeMessageCount; ++n) {
      std::string line = nextLine();
      // The line has been consumed by this point even when it is dropped; skipping the read for
      // unused positions would shift message 112 and all later ones by 21 lines.
      if (isRuntimeMessage(n)) block[n] = std::move(line);
    }
    return block;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

}  // namespace

bool isRuntimeMessage(int n) {
  return n >= 1 && n <= kRuntimeMessageCount && (n < kFirstUnusedMessage || n > kLastUnusedMessage);
}

// Gives the built-in English whatever language file has been loaded. The view points into a string
// literal and so stays valid for the whole run; an unused position gives an empty view.
std::string_view defaultRuntimeMessage(int n) {
  checkPosition(n);
  for (const DefaultMessage& m : kDefaults) {
    if (m.number == n) return m.text;
  }
  return {};
}

// Slots without a default keep the empty string they are constructed with.
RuntimeMessages::RuntimeMessages() {
  for (const DefaultMessage& m : kDefaults) texts_[m.number] = m.text;
}

// Returns a copy made while the lock is held, so a load on another thread cannot change the text
// under the caller.
std::string RuntimeMessages::text(int n) const {
  checkPosition(n);
  std::lock_guard lock(mutex_);
  return texts_[n];
}

// A file that cannot be read throws before the texts are touched, so those in force remain. The
// language comes from the user's default locale, turned into one of the names setup knows, with
// English as the fallback.
void RuntimeMessages::LoadLanguageFile(platform::winpath::FileSystem& files,
                                       std::string_view path) {
  std::optional<std::string> bytes = files.readFile(path);
  if (!bytes)
    throw platform::winpath::FileError(platform::winpath::ERROR_FILE_NOT_FOUND, "open",
                                       std::string(path));
  loadLanguageText(*bytes, LcidToLanguageName(GetDefaultLcid(true, false)));
}

void RuntimeMessages::loadLanguageText(std::string_view text, std::string_view userLanguage) {
  // An empty file (a library that carries no language file) is no file: the
  // texts in force stay rather than all becoming empty.
  if (text.empty()) return;
  // The file opens with a block that has no name line; each later one is a name followed by 126
  // lines, 127 in all. A block cut short by the end of the file gets empty texts for its missing
  // lines.
  BlockReader reader(text);
  Block kept = reader.readMessageBlock();
  // Both names are put in upper case, so "german" in the file matches German.
  std::string wanted = platform::text::upper(userLanguage);
  while (!reader.atEnd() && !reader.onlyBlankLinesLeft()) {
    std::string name = reader.nextLine();
    // Every block is read in full before its name is compared, because the reader has to pass its
    // lines to reach the next name. Without a match the last block read is therefore the one kept:
    // with blocks German and French, a user of Italian gets French.
    kept = reader.readMessageBlock();
    if (platform::text::upper(name) == wanted) break;
  }
  // Parsing works on local data, so the lock covers just the replacement and readers see either
  // the old set or the new one, never a mixture.
  std::lock_guard lock(mutex_);
  texts_ = std::move(kept);
}

// The titleOnly case is decided first, so an empty title then gives an empty caption and not the
// maker's name. Otherwise an empty title drops the " - " as well.
std::string WizardCaption(std::string_view title, bool titleOnly) {
  if (titleOnly) return std::string(title);
  std::string maker = std::string(kMakerName) + std::string(kWizardWord);
  if (title.empty()) return maker;
  return std::string(title) + " - " + maker;
}

// Must stay equal to what WizardCaption appends to a title that is not empty, so that title plus
// suffix gives the same caption.
std::string WizardCaptionSuffix() {
  return " - " + std::string(kMakerName) + std::string(kWizardWord);
}

// Anything but TRUE in some mix of case, the empty text included, means that the maker's name is
// shown too.
bool titleOnlyFlag(std::string_view kolvlogo) {
  return platform::text::equalsNoCase(kolvlogo, "TRUE");
}

}  // namespace setup
