/*
 * Answers the installer's user-interface messages and turns its progress messages into a position
 * and a total. handle() splits a message type into kind and style, looks the kind up in a table
 * that decides between a box and a fixed answer, updates the action text and progress, and finally
 * offers that state to the caller's callback, which can turn the answer into Cancel.
 * MsiProgressToVariables fits such a callback: it publishes the state as script variables and
 * reports whether the job may go on. FormatMsiError stands apart and searches a table of its own.
 */
#include "setup/engines/installer/msi_ui_handler.h"

#include <cstdlib>
#include <optional>

#include "setup/engines/installer/windows_installer_api.h"
#include "setup/variables/runtime_messages.h"
#include "setup/variables/script_variables.h"
#include "setup/variables/worker_progress.h"

namespace setup {
namespace {

// Pause and Error become the two flags of MsiBoxes::showBox; with None both are false.
enum class MsiTaskbarMark { None, Pause, Error };

/// What the handler does with one message kind. A row with a box shows it
/// unless the run is silent; `fixedAnswer` is the answer of the kinds that
/// show nothing.
struct MsiKindRow {
  std::uint32_t kind;
  bool box;
  int prefixMessage;  // runtime message put before the text; 0 for none
  int icon;
  MsiTaskbarMark taskbar;
  int fixedAnswer;   // not silent, no box
  int silentAnswer;  // silent
  bool keepsText;    // the text becomes the last-message text
};

// The icon values are message box style bits, so handle() can OR them into the style the installer
// sends.
constexpr int kIconError = 16;
constexpr int kIconQuestion = 32;
constexpr int kIconWarning = 48;
constexpr int kFatalErrorMessage = 43;
constexpr int kErrorMessage = 44;
constexpr int kWarningMessage = 45;
constexpr int kFilesInUseMessage = 47;
constexpr int kOutOfDiskSpaceMessage = 48;

// The search stops at the first row of a kind, so a kind needs just one. Rows with a box never use
// their fixedAnswer, since the box's answer is taken instead. In a silent run a fatal exit is
// answered 0, the other kinds with a box 1.
constexpr MsiKindRow kMsiKindRows[] = {
    {kMsiFatalExit, true, kFatalErrorMessage, kIconError, MsiTaskbarMark::Error, 0, 0, true},
    {kMsiError, true, kErrorMessage, kIconError, MsiTaskbarMark::None, 0, 1, true},
    {kMsiWarning, true, kWarningMessage, kIconWarning, MsiTaskbarMark::Pause, 0, 1, false},
    {kMsiUser, true, 0, kIconQuestion, MsiTaskbarMark::Pause, 0, 1, false},
    {kMsiInfo, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiFilesInUse, true, kFilesInUseMessage, kIconWarning, MsiTaskbarMark::Pause, 0, 1, false},
    {kMsiResolveSource, false, 0, 0, MsiTaskbarMark::None, 0, 0, false},
    {kMsiOutOfDiskSpace, true, kOutOfDiskSpaceMessage, kIconError, MsiTaskbarMark::Error, 0, 1,
     false},
    {kMsiActionStart, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiActionData, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiProgress, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiCommonData, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiInitialize, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiTerminate, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiShowDialog, false, 0, 0, MsiTaskbarMark::None, 1, 1, false},
    {kMsiRmFilesInUse, true, kFilesInUseMessage, kIconWarning, MsiTaskbarMark::Pause, 0, 1, false},
};

// The result points into a static table and stays valid; it is null for a kind the table lacks,
// and handle() then keeps its answer of 0.
const MsiKindRow* msiKindRow(std::uint32_t kind) {
  for (const MsiKindRow& row : kMsiKindRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

/// The installer's result codes and the system codes it returns, in the
/// words of this program.
struct MsiErrorRow {
  std::uint32_t code;
  const char* text;
};

// The texts carry their full stop and line break here; FormatMsiError strips both.
constexpr MsiErrorRow kMsiErrorRows[] = {
    {0, "The operation completed successfully.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {13, "The data is invalid.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {1601, "The Windows Installer Service could not be accessed.\r\n"},
    {1602, "User cancelled installation.\r\n"},
    {1603, "Fatal error during installation.\r\n"},
    {1604, "Installation suspended, incomplete.\r\n"},
    {1605, "This action is only valid for products that are currently installed.\r\n"},
    {1606, "Feature ID not registered.\r\n"},
    {1607, "Component ID not registered.\r\n"},
    {1608, "Unknown property.\r\n"},
    {1609, "Handle is in an invalid state.\r\n"},
    {1610, "The configuration data for this product is corrupt.\r\n"},
    {1612, "The installation source for this product is not available.\r\n"},
    {1614, "Product is uninstalled.\r\n"},
    {1618,
     "Another installation is already in progress. Complete that installation before "
     "proceeding with this install.\r\n"},
    {1619,
     "This installation package could not be opened. Verify that the package exists and "
     "that you can access it.\r\n"},
    {1620,
     "This installation package could not be opened. Verify that it is a valid Windows "
     "Installer package.\r\n"},
    {1624, "Error applying transforms. Verify that the specified transform paths are valid.\r\n"},
    {1625, "This installation is forbidden by system policy.\r\n"},
    {1633, "This installation package is not supported by this processor type.\r\n"},
    {1635,
     "This update package could not be opened. Verify that it is a valid update "
     "package.\r\n"},
    {1638, "Another version of this product is already installed.\r\n"},
    {1639, "Invalid command line argument.\r\n"},
    {1641,
     "The requested operation completed successfully. The system will be restarted so "
     "the changes can take effect.\r\n"},
    {1642,
     "The upgrade cannot be installed because the program to be upgraded may be missing, "
     "or the upgrade may update a different version of the program.\r\n"},
    {3010,
     "The requested operation is successful. Changes will not be effective until the "
     "system is rebooted.\r\n"},
};

std::string trimMsiErrorText(std::string text) {
  // Blanks, control characters and full stops go in any mix: "installation.\r\n" loses the line
  // feed, the carriage return and the stop. Without the cast, a byte of 0x80 or more would be
  // negative where char is signed, and would be cut too.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < 33 || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace

// Reads up to four "n: value" groups. The digit n must be 1 to 4 but does not choose the slot.
// Reading stops at the first group that does not fit and keeps what came before it.
std::array<std::int64_t, 4> ParseProgressFields(std::string_view text) {
  std::array<std::int64_t, 4> fields{};
  std::size_t read = 0;
  std::size_t i = 0;
  while (read < fields.size() && i < text.size()) {
    if (text[i] < '1' || text[i] > '4' || text.substr(i + 1, 2) != ": ") break;
    i += 3;
    // Unsigned arithmetic lets an overlong number wrap where a signed one would overflow. A group
    // without digits stores 0.
    std::uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      value = value * 10 + static_cast<std::uint64_t>(text[i++] - '0');
    fields[read++] = static_cast<std::int64_t>(value);
    // In "1: 2 2: 200" the first value ends at index 4, and skipping the blank puts i on the next
    // group at 5. After the last value i may pass the end, which the loop condition allows for.
    ++i;  // the separator
  }
  return fields;
}

std::string FormatMsiError(std::uint32_t code) {
  for (const MsiErrorRow& row : kMsiErrorRows)
    if (row.code == code) return trimMsiErrorText(row.text);
  return {};
}

bool MsiProgressToVariables(ScriptVariables& variables, const std::string& text,
                            std::int64_t position, std::int64_t maximum, std::int64_t minimum) {
  TVariableManager& store = variables.store();
  store.SetValue(kVarJobProgress, std::to_string(position));
  store.SetValue(kVarJobMax, std::to_string(maximum));
  store.SetValue(kVarJobMin, std::to_string(minimum));
  store.SetValue(kVarJobProgressText, text);
  // Only the exact text "FALSE" means go on, so the variable must be set before the first message
  // arrives.
  return store.GetValue(kVarJobCancelled) == "FALSE";
}

int MsiUiHandler::handle(const MsiProgressContext& context, std::uint32_t type,
                         const std::string& text) {
  // The top byte is the kind, the rest the message box style. For kMsiError | 5 the style is 5,
  // and the error icon makes it 5 | 16 = 21.
  std::uint32_t kind = type & 0xFF000000u;
  int style = static_cast<int>(type & 0x00FFFFFFu);
  int answer = 0;
  if (const MsiKindRow* row = msiKindRow(kind)) {
    // Stored before the silent check, so a silent run can still report what went wrong.
    if (row->keepsText) lastMessage_ = text;
    if (silent_) {
      answer = row->silentAnswer;
    } else if (row->box) {
      std::string boxText =
          row->prefixMessage ? messages_.text(row->prefixMessage) + "\r\r" + text : text;
      auto box =
          platform::forms::MessageBoxRequest::fromStyle(boxText, style | row->icon, caption_);
      answer = static_cast<int>(boxes_.showBox(box, row->taskbar == MsiTaskbarMark::Pause,
                                               row->taskbar == MsiTaskbarMark::Error));
    } else {
      answer = row->fixedAnswer;
    }
    if (kind == kMsiActionStart) {
      // The description starts two characters after the first full stop, past the blank. The min
      // covers a text that ends in the stop, where substr would otherwise throw for a start beyond
      // the end; the result is "".
      std::size_t stop = text.find('.');
      actionText_ = stop == std::string::npos ? text : text.substr(std::min(stop + 2, text.size()));
    } else if (kind == kMsiActionData) {
      actionText_ = text;
      // step_ is 0 until a progress message sets it, and up to then action data changes just the
      // text.
      position_ += step_;
    } else if (kind == kMsiProgress) {
      progress(text);
    }
  }
  // Asked after the state is updated, and for unknown kinds too. A false overrides even the answer
  // of a box; 2 is Cancel.
  if (context && !context(actionText_, position_, total_, minimum_)) answer = 2;
  return answer;
}

void MsiUiHandler::progress(const std::string& text) {
  // An empty text would parse to four zeros, and a first field of 0 means reset, so the position
  // and step would be lost.
  if (text.empty()) return;
  auto [f1, f2, f3, f4] = ParseProgressFields(text);
  static_cast<void>(f4);
  if (f1 == 0) {
    minimum_ = 0;
    // A reset that names no total keeps the old one.
    if (f2 != 0) total_ = f2;
    if (total_ < 0) total_ = -total_;
    position_ = 0;
    step_ = 0;
    // Other values of the third field keep the direction. It starts at 0, so increments move
    // nothing until a reset has set it.
    if (f3 == 0) direction_ = 1;
    if (f3 == 1) direction_ = -1;
  } else if (f1 == 1) {
    if (f3 == 0) step_ = 0;
    if (f3 == 1) step_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(f2));
  } else if (f1 == 2) {
    // Counting backwards starts from 0 as well, so 50 steps give -50; the position is not clamped
    // to the total.
    position_ += direction_ * f2;
  } else if (f1 == 3) {
    total_ += f2 < 0 ? -f2 : f2;
  }
}

}  // namespace setup
