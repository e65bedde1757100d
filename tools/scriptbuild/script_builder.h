#pragma once
// The script builder: a setup program is the image of the built `setup`
// followed by a script payload. The builder always writes a new file: a copy
// of the image (any payload the source already carries is left out), the
// payload after it, execute bits set, put in place by a rename so that a
// program running from the old file is never touched.

#include <stdexcept>
#include <string>
#include <string_view>

namespace scriptbuild {

/// A file that cannot be read or written, or an output that is the source.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Writes `outputPath` (host path): the program image of `setupProgram`
/// followed by `payloadText`, mode 0755, as writeFileAtomically does. Throws BuildError when the
/// output is the source program itself, and for any file error; a failed build leaves no partial
/// output behind.
void writeSetupProgram(const std::string& setupProgram, std::string_view payloadText,
                       const std::string& outputPath);

/// Writes `bytes` to `outputPath` (host path) through a temporary file and a
/// rename, with `mode`; its folder is made (with its parents) when missing.
/// Throws BuildError.
void writeFileAtomically(const std::string& outputPath, std::string_view bytes, unsigned mode);

/// The description file at `descriptionPath` built into a setup program at
/// `outputPath`; the description's name in messages and source locations is
/// its file name. Throws DescriptionError, setup::PayloadError or BuildError.
void buildSetupProgram(const std::string& descriptionPath, const std::string& setupProgram,
                       const std::string& outputPath);

/// Writes a web media block's archive at `outputPath` (host path): every
/// file below `folder`, stored under the folder's own name ("Web1/a.txt"),
/// links left out. With a password (the block's web media descriptor) it is
/// a zip archive whose entries are AES-256 encrypted, the form the archive
/// library opens with a password; without one a 7z archive. Written through
/// a temporary file and a rename. Throws BuildError.
void writeWebMediaArchive(const std::string& folder, const std::string& password,
                          const std::string& outputPath);

/// Reads a whole host file. Throws BuildError.
std::string readHostFile(const std::string& path);

}  // namespace scriptbuild
