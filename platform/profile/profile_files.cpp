/*
 * Gives the profile functions whole-file access in two forms, on the host's disk and in memory. A
 * file that cannot be opened is reported as nothing or false. The in-memory form keeps its files
 * and its write count under one lock.
 */
#include "platform/profile/profile_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::profile {

std::optional<std::string> HostProfileFiles::read(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p{std::string(path)};
  // The error_code overload answers false instead of throwing, and a folder is turned away before
  // any attempt to open it.
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool HostProfileFiles::exists(std::string_view path) {
  std::error_code ec;
  // A dangling link or an unreadable folder still counts as "something there":
  // a writer must not replace what it could not read.
  auto status = std::filesystem::symlink_status(std::filesystem::path{std::string(path)}, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return true;
  return std::filesystem::exists(status);
}

bool HostProfileFiles::write(std::string_view path, std::string_view bytes) {
  // Opening already empties an existing file, so a failure after this point can leave it empty or
  // partly written.
  std::ofstream out(std::filesystem::path{std::string(path)}, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Without the flush, buffered bytes could still fail in the destructor, after the result was
  // returned.
  out.flush();
  return static_cast<bool>(out);
}

std::optional<std::string> MemoryProfileFiles::read(std::string_view path) {
  return get(path);
}

bool MemoryProfileFiles::exists(std::string_view path) {
  // get takes the lock itself; holding mutex_ here as well would lock a non-recursive mutex twice.
  return get(path).has_value();
}

bool MemoryProfileFiles::write(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  files_.insert_or_assign(std::string(path), std::string(bytes));
  ++writes_;
  return true;
}

// Unlike write, this is not counted, so a test can set up files without moving writeCount.
void MemoryProfileFiles::put(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  files_.insert_or_assign(std::string(path), std::string(bytes));
}

std::optional<std::string> MemoryProfileFiles::get(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

int MemoryProfileFiles::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace platform::profile
