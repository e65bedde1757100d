/*
 * Loads the program's message texts from a language file and serves them by number. The language
 * picks the file name and the code page; a reader function delivers the file as raw bytes, and the
 * loader stores line after line in the table. File and index errors are raised as VbError, which
 * the loader catches and traces. Texts keep the bytes of the file, so the display code page has to
 * match the language loaded.
 */
#include "kevarun/settings/message_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/vb_error.h"
#include "platform/text/codepage.h"
#include "platform/text/lines.h"

namespace kevarun {

namespace {

// The first five bytes of a line are its number; the text starts after them.
constexpr std::size_t linePrefixLength = 5;

void checkIndex(int n) {
  if (n < 0 || n >= ElencoMessaggi::count) throw VbError(kErrSubscript);
}

std::filesystem::path hostPath(const std::filesystem::path& programFolder,
                               std::string_view relativePath) {
  std::filesystem::path path = programFolder;
  std::size_t start = 0;
  // The pieces between separators are appended one by one, and empty ones are skipped:
  // "\Lingua\Elenco_ITA.txt" adds "Lingua" and then the file name. Without the skip, the leading
  // backslash would yield an empty piece.
  while (start <= relativePath.size()) {
    std::size_t end = relativePath.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = relativePath.size();
    if (end > start) path /= std::string(relativePath.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

// Closes the descriptor on every way out, errors included.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void raiseFileError(int err, const std::filesystem::path& path) {
  // ENOENT covers both a missing file and a missing folder, so the parent folder is examined to
  // tell them apart. The error_code overload keeps that examination from throwing an error of its
  // own.
  if (err == ENOENT) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path.parent_path(), ec)) throw VbError(kErrPathNotFound);
  }
  throw VbError(errorFromErrno(err));
}

std::string readHostFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) raiseFileError(errno, path);
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      raiseFileError(errno, path);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

const std::string& ElencoMessaggi::msg(int n) const {
  checkIndex(n);
  return texts_[static_cast<std::size_t>(n)];
}

void ElencoMessaggi::set(int n, std::string text) {
  checkIndex(n);
  texts_[static_cast<std::size_t>(n)] = std::move(text);
}

std::string multiLinguaErrorLine(const ElencoMessaggi& messages, int number,
                                 std::string_view form) {
  // Declared outside the guarded step, so the line can still be built, without its opening text,
  // if the lookup fails.
  std::string head;
  resumeNext([&] { head = messages.msg(233); });
  return head + str(number) + " in MultiLingua (" + std::string(form) + ").";
}

const char* languageFileName(int language) {
  // Every number other than 5 selects the Italian file; languageCodePage must make the same
  // choice.
  return language == 5 ? "Elenco_ROM.txt" : "Elenco_ITA.txt";
}

std::string languageFilePath(int language) {
  return std::string("\\Lingua\\") + languageFileName(language);
}

int languageCodePage(int language) {
  return language == 5 ? 1250 : 1252;
}

void showTextsIn(int language) {
  platform::text::setDisplayCodePage(languageCodePage(language));
}

LanguageFileReader hostLanguageFileReader(std::filesystem::path programFolder) {
  // The reader owns its copy of the folder, so it may outlive the argument it was made from.
  return [folder = std::move(programFolder)](const std::string& relativePath) {
    return readHostFile(hostPath(folder, relativePath));
  };
}

void LetturaDbInLingua(ElencoMessaggi& table, int language, const LanguageFileReader& readFile,
                       const TraceSink& traceFileOnly) {
  trapErrorsWith(
      [&] {
        // The whole file is read before the first entry is set, so a failed read leaves the table
        // unchanged.
        const std::string text = readFile(languageFilePath(language));
        platform::text::LineReader reader(text);
        int n = 0;
        // The position of a line decides its number, counted from 0; the digits at its start are
        // skipped unread. A line inserted in the middle would therefore shift all later messages.
        // Entries beyond the last line keep their former text.
        while (auto line = reader.next()) {
          // The table's bound, as the runtime's subscript check reports it.
          if (n >= ElencoMessaggi::count) throw VbError(kErrSubscript);
          // "0004 abc" stores "abc"; a line of five bytes or fewer stores an empty text.
          table.set(
              n, line->size() > linePrefixLength ? line->substr(linePrefixLength) : std::string());
          ++n;
        }
      },
      [&](const VbError& e) {
        // The wording comes from the table being loaded, so it is whatever entry 529 holds when
        // the error strikes.
        traceFileOnly(table.msg(529) + str(e.number()) + " in LetturaDbInLingua (Routine_G).");
      });
}

void LetturaDbInLingua(ElencoMessaggi& table, int language,
                       const std::filesystem::path& programFolder, const TraceSink& traceFileOnly) {
  LetturaDbInLingua(table, language, hostLanguageFileReader(programFolder), traceFileOnly);
}

}  // namespace kevarun
