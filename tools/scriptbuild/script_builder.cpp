/*
 * Joins a program image and a script payload into a new executable file, and packs a folder into
 * an archive. For a program, the description is read and parsed, its payload text is appended to
 * an in-memory copy of the source's image, and the result goes out through writeFileAtomically.
 * The archive takes its own way: libarchive writes it entry by entry, with the bytes of each file
 * coming from readHostFile. Both ways write under a temporary name beside the output and rename
 * last, so the output's name does not stand for a half-written file. The functions share no state
 * beyond their arguments.
 */
#include "tools/scriptbuild/script_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "setup/script/image_size.h"
#include "setup/script/script_payload.h"
#include "setup/system/mapped_file.h"
#include "tools/scriptbuild/script_description.h"

namespace scriptbuild {

namespace {

// The error number is an argument rather than read from errno here, because building the message
// could change errno first.
[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw BuildError(what + " " + path + ": " + std::strerror(err));
}

// Compares device and inode instead of the path text, so a hard link, a symbolic link or another
// spelling of the path counts as the same file. If either path cannot be examined the answer is
// false, which is the usual case of an output that does not exist yet.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// write may take fewer bytes than it was offered, so the view shrinks by what was taken until it
// is empty; a call interrupted by a signal is repeated. The path serves only the error message.
void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot write", path, errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string readHostFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail("cannot open", path, errno);
  // Opening a folder as a stream can succeed and fail only on reading, so anything but a regular
  // file is refused first. stat follows links, so a link to a regular file passes.
  if (!S_ISREG(st.st_mode)) throw BuildError("cannot read " + path + ": not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open", path, errno);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Only the input stream is asked: inserting an empty file sets the fail bit on the output stream
  // although nothing went wrong, and the result is then an empty string.
  if (in.bad()) fail("cannot read", path, errno);
  return bytes.str();
}

void writeFileAtomically(const std::string& outputPath, std::string_view bytes, unsigned mode) {
  std::filesystem::path folder = std::filesystem::path(outputPath).parent_path();
  std::error_code error;
  // An output without a folder part, such as "setup1", has an empty parent and goes into the
  // current folder.
  if (!folder.empty() && !std::filesystem::is_directory(folder)) {
    std::filesystem::create_directories(folder, error);
    if (error)
      throw BuildError("cannot create the folder " + folder.string() + ": " + error.message());
  }
  // The temporary file lies beside the output because rename cannot move a file to another file
  // system. mkstemp overwrites the six X's in place, so the string must be writable, and it then
  // holds the real name.
  std::string temporary = outputPath + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail("cannot create a temporary file for", outputPath, errno);
  try {
    writeAll(fd, bytes, temporary);
    // mkstemp creates the file for its owner alone; fchmod sets the exact mode and, unlike the
    // mode given to open, is not narrowed by the umask.
    if (::fchmod(fd, mode) != 0) fail("cannot set the mode of", temporary, errno);
    // Flushed before the rename, so that the new name does not reach the disk ahead of the bytes.
    if (::fsync(fd) != 0) fail("cannot flush", temporary, errno);
    if (::close(fd) != 0) {
      // The descriptor is given up even when close reports an error; -1 keeps the handler below
      // from closing it a second time.
      fd = -1;
      fail("cannot close", temporary, errno);
    }
    fd = -1;
    if (::rename(temporary.c_str(), outputPath.c_str()) != 0)
      fail("cannot create", outputPath, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
}

void writeSetupProgram(const std::string& setupProgram, std::string_view payloadText,
                       const std::string& outputPath) {
  // Checked before anything is read or written: the rename would otherwise replace the source
  // program.
  if (sameFile(setupProgram, outputPath)) {
    throw BuildError("the output " + outputPath +
                     " is the setup program itself; the builder writes to a copy");
  }
  std::string program;
  try {
    setup::MappedFile source(setupProgram);
    // The image's own length marks where the copy stops. A source of image plus old payload gives
    // the image alone, so building from an already built program replaces the payload instead of
    // adding a second one.
    std::uint64_t imageEnd = setup::GetStubSize(source.bytes());
    if (imageEnd > source.bytes().size()) {
      throw BuildError(setupProgram + " is cut short: its image ends past the end of the file");
    }
    program.reserve(static_cast<std::size_t>(imageEnd) + payloadText.size());
    // The bytes are copied out of the mapping, which ends with this block, before the output is
    // written.
    program.append(source.bytes().substr(0, static_cast<std::size_t>(imageEnd)));
  } catch (const setup::MappedFileError& e) {
    throw BuildError(e.what());
  } catch (const setup::ImageSizeError& e) {
    throw BuildError(setupProgram + ": " + e.what());
  }
  program.append(payloadText);
  writeFileAtomically(outputPath, program, 0755);
}

void buildSetupProgram(const std::string& descriptionPath, const std::string& setupProgram,
                       const std::string& outputPath) {
  std::string description = readHostFile(descriptionPath);
  std::string name = std::filesystem::path(descriptionPath).filename().string();
  setup::ScriptPayload payload = parseDescription(description, name);
  writeSetupProgram(setupProgram, setup::writeScriptPayload(payload), outputPath);
}

void writeWebMediaArchive(const std::string& folder, const std::string& password,
                          const std::string& outputPath) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(folder).lexically_normal();
  // "Web1/" keeps its trailing slash when normalised and then has an empty file name; its parent
  // path is "Web1", whose file name is the prefix the entries need.
  if (root.filename().empty()) root = root.parent_path();
  std::error_code error;
  if (!fs::is_directory(root, error)) throw BuildError("not a folder: " + folder);
  std::string temporary = outputPath + ".partial";
  struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, WriterFree> writer(archive_write_new());
  archive* a = writer.get();
  // Results from ARCHIVE_WARN upwards pass, so a mere warning does not stop the build. The message
  // is copied before the writer is freed because its text belongs to the writer, and the writer
  // goes before its temporary file is removed.
  auto check = [&](int result, const std::string& what) {
    if (result < ARCHIVE_WARN) {
      std::string message = what + ": " + (archive_error_string(a) ? archive_error_string(a) : "");
      writer.reset();
      fs::remove(temporary, error);
      throw BuildError("cannot write the web media archive: " + message);
    }
  };
  if (password.empty()) {
    check(archive_write_set_format_7zip(a), "7z format");
  } else {
    check(archive_write_set_format_zip(a), "zip format");
    check(archive_write_set_options(a, "zip:encryption=aes256"), "encryption");
    check(archive_write_set_passphrase(a, password.c_str()), "password");
  }
  check(archive_write_open_filename(a, temporary.c_str()), temporary);
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    // is_regular_file follows links, so a link to a file has to be left out by the second test.
    if (it->is_regular_file() && !it->is_symlink()) files.push_back(it->path());
  }
  // libarchive had no part in this failure and may have no error text, which is why check allows
  // for a null one.
  if (error) check(ARCHIVE_FATAL, "listing " + folder);
  // Directory order is up to the file system; sorting gives the entries a fixed order.
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    // For root "x/Web1" and file "x/Web1/sub/b.txt" the relative path is "sub/b.txt" and the entry
    // "Web1/sub/b.txt", with forward slashes.
    std::string name = (root.filename() / path.lexically_relative(root)).generic_string();
    std::string bytes = readHostFile(path.string());
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size belongs to the header, so the file is read whole before its header is written.
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    int result = archive_write_header(a, entry);
    // The entry is freed before the result is checked, since check may throw.
    archive_entry_free(entry);
    check(result, name);
    if (!bytes.empty()) {
      la_ssize_t written = archive_write_data(a, bytes.data(), bytes.size());
      // A negative count is an error code and is passed on; a byte count is turned into
      // ARCHIVE_OK.
      check(written < 0 ? static_cast<int>(written) : ARCHIVE_OK, name);
    }
  }
  // Closing writes what the library still holds back, including the archive's directory, so its
  // result must be checked before the rename.
  check(archive_write_close(a), outputPath);
  writer.reset();
  fs::rename(temporary, outputPath, error);
  if (error) {
    fs::remove(temporary, error);
    throw BuildError("cannot write " + outputPath);
  }
}

}  // namespace scriptbuild
