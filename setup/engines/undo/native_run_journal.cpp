/*
 * Appends the events of a run to a journal as lines of comma text, and turns such text back into
 * entries and progress marks. Entries go out at once, while marks of a replay may wait in held_
 * and leave ahead of the next line, so the file keeps the order of the calls. open or takeOver
 * must succeed before an entry can be appended. parse plays the lines in order, as later lines can
 * cancel what earlier ones said.
 */
#include "setup/engines/undo/native_run_journal.h"

#include "platform/winpath/file_system.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace fsw = platform::winpath;

NativeRunJournal::~NativeRunJournal() {
  close();
}

void NativeRunJournal::open(const std::string& path) {
  close();
  file_ = files_.openFile(path, fsw::OpenMode::Append, fsw::ShareMode::DenyWrite);
  // Set only after the open succeeded, so remove() does not aim at a journal this object failed to
  // get.
  path_ = path;
}

namespace {

/// The marks held back go out once this much waits.
constexpr std::size_t kHeldMarksBytes = 4096;

}  // namespace

void NativeRunJournal::appendLine(const std::string& line) {
  if (!file_) throw fsw::FileError(fsw::ERROR_GEN_FAILURE, "journal", path_);
  // Waiting marks go ahead of the line in the same write. held_ is emptied before the write, so a
  // failed write does not leave them to be sent a second time.
  std::string bytes = std::move(held_);
  held_.clear();
  bytes += line;
  bytes += "\r\n";
  file_->write(bytes);
}

void NativeRunJournal::hold(const std::string& line) noexcept {
  try {
    held_ += line;
    held_ += "\r\n";
    // A mark such as R,12 takes six bytes with its line end, so the 683rd of them reaches 4098
    // bytes and sends them all in one write.
    if (held_.size() < kHeldMarksBytes || !file_) return;
    std::string bytes = std::move(held_);
    held_.clear();
    file_->write(bytes);
  } catch (...) {
    // A replay goes on without its progress marks.
  }
}

void NativeRunJournal::holdRolledBack(std::size_t index) noexcept {
  hold("R," + std::to_string(index));
}

void NativeRunJournal::holdUninstalled(std::size_t index) noexcept {
  hold("U," + std::to_string(index));
}

void NativeRunJournal::appendQuietly(const std::string& line) noexcept {
  try {
    appendLine(line);
  } catch (...) {
    // A replay goes on without its progress mark.
  }
}

void NativeRunJournal::appendEntry(std::string_view inverse, std::string_view data,
                                   std::string_view weight, std::string_view bitness) {
  // The data is comma text itself; quoting it again as one item is what lets parse count exactly
  // five items.
  appendLine(toCommaText(
      {"E", std::string(inverse), std::string(data), std::string(weight), std::string(bitness)}));
}

void NativeRunJournal::appendDrop() {
  appendLine("D");
}

void NativeRunJournal::appendRolledBack(std::size_t index) noexcept {
  appendQuietly("R," + std::to_string(index));
}

void NativeRunJournal::appendUninstalled(std::size_t index) noexcept {
  appendQuietly("U," + std::to_string(index));
}

void NativeRunJournal::appendUninstallBegun(std::string_view logBase) noexcept {
  appendQuietly(toCommaText({"B", std::string(logBase)}));
}

void NativeRunJournal::appendUninstallDone() noexcept {
  appendQuietly("C");
}

void NativeRunJournal::close() noexcept {
  // Waiting marks need the open file, so they go out before the reset; without a file they are
  // dropped.
  if (file_ && !held_.empty()) {
    try {
      file_->write(held_);
    } catch (...) {
      // Those entries are taken back again by a later run: harmless.
    }
  }
  held_.clear();
  file_.reset();
}

void NativeRunJournal::remove() noexcept {
  close();
  // close() keeps path_, so a journal that was closed earlier can still be deleted here.
  if (path_.empty()) return;
  try {
    if (files_.isFile(path_)) files_.deleteFile(path_);
  } catch (...) {
    // A journal left behind is read again by the next run: all it holds is
    // then already taken back.
  }
}

std::optional<NativeJournalContents> NativeRunJournal::read(fsw::FileSystem& files,
                                                            std::string_view path) {
  std::optional<std::string> text = files.readFile(path);
  if (!text) return std::nullopt;
  return parse(*text);
}

std::optional<NativeJournalContents> NativeRunJournal::takeOver(const std::string& path) {
  close();
  if (!files_.isFile(path)) return std::nullopt;
  file_ = files_.openFile(path, fsw::OpenMode::ReadWrite, fsw::ShareMode::Exclusive);
  path_ = path;
  std::string text;
  // An empty chunk means the end of the file; a chunk is at most one mebibyte.
  for (std::string chunk; !(chunk = file_->read(1 << 20)).empty();) text += chunk;
  file_->seek(file_->size());
  return parse(text);
}

NativeJournalContents NativeRunJournal::parse(std::string_view text) {
  NativeJournalContents out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;  // cut by a kill: never acted on
    std::vector<std::string> items = fromCommaText(text.substr(at, end - at));
    at = end + 2;
    if (items.empty()) continue;
    const std::string& tag = items[0];
    // A missing, unreadable or negative index gives nothing. The R or U line then matches no
    // branch and ends the reading like a foreign line.
    auto index = [&]() -> std::optional<std::size_t> {
      if (items.size() < 2) return std::nullopt;
      std::optional<std::int64_t> n = parseInteger64(items[1]);
      if (!n || *n < 0) return std::nullopt;
      return static_cast<std::size_t>(*n);
    };
    if (tag == "E" && items.size() == 5) {
      out.entries.elements.push_back(items[1]);
      out.entries.data.push_back(items[2]);
      out.entries.weights.push_back(items[3]);
      out.entries.bitness.push_back(items[4]);
    } else if (tag == "D") {
      // Two E lines followed by a D leave the first entry. A D with no entry before it changes
      // nothing.
      if (out.entries.size() > 0) {
        out.entries.elements.pop_back();
        out.entries.data.pop_back();
        out.entries.weights.pop_back();
        out.entries.bitness.pop_back();
      }
    } else if (tag == "R" && index()) {
      out.rolledBack.insert(*index());
    } else if (tag == "U" && index()) {
      out.uninstalled.insert(*index());
    } else if (tag == "B" && items.size() == 2) {
      // A new uninstall starts its count afresh: U marks before this line belong to an earlier
      // replay and must not skip entries of this one. The rollback marks stay, as they index this
      // journal's own entries.
      out.uninstallBegun = true;
      out.uninstallDone = false;
      out.uninstalled.clear();
      out.uninstallBase = items[1];
    } else if (tag == "C") {
      out.uninstallDone = true;
    } else {
      break;  // not a line of ours: nothing after it is trusted
    }
  }
  return out;
}

}  // namespace setup
