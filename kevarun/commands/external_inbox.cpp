/*
 * Carries files from an external folder into the input folder through two holding places, the
 * in-progress folder outside and the arriving folder inside. The caller is expected to go through
 * mark, copyToArrival, deleteMarked and moveIn in that order, because the presence of the marked
 * original is what tells an unfinished copy from a whole one. moveInLeftCopies applies that test
 * to copies left by an earlier run. Identities of moved files gather in `movedIn_` until
 * takeMovedIn hands them over.
 */
#include "kevarun/commands/external_inbox.h"

#include <utility>

#include "kevarun/basic/error_trap.h"
#include "kevarun/basic/vb_error.h"
#include "platform/text/casefold.h"
#include "platform/winpath/file_system.h"

namespace kevarun {

namespace {

namespace wp = platform::winpath;

constexpr const char* kMarkedFolder = "InCorso";
/// The input folder of instances "0" and "1"; the others add "_1" to "_4".
constexpr std::string_view kFirstInputFolder = "KR_IN";

std::string lastPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// "InCorso" for the input folder "KR_IN", "InCorso_2" for "KR_IN_2".
std::string markedNameFor(const std::string& inputFolder) {
  const std::string last = lastPart(inputFolder);
  // Strictly longer, so "KR_IN" itself falls through to plain "InCorso", as does a folder with
  // another name. Letter case is ignored in the prefix, and what follows it is kept as written.
  if (last.size() > kFirstInputFolder.size() &&
      platform::text::equalsNoCaseAscii(last.substr(0, kFirstInputFolder.size()),
                                        kFirstInputFolder)) {
    return kMarkedFolder + last.substr(kFirstInputFolder.size());
  }
  return kMarkedFolder;
}

}  // namespace

// The later members are built from `inputFolder_`, not from the parameter, which has been moved
// from by then; `inputFolder_` must therefore stay declared before them.
ExternalInbox::ExternalInbox(wp::FileSystem& files, std::string inputFolder)
    : files_(files),
      inputFolder_(std::move(inputFolder)),
      arrivingFolder_(inputFolder_ + "\\" + kArrivingFolder),
      markedName_(markedNameFor(inputFolder_)) {}

std::string ExternalInbox::markedFolder(const std::string& externalFolder) const {
  return externalFolder + "\\" + markedName_;
}

std::string ExternalInbox::arrivalPath(const std::string& name) const {
  return arrivingFolder_ + "\\" + name;
}

void ExternalInbox::mark(const ListedFile& file) {
  const std::string folder = markedFolder(file.folder);
  if (!files_.isDirectory(folder)) files_.createFolder(folder);
  files_.moveEntry(file.folder, file.entry.hostName, folder + "\\" + file.entry.name);
}

std::vector<std::string> ExternalInbox::marked(const std::string& externalFolder) {
  std::vector<std::string> names;
  for (const wp::FindEntry& entry : files_.findFiles(markedFolder(externalFolder) + "\\*")) {
    if (!entry.isDirectory()) names.push_back(entry.name);
  }
  return names;
}

void ExternalInbox::dropCopy(const std::string& name) {
  const std::string copy = arrivalPath(name);
  if (!files_.exists(copy)) return;
  // A copy carries its original's read-only attribute.
  files_.setAttributes(copy, wp::FILE_ATTRIBUTE_NORMAL);
  files_.deleteFile(copy);
}

void ExternalInbox::copyToArrival(const std::string& externalFolder, const std::string& name) {
  if (!files_.isDirectory(arrivingFolder_)) files_.createFolders(arrivingFolder_);
  // Clears a copy left by an earlier try, read-only or not, before the new one is written under
  // the same name.
  dropCopy(name);
  const std::string copy = arrivalPath(name);
  files_.copyFileExact(markedFolder(externalFolder) + "\\" + name, copy, true);
  // Read-only, the file could be neither taken nor deleted after its run.
  files_.setAttributes(copy, wp::FILE_ATTRIBUTE_NORMAL);
}

void ExternalInbox::deleteMarked(const std::string& externalFolder, const std::string& name) {
  const std::string original = markedFolder(externalFolder) + "\\" + name;
  trapErrorsWith([&] { files_.deleteFile(original); },
                 [&](const VbError& e) {
                   // Kept, the copy would run now and the original again
                   // after a restart.
                   resumeNext([&] { dropCopy(name); });
                   // The copy is dropped before this rename. In the other order, a kill in between
                   // would leave a copy without a marked original, which moveInLeftCopies takes as
                   // whole, and the file would come in twice.
                   resumeNext([&] { files_.moveFile(original, externalFolder + "\\" + name); });
                   throw e;
                 });
}

bool ExternalInbox::nameWaitsLocally(const std::string& name) {
  // Folders are not skipped: one with this name also keeps the copy waiting.
  for (const wp::FindEntry& entry : files_.findFiles(inputFolder_ + "\\*")) {
    if (platform::text::equalsNoCase(entry.name, name)) return true;
  }
  return false;
}

bool ExternalInbox::moveIn(const std::string& name) {
  if (nameWaitsLocally(name)) return false;
  const std::string target = inputFolder_ + "\\" + name;
  files_.moveFile(arrivalPath(name), target);
  // Read after the rename, under the final name. If no information is returned, the move still
  // counts and only the identity is left out.
  if (const std::optional<wp::FileInfo> info = files_.fileInfo(target)) {
    movedIn_.push_back({info->volume, info->fileIndex});
  }
  return true;
}

std::vector<std::string> ExternalInbox::moveInLeftCopies(const std::string& externalFolder) {
  std::vector<std::string> moved;
  resumeNext([&] {
    // An in-progress folder that cannot be seen must not pass for one whose originals are gone, so
    // nothing is moved then.
    if (!files_.isDirectory(markedFolder(externalFolder))) return;
    for (const wp::FindEntry& entry : files_.findFiles(arrivingFolder_ + "\\*")) {
      if (entry.isDirectory()) continue;
      // With its original still marked, the copy may be cut short; it is left to be copied again.
      if (files_.exists(markedFolder(externalFolder) + "\\" + entry.name)) continue;
      // Trapped file by file, so that one failed move does not hold up the copies after it.
      resumeNext([&] {
        if (moveIn(entry.name)) moved.push_back(entry.name);
      });
    }
  });
  return moved;
}

std::vector<wp::FileId> ExternalInbox::takeMovedIn() {
  // Empties the list as it returns it, so each recorded identity is handed out once.
  return std::exchange(movedIn_, {});
}

}  // namespace kevarun
