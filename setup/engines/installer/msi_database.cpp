#include "setup/engines/installer/msi_database.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

namespace setup {
namespace {

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

/// Whether a file that exists starts with a compound file header of the
/// forms a package has (version 3 with 512-byte sectors, version 4 with
/// 4096-byte ones, 64-byte mini sectors). A file that cannot be opened is
/// left to libmsi, which reports it.
bool packageHeaderIsSound(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return true;
  std::string header(512, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  if (in.gcount() != static_cast<std::streamsize>(header.size())) return false;
  const std::uint32_t major = littleEndian(header, 0x1A, 2);
  const std::uint32_t sectorShift = littleEndian(header, 0x1E, 2);
  return header.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0 &&
         littleEndian(header, 0x1C, 2) == 0xFFFE &&
         ((major == 3 && sectorShift == 9 && littleEndian(header, 0x28, 4) == 0) ||
          (major == 4 && sectorShift == 12)) &&
         littleEndian(header, 0x20, 2) == 6 && littleEndian(header, 0x38, 4) == 0x1000;
}

/// A record of `values`, or none for no values.
GPtr<LibmsiRecord> msiRecordOf(const std::vector<MsiField>& values) {
  const MsiLibrary& msi = msiLibrary();
  GPtr<LibmsiRecord> record(values.empty() ? nullptr : msi.record_new(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    guint field = static_cast<guint>(i + 1);
    if (const auto* text = std::get_if<std::string>(&values[i]))
      msi.record_set_string(record.get(), field, text->c_str());
    else
      msi.record_set_int(record.get(), field, std::get<int>(values[i]));
  }
  return record;
}

/// The tables and values setup reads of a package, read once in a child
/// process. libmsi takes a package on trust: a damaged header, table or
/// string pool has it read through null pointers and end the program. A
/// package that ends the child, or keeps it busy for
/// kPackageProbeSeconds, is taken for no package.
constexpr int kPackageProbeSeconds = 10;
constexpr const char* kProbedQueries[] = {
    "SELECT `Property`, `Value` FROM `Property`",
    "SELECT `Component`, `ComponentId`, `Attributes` FROM `Component`",
    "SELECT `FileName`, `FileSize` FROM `File`",
    "SELECT * FROM `Shortcut`",
    "SELECT * FROM `ProgId`",
    "SELECT * FROM `MsiAssembly`",
    "SELECT * FROM `MsiAssemblyName`",
};

void ignoreLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
void ignorePrintedText(const gchar*) {}

[[noreturn]] void probeInChild(const MsiLibrary& msi, const std::string& hostPath) {
  // A crash ends the child quietly: the parent reads its status. What
  // libmsi says here it says again when the parent opens the package.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(signal, SIG_DFL);
  msi.log_set_default_handler(ignoreLogMessage, nullptr);
  msi.set_printerr_handler(ignorePrintedText);
  int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
  GError* error = nullptr;
  GPtr<LibmsiDatabase> db(
      msi.database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
  msi.clear_error(&error);
  if (!db) ::_exit(0);  // no package: the parent's open says so
  for (const char* sql : kProbedQueries) {
    GPtr<LibmsiQuery> query(msi.query_new(db.get(), sql, &error));
    msi.clear_error(&error);
    if (!query || !msi.query_execute(query.get(), nullptr, &error)) {
      msi.clear_error(&error);
      continue;
    }
    while (GPtr<LibmsiRecord> row{msi.query_fetch(query.get(), &error)}) {
      for (guint field = 1; field <= msi.record_get_field_count(row.get()); ++field)
        msi.free(msi.record_get_string(row.get(), field));
    }
    msi.clear_error(&error);
  }
  GPtr<LibmsiSummaryInfo> summary(msi.summary_info_new(db.get(), 0, &error));
  msi.clear_error(&error);
  if (summary) {
    // Read as setup reads them: a damaged text may lack its end, and a
    // sanitizer build ends the child on the reading past it.
    for (LibmsiProperty property : {LIBMSI_PROPERTY_TEMPLATE, LIBMSI_PROPERTY_UUID}) {
      const gchar* text = msi.summary_info_get_string(summary.get(), property, &error);
      msi.clear_error(&error);
      volatile std::size_t length = text ? std::string(text).size() : 0;
      (void)length;
    }
  }
  ::_exit(0);
}

/// Whether libmsi reads the package without ending the program, probed in
/// a child process once per state of the file (its size and time).
bool packageReadsSafely(const MsiLibrary& msi, const std::string& hostPath) {
  if (!packageHeaderIsSound(hostPath)) return false;
  struct stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return true;  // libmsi reports a missing file
  using State = std::tuple<std::string, off_t, std::int64_t, std::int64_t>;
  State state{hostPath, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  static std::mutex probedMutex;
  static std::map<State, bool> probed;  // guarded by probedMutex
  {
    std::lock_guard lock(probedMutex);
    if (auto known = probed.find(state); known != probed.end()) return known->second;
  }
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) probeInChild(msi, hostPath);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPackageProbeSeconds);
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  bool sound = ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::lock_guard lock(probedMutex);
  probed[state] = sound;
  return sound;
}

}  // namespace

MsiPackageFile::MsiPackageFile(const std::string& hostPath) {
  const MsiLibrary& msi = msiLibrary();
  if (!packageReadsSafely(msi, hostPath)) return;
  GError* error = nullptr;
  db_.reset(msi.database_new(hostPath.c_str(), 0, hostPath.c_str(), &error));
  msi.clear_error(&error);
}

MsiPackageFile MsiPackageFile::openReadOnly(const std::string& hostPath) {
  const MsiLibrary& msi = msiLibrary();
  if (!packageReadsSafely(msi, hostPath)) return MsiPackageFile(GPtr<LibmsiDatabase>());
  GError* error = nullptr;
  GPtr<LibmsiDatabase> db(
      msi.database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error));
  msi.clear_error(&error);
  return MsiPackageFile(std::move(db));
}

void MsiPackageFile::run(const char* sql, const std::vector<MsiField>& values) {
  if (!db_) return;
  const MsiLibrary& msi = msiLibrary();
  GError* error = nullptr;
  GPtr<LibmsiQuery> query(msi.query_new(db_.get(), sql, &error));
  msi.clear_error(&error);
  if (!query) return;
  GPtr<LibmsiRecord> record = msiRecordOf(values);
  msi.query_execute(query.get(), record.get(), &error);
  msi.clear_error(&error);
  msi.query_close(query.get(), &error);
  msi.clear_error(&error);
}

std::optional<std::vector<std::vector<std::string>>> MsiPackageFile::select(
    const char* sql, const std::vector<MsiField>& values, guint columns, guint integerColumn) {
  if (!db_) return std::nullopt;
  const MsiLibrary& msi = msiLibrary();
  GError* error = nullptr;
  GPtr<LibmsiQuery> query(msi.query_new(db_.get(), sql, &error));
  msi.clear_error(&error);
  if (!query) return std::nullopt;
  GPtr<LibmsiRecord> record = msiRecordOf(values);
  if (!msi.query_execute(query.get(), record.get(), &error)) {
    msi.clear_error(&error);
    msi.query_close(query.get(), nullptr);
    return std::nullopt;
  }
  std::vector<std::vector<std::string>> out;
  while (GPtr<LibmsiRecord> row{msi.query_fetch(query.get(), &error)}) {
    std::vector<std::string> fields;
    for (guint f = 1; f <= columns; ++f) {
      if (f == integerColumn) {
        fields.push_back(std::to_string(msi.record_get_int(row.get(), f)));
        continue;
      }
      gchar* text = msi.record_get_string(row.get(), f);
      fields.push_back(text ? text : "");
      msi.free(text);
    }
    out.push_back(std::move(fields));
  }
  msi.clear_error(&error);
  msi.query_close(query.get(), &error);
  msi.clear_error(&error);
  return out;
}

void MsiPackageFile::commit() {
  if (!db_) return;
  const MsiLibrary& msi = msiLibrary();
  GError* error = nullptr;
  msi.database_commit(db_.get(), &error);
  msi.clear_error(&error);
}

}  // namespace setup
