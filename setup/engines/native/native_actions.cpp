#include "setup/engines/native/native_actions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/profile/private_profile.h"
#include "platform/profile/winpath_profile_files.h"
#include "platform/winpath/file_system.h"
#include "setup/engines/jobs/find_all_files.h"
#include "setup/engines/native/assembly_cache.h"
#include "setup/engines/native/native_kept_state.h"
#include "setup/engines/native/native_service_actions.h"
#include "setup/engines/system/self_registration.h"
#include "setup/engines/undo/locked_files.h"
#include "setup/engines/undo/native_undo_log.h"
#include "setup/engines/undo/permission_override.h"
#include "setup/script/text_list.h"
#include "setup/system/file_helpers.h"
#include "setup/system/registry_helpers.h"
#include "setup/system/wow64.h"
#include "setup/variables/comma_text.h"
#include "setup/variables/secret_values.h"
#include "setup/variables/value_text.h"

namespace setup {

namespace fsw = platform::winpath;

namespace {

constexpr std::uint32_t kNativeActAttributeNormal = 0x80;
constexpr std::uint32_t kNativeActRequestAborted = 1235;  // ERROR_REQUEST_ABORTED
/// An operation's failure with the error code 0 (0 itself is success).
constexpr std::uint32_t kNativeActSilentFailure = 0xFFFFFFFFu;
/// How many temporary names a copy tries beside its destination.
constexpr int kNativeActStagingNames = 1000;
constexpr std::string_view kNativeActSharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr HKEY kNativeActLocalMachine = static_cast<HKEY>(0x80000002u);

/// A stop of the action: a cancel, a progress step after a terminate
/// request, a stopped nested action, a required file that failed.
struct NativeActionStop {};

/// The kinds that keep redirection on for their whole run.
bool keepsRedirectionNativeAct(std::string_view kind) {
  return kind == "Write Registry" || kind == "Set Environment";
}

bool appliesRegistryViewNativeAct(std::string_view kind) {
  return kind == "Write Registry" || kind == "Install Service" || kind == "Control Service" ||
         kind == "Create File Type" || kind == "Install ODBC Driver" || kind == "Set Environment" ||
         kind == "Create ODBC DSN";
}

bool isOtherKindNativeAct(std::string_view kind) {
  return kind == "Install Assembly" || kind == "Install Service" || kind == "Control Service" ||
         kind == "Create Shortcut" || kind == "Install ODBC Driver" || kind == "Create ODBC DSN";
}

/// The kind an action runs as: the native engine has no advertising, so an
/// advertised shortcut is written as a shortcut.
std::string runKindNativeAct(const std::string& kind) {
  return kind == "Advertised Shortcut" ? std::string("Create Shortcut") : kind;
}

/// The file name of a Windows path (after its last backslash).
std::string fileNameNativeAct(std::string_view path) {
  std::size_t slash = path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOfNativeAct(std::string_view path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool sameTextNativeAct(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string field(const std::vector<std::string>& fields, std::size_t at) {
  return at < fields.size() ? fields[at] : std::string();
}

/// Runs `call` and gives 0, or the Win32 code of the file error it raised.
template <typename Call>
std::uint32_t fileCodeNativeAct(Call&& call) {
  try {
    call();
    return 0;
  } catch (const fsw::FileError& error) {
    return error.win32 == 0 ? fsw::ERROR_GEN_FAILURE : error.win32;
  }
}

}  // namespace

std::string nativeSystemErrorText(std::uint32_t code) {
  switch (code) {
    case 2:
      return "The system cannot find the file specified.";
    case 3:
      return "The system cannot find the path specified.";
    case 5:
      return "Access is denied.";
    case 32:
      return "The process cannot access the file because it is being used by another process.";
    case 80:
      return "The file exists.";
    case 87:
      return "The parameter is incorrect.";
    case 112:
      return "There is not enough space on the disk.";
    case 123:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case 183:
      return "Cannot create a file when that file already exists.";
    case 1235:
      return "The request was aborted.";
    default:
      return "System error " + std::to_string(code) + ".";
  }
}

// ---- Registration -------------------------------------------------------------------

bool RegistrarFileRegistration::registerProgram(const std::string& target) {
  try {
    return registrar_.RegisterExeServer(target, true);
  } catch (const std::exception&) {
    return false;
  }
}

bool RegistrarFileRegistration::runRegistrationTool(const std::string&, const std::string& target) {
  try {
    return registrar_.RegisterDllServer(target, true);
  } catch (const std::exception&) {
    return false;
  }
}

// ---- The frame ----------------------------------------------------------------------

struct NativeActions::Call {
  TNativeThread& thread;
  std::string kind;
  std::int32_t statementIndex;
  std::vector<std::string> fields;
  /// A failed attempt keeps its undo entry: what the entry lists may have
  /// been made in part (folder or key levels), and its undo removes only
  /// what is there and empty.
  bool keepUndoOnFailure = false;
  /// The name the file under way was looked up under (prepareTarget),
  /// null when something stood there; handed to the next lookup, which
  /// takes over the folder it holds when the next file goes there too.
  std::unique_ptr<fsw::NewFile> newFile;
};

void NativeActions::trace(const std::string& line) const {
  if (p_.trace) p_.trace(line);
}

void NativeActions::step(Call& call, std::string_view text, std::int64_t weight) {
  if (!call.thread.NativeProgressStep(text, weight)) throw NativeActionStop{};
}

void NativeActions::record(Call& call, std::string_view action, std::string_view data) {
  p_.undo.RecordNativeUndo(action, data, &call.thread);
}

NativeActions::Attempt NativeActions::attempt(Call& call,
                                              const std::function<std::uint32_t()>& operation,
                                              const std::function<bool()>& present,
                                              const std::string& detail, bool recorded) {
  for (;;) {
    std::uint32_t code = operation();
    bool success = code == 0 || (present && present());
    if (success) return Attempt::Done;
    if (code == kNativeActSilentFailure) code = 0;
    bool retry = false;
    bool cancel =
        call.thread.errorPrompt(nativeSystemErrorText(code) + "\r\r" + detail, retry, code);
    call.thread.checkAbandoned();
    if (cancel || !retry || call.thread.terminateRequested()) {
      if (recorded && !call.keepUndoOnFailure) p_.undo.DropLastNativeUndo(&call.thread);
      if (cancel || call.thread.terminateRequested()) throw NativeActionStop{};
      return Attempt::Failed;
    }
  }
}

bool NativeActions::nestedAction(Call& call, const std::string& kind, const std::string& dataLine) {
  bool done = ExecuteNativeAction(call.thread, kind, call.statementIndex, dataLine, true);
  call.thread.setNested(false);
  return done;
}

bool NativeActions::ExecuteNativeAction(TNativeThread& thread, const std::string& kindName,
                                        std::int32_t statementIndex, const std::string& dataLine,
                                        bool nested) {
  const std::string kind = runKindNativeAct(kindName);
  if (isOtherKindNativeAct(kind) && !handlesStoreKind(kind))
    return p_.others.ExecuteNativeAction(thread, kind, statementIndex, dataLine, nested);
  trace("        <" + kind + ">");
  Call call{thread, kind, statementIndex, fromCommaText(dataLine)};
  thread.setNested(nested);
  // The WOW64 switches are put back on every way out, a stop included.
  const bool redirectionOff = !keepsRedirectionNativeAct(kind);
  const bool view = appliesRegistryViewNativeAct(kind);
  struct Brackets {
    Wow64& wow64;
    bool redirectionOff;
    bool view;
    Brackets(Wow64& w, bool r, bool v) : wow64(w), redirectionOff(r), view(v) {
      if (redirectionOff) wow64.DisableFsRedirection(true);
      if (view) wow64.ApplyRegistryView();
    }
    ~Brackets() {
      if (view) wow64.Use32BitRegistryView();
      if (redirectionOff) wow64.RevertFsRedirection(true);
    }
  } brackets(p_.wow64, redirectionOff, view);
  try {
    if (kind == "Install Files") {
      installFiles(call);
    } else if (kind == "Copy/Move Local Files") {
      copyMoveLocalFiles(call);
    } else if (kind == "Create Folder") {
      createFolder(call);
    } else if (kind == "Delete Files") {
      deleteFiles(call);
    } else if (kind == "Write Registry") {
      writeRegistry(call);
    } else if (kind == "Set Environment") {
      setEnvironment(call);
    } else if (kind == "Edit INI File") {
      editIniFile(call);
    } else if (kind == "Create File Type") {
      createFileType(call);
    } else if (isOtherKindNativeAct(kind)) {
      if (!storeKind(call)) return false;
    }
  } catch (const NativeActionStop&) {
    return false;
  }
  trace("        </" + kind + ">");
  return true;
}

// ---- Copying ------------------------------------------------------------------------

std::uint32_t NativeActions::copyWithProgress(const std::string& source,
                                              const std::string& destination, TNativeThread* thread,
                                              const std::string& keepOld, fsw::NewFile* newFile) {
  fsw::FileSystem& files = p_.files;
  // The source first: one that cannot be read costs no staging file.
  std::unique_ptr<fsw::OpenFile> in;
  {
    const std::uint32_t code = fileCodeNativeAct(
        [&] { in = files.openFile(source, fsw::OpenMode::Read, fsw::ShareMode::DenyWrite); });
    if (code != 0) return files.exists(source) ? code : fsw::ERROR_FILE_NOT_FOUND;
  }
  std::unique_ptr<fsw::OpenFile> out;
  // Where nothing stood, the file is made under its own name, as a copy
  // tool makes it: its undo entry takes back whatever is found there, a
  // copy cut short included, and a copy that fails removes its part. One
  // that appeared there meanwhile is replaced as any other.
  bool direct = false;
  if (newFile && keepOld.empty()) {
    try {
      out = newFile->create(fsw::ShareMode::Exclusive);
      direct = true;
    } catch (const fsw::FileError& error) {
      if (error.win32 != fsw::ERROR_FILE_EXISTS)
        return error.win32 ? error.win32 : fsw::ERROR_GEN_FAILURE;
    }
  }
  // Otherwise a temporary name beside the destination: the rename into
  // place is one step, and a failed copy leaves nothing under the
  // destination's name. The first free name is found by creating it: one
  // lookup fewer than a test before it.
  // Where the copy is written: the destination itself when made there.
  std::string staging = destination;
  bool keptAside = false;
  for (int n = 0; !out; ++n) {
    staging = folderOfNativeAct(destination) + "~" + fileNameNativeAct(destination) + "." +
              std::to_string(n) + ".tmp";
    try {
      out = files.openFile(staging, fsw::OpenMode::CreateNew, fsw::ShareMode::Exclusive);
    } catch (const fsw::FileError& error) {
      if (error.win32 != fsw::ERROR_FILE_EXISTS || n >= kNativeActStagingNames)
        return error.win32 ? error.win32 : fsw::ERROR_GEN_FAILURE;
    }
  }
  bool cancelled = false;
  // The time, mode and attributes set through the open files, not by path.
  bool finished = false;
  auto copy = [&] {
    // Both closed on every way out, so that a failed copy's file can go,
    // and before the rename, which the source's lock would hold up were it
    // the destination itself.
    struct CloseFiles {
      std::unique_ptr<fsw::OpenFile>& out;
      std::unique_ptr<fsw::OpenFile>& in;
      ~CloseFiles() {
        out.reset();
        in.reset();
      }
    } closeFiles{out, in};
    std::int64_t copied = 0;
    if (thread && thread->NativeCopyProgressRoutine(0) != 0) cancelled = true;
    // Never more than the file holds: a read zero-fills its whole buffer
    // first, which would cost a small file a whole chunk.
    const std::uint64_t size = in->size();
    while (!cancelled && static_cast<std::uint64_t>(copied) < size) {
      std::string chunk = in->read(static_cast<std::size_t>(
          std::min<std::uint64_t>(p_.chunkSize, size - static_cast<std::uint64_t>(copied))));
      if (chunk.empty()) break;
      out->write(chunk);
      copied += static_cast<std::int64_t>(chunk.size());
      if (thread && thread->NativeCopyProgressRoutine(copied) != 0) cancelled = true;
    }
    if (cancelled) throw fsw::FileError(kNativeActRequestAborted, "copy", destination);
    // The last-write time and the execute bits and the rest of the mode
    // come with the file; its attributes are all cleared.
    finished = out->finishCopyFrom(*in, 0);
    out.reset();
    in.reset();
    if (!finished) {
      std::optional<fsw::FileInfo> info = files.fileInfo(source);
      if (!info) throw fsw::FileError(fsw::ERROR_FILE_NOT_FOUND, "copy", source);
      files.setLastWriteTime(staging, info->lastWriteTime);
      std::error_code ignored;
      std::filesystem::permissions(
          files.hostPathForChange(staging),
          std::filesystem::status(files.hostPath(source), ignored).permissions(),
          std::filesystem::perm_options::replace, ignored);
    }
  };
  if (direct) {
    return fileCodeNativeAct([&] {
      try {
        copy();
        if (!finished) files.setAttributes(destination, 0);
      } catch (...) {
        try {
          files.deleteFile(destination);
        } catch (const fsw::FileError&) {
          // The failure that matters is the one raised.
        }
        throw;
      }
    });
  }
  std::uint32_t code = fileCodeNativeAct([&] {
    files.replaceWhole(
        staging, destination,
        [&] {
          copy();
          // The new file is whole: only now does the old one step aside,
          // into the cache, for the undo to give back.
          if (!keepOld.empty() && files.exists(destination))
            keptAside = keepAside(destination, keepOld);
        },
        false);
    if (!finished) files.setAttributes(destination, 0);
  });
  if (code != 0 && keptAside) putBack(keepOld, destination);
  return code;
}

bool NativeActions::keepAside(const std::string& target, const std::string& kept) {
  try {
    p_.files.moveFile(target, kept);
    return true;
  } catch (const fsw::FileError&) {
    // Another volume, or in use: a copy keeps it, the target is replaced.
    p_.files.copyFile(target, kept, true);
    return false;
  }
}

void NativeActions::putBack(const std::string& kept, const std::string& target) {
  try {
    if (!p_.files.exists(target) && p_.files.isFile(kept)) p_.files.moveFile(kept, target);
  } catch (const fsw::FileError&) {
    // The undo entry names the kept copy: the rollback gives it back.
  }
}

std::string NativeActions::recordFileWrite(Call& call, const std::string& target,
                                           const std::string& source, const std::string& movedFrom,
                                           bool staged, bool present) {
  const bool replaces = present && p_.files.isFile(target);
  if (!replaces && movedFrom.empty()) {
    record(call, "Create File", target);
    return {};
  }
  std::optional<fsw::FileInfo> info = p_.files.fileInfo(source);
  FileStamp written = info ? fileStampOf(*info) : FileStamp{};
  if (!replaces) {
    record(call, "Replace File", toCommaText({target, "", written.size, written.time, movedFrom}));
    return {};
  }
  std::string kept = p_.undo.newKeptPath();
  record(call, "Replace File", toCommaText({target, kept, written.size, written.time, movedFrom}));
  if (staged) {
    // In use: it stays until the restart, so its copy is kept now.
    try {
      p_.files.copyFile(target, kept, true);
    } catch (const fsw::FileError&) {
      trace("          < " + target + ": in use, its earlier file cannot be kept >");
    }
    return {};
  }
  return kept;
}

NativeActions::Attempt NativeActions::copyOne(Call& call, const std::string& source,
                                              const std::string& destination,
                                              std::optional<std::string>& security, bool recorded,
                                              const std::string& keepOld, fsw::NewFile* newFile) {
  TNativeThread& thread = call.thread;
  auto restoreSecurity = [&] {
    if (security && p_.security && p_.files.exists(destination))
      p_.security->restore(destination, *security);
    security.reset();
  };
  Attempt result = Attempt::Failed;
  // A failed copy whose old file is kept keeps its entry: the kept copy is
  // given back by it, wherever the failure left the old file.
  const bool keepEntry = call.keepUndoOnFailure;
  call.keepUndoOnFailure = keepEntry || !keepOld.empty();
  struct KeepEntryBack {
    Call& call;
    bool value;
    ~KeepEntryBack() { call.keepUndoOnFailure = value; }
  } keepEntryBack{call, keepEntry};
  try {
    result = attempt(
        call,
        [&]() -> std::uint32_t {
          if (p_.platformNt) {
            thread.SaveNativeProgress();
            thread.beginFileCopy();
            step(call, destination, 0);
            std::uint32_t code = copyWithProgress(source, destination, &thread, keepOld, newFile);
            if (code == 0) return 0;
            // The entry stays only while the old file lies in the cache.
            call.keepUndoOnFailure = keepEntry || (!keepOld.empty() && p_.files.isFile(keepOld));
            thread.RestoreNativeProgress();
            if (thread.terminateRequested()) throw NativeActionStop{};
            if (code == kNativeActRequestAborted) return code;
          }
          std::optional<fsw::FileInfo> info = p_.files.fileInfo(source);
          step(call, destination, info ? static_cast<std::int64_t>(info->size) : 0);
          std::uint32_t code = copyWithProgress(source, destination, nullptr, keepOld, newFile);
          call.keepUndoOnFailure = keepEntry || (!keepOld.empty() && p_.files.isFile(keepOld));
          return code;
        },
        // A failure that left the new file whole counts as a copy; the old
        // file standing there does not.
        [&] {
          std::optional<fsw::FileInfo> from = p_.files.fileInfo(source);
          return from && fileStampAt(p_.files, destination) == fileStampOf(*from);
        },
        destination, recorded);
  } catch (...) {
    restoreSecurity();
    throw;
  }
  // Opened-up security goes back onto whatever stands there now.
  restoreSecurity();
  return result;
}

bool NativeActions::ensureFolder(Call& call, const std::string& folder) {
  if (p_.files.isDirectory(folder)) return true;
  return nestedAction(call, "Create Folder", toCommaText({folder}));
}

std::string NativeActions::spelledAsOnDisk(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return path;
  try {
    const std::vector<fsw::FindEntry> found = p_.files.findFiles(path);
    // Two names alike but for their letters: the one spelt as asked wins.
    if (found.size() == 1) return path.substr(0, slash + 1) + found.front().name;
  } catch (const fsw::FileError&) {
    // Settled as asked.
  }
  return path;
}

std::optional<std::string> NativeActions::prepareTarget(Call& call, const std::string& source,
                                                        const std::string& target, bool& staged,
                                                        std::optional<std::string>& security,
                                                        bool& present) {
  // A new file (the common case) has nothing to ask about or to find in use,
  // and is made where it was looked up.
  call.newFile = p_.files.lookUpNewFile(target, std::move(call.newFile));
  present = call.newFile->taken();
  if (present) call.newFile.reset();
  bool overwrite = true;
  if (present && call.thread.overwritePrompt(source, target, overwrite)) throw NativeActionStop{};
  if (!overwrite) return std::nullopt;
  staged = false;
  // A file that stands there keeps its name as spelt on disk, as a copy
  // over it would: its replacement goes there under that name.
  const std::string place = present ? spelledAsOnDisk(target) : target;
  std::string destination = place;
  // The target stays until its replacement is written whole.
  if (present && p_.locked.TargetInUse(place, security)) {
    destination = p_.locked.NewMoveMarkerFile();
    p_.locked.ReplaceFileAtReboot(destination, place);
    try {
      p_.files.deleteFile(destination);
    } catch (const fsw::FileError&) {
      // The empty staging file is written over by the copy anyway.
    }
    p_.locked.setRebootPending();
    staged = true;
  }
  return destination;
}

// ---- "Install Files" ----------------------------------------------------------------

void NativeActions::registerFile(Call& call, const std::string& target, bool staged,
                                 bool permanentOrShared) {
  step(call, "regsvr32 " + target, 0);
  const bool program = sameTextNativeAct(ExtractExtNoDot(target), "EXE");
  p_.wow64.RevertFsRedirection(true);
  std::string tool;
  if (!program) {
    // The 64-bit tool for a 64-bit image, the 32-bit one otherwise.
    std::string platform = p_.wow64.platform();
    p_.wow64.setPlatform(IsImage64Bit(p_.files, target) ? "x64" : "Win32");
    tool = p_.systemFolder() + "regsvr32.exe";
    if (staged) {
      p_.locked.AddRunOnceRegistration(tool, target);
    } else {
      p_.registration.runRegistrationTool(tool, target);
    }
    p_.wow64.setPlatform(platform);
  } else if (staged) {
    p_.wow64.DisableFsRedirection(true);
    ScopedRegistryView view(p_.wow64);
    p_.locked.AddRunOnceRegistration("", target);
    p_.wow64.RevertFsRedirection(true);
  } else {
    p_.wow64.DisableFsRedirection(true);
    p_.registration.registerProgram(target);
    p_.wow64.RevertFsRedirection(true);
  }
  p_.wow64.DisableFsRedirection(true);
  if (!permanentOrShared) record(call, "Register File", target);
  trace("          < regsvr32 " + target + " >");
}

void NativeActions::shareFile(Call& call, const std::string& target, bool preExisting,
                              bool selfRegister, bool permanent) {
  ScopedRegistryView view(p_.wow64);
  const std::string detailShared =
      "HKEY_LOCAL_MACHINE\\" + std::string(kNativeActSharedDllsKey) + "\\" + target;
  // A file the product already counts (a repair) is not counted again: one
  // count, one entry, whatever the number of runs.
  if (!permanent &&
      p_.undo.productLogCovers(selfRegister ? "Unshare Self Registering File" : "Unshare File",
                               target) &&
      p_.registry.RegValueExists(kNativeActLocalMachine, kNativeActSharedDllsKey, target)) {
    trace("          < share " + target + " >");
    step(call, detailShared, 0);
    return;
  }
  RegRead<std::uint32_t> old =
      p_.registry.RegGetDWord(kNativeActLocalMachine, kNativeActSharedDllsKey, target);
  std::uint32_t count =
      p_.registry.RegValueExists(kNativeActLocalMachine, kNativeActSharedDllsKey, target)
          ? old.value + 1
      : preExisting ? 2
                    : 1;
  const std::string detail =
      "HKEY_LOCAL_MACHINE\\" + std::string(kNativeActSharedDllsKey) + "\\" + target;
  // Without its count the file this run put there is taken back as a file
  // of its own (nothing would ever unshare it).
  auto uncounted = [&] {
    if (!permanent && !preExisting) record(call, "Create File", target);
  };
  Attempt counted = Attempt::Failed;
  try {
    counted = attempt(
        call,
        [&]() -> std::uint32_t {
          RegResult put = p_.registry.RegPutDWord(kNativeActLocalMachine, kNativeActSharedDllsKey,
                                                  target, count);
          return put ? 0 : (put.error ? put.error : fsw::ERROR_GEN_FAILURE);
        },
        {}, detail, false);
  } catch (const NativeActionStop&) {
    uncounted();
    throw;
  }
  if (counted == Attempt::Failed) {
    uncounted();
    return;
  }
  if (!permanent) record(call, selfRegister ? "Share Self Registering File" : "Share File", target);
  trace("          < share " + target + " >");
  step(call, detail, 0);
}

std::vector<std::pair<std::string, std::string>> NativeActions::blockPairs(
    const std::string& header) const {
  // The statement's block: the pairs after the first (header, "NEWHEADER").
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::vector<std::string>& lines = p_.fileHeaders.lines();
  bool inBlock = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const bool blockStart = lines[i + 1] == "NEWHEADER";
    if (inBlock && blockStart) break;
    if (inBlock) pairs.emplace_back(lines[i], lines[i + 1]);
    if (!inBlock && blockStart && sameTextNativeAct(lines[i], header)) inBlock = true;
  }
  return pairs;
}

std::int64_t NativeActions::queuedFileWeight(const std::string& kind, const std::string& dataLine) {
  if (kind != "Install Files") return 0;
  std::vector<std::string> f = fromCommaText(dataLine);
  const std::string dataFolder = AddBackslash(p_.dataFolder());
  std::int64_t bytes = 0;
  for (const auto& pair : blockPairs(field(f, 0))) {
    try {
      std::optional<platform::winpath::FileInfo> info = p_.files.fileInfo(dataFolder + pair.first);
      if (info) bytes += static_cast<std::int64_t>(info->size);
    } catch (const std::exception&) {
      // A file that cannot be read weighs nothing; its copy reports the fault.
    }
  }
  return bytes;
}

void NativeActions::installFiles(Call& call) {
  call.thread.setFileJob();
  const std::vector<std::string>& f = call.fields;
  const std::string header = field(f, 0);
  const bool required = TextToBool(field(f, 5));
  const bool selfRegister = TextToBool(field(f, 6));
  const bool shared = TextToBool(field(f, 7));
  const bool permanent = TextToBool(field(f, 8));
  const bool onlyWhenAbsent = TextToBool(field(f, 9));
  std::uint32_t attributes = kNativeActAttributeNormal;
  if (TextToBool(field(f, 2))) attributes |= 1;
  if (TextToBool(field(f, 3))) attributes |= 2;
  if (TextToBool(field(f, 4))) attributes |= 4;

  const std::vector<std::pair<std::string, std::string>> pairs = blockPairs(header);
  const std::string dataFolder = AddBackslash(p_.dataFolder());
  // The folder the last file was just copied into: it is there.
  std::string lastFolder;
  for (const auto& [relative, subfolder] : pairs) {
    const std::string folder = AddBackslash(AddBackslash(field(f, 1)) + subfolder);
    const std::string source = dataFolder + relative;
    const std::string target = folder + fileNameNativeAct(source);
    step(call, target, 0);
    const bool exists = (onlyWhenAbsent || shared) && p_.files.isFile(target);
    if (onlyWhenAbsent && exists) continue;
    const bool preExisting = shared && exists;
    bool staged = false;
    bool present = false;
    std::optional<std::string> security;
    std::optional<std::string> destination =
        prepareTarget(call, source, target, staged, security, present);
    if (!destination) {
      if (required) throw NativeActionStop{};
      continue;
    }
    if (folder != lastFolder && !ensureFolder(call, folder)) throw NativeActionStop{};
    lastFolder.clear();
    const bool recorded = !permanent && !shared;
    const std::string keep =
        recorded ? recordFileWrite(call, target, source, "", staged, present) : "";
    // Made under its own name only where an undo entry covers a copy cut short.
    if (copyOne(call, source, *destination, security, recorded, keep,
                recorded ? call.newFile.get() : nullptr) == Attempt::Failed) {
      if (required) throw NativeActionStop{};
      trace("        < " + target + " >");
      continue;
    }
    if (!staged) lastFolder = folder;
    if (selfRegister) registerFile(call, target, staged, permanent || shared);
    if (shared) shareFile(call, target, preExisting, selfRegister, permanent);
    if (attributes != kNativeActAttributeNormal) {
      const std::string& dest = *destination;
      attempt(
          call,
          [&] { return fileCodeNativeAct([&] { p_.files.setAttributes(dest, attributes); }); }, {},
          dest, false);
      trace("          < attributes " + target + " >");
    }
    trace("        < " + target + " >");
  }
}

// ---- "Copy/Move Local Files" --------------------------------------------------------

void NativeActions::copyMoveLocalFiles(Call& call) {
  const std::vector<std::string>& f = call.fields;
  const std::string sourceFolder = AddBackslash(field(f, 0));
  const std::string mask = field(f, 1);
  const std::string targetFolder = AddBackslash(field(f, 2));
  const bool copy = field(f, 3) == "TRUE";
  const bool subfolders = TextToBool(field(f, 4));
  std::string newName = field(f, 5);
  auto wild = [](const std::string& s) { return s.find_first_of("?*") != std::string::npos; };
  if (wild(mask) || wild(newName)) newName.clear();
  const bool delayedJob = call.thread.jobName() == "DELAYEDINSTALL";
  const std::string summary = sourceFolder + mask + " -> " + targetFolder;
  if (!delayedJob) step(call, summary, 1048576);
  for (const std::string& file :
       ListFilesOrFolders(p_.lister, sourceFolder + mask, subfolders, false)) {
    std::string folder = folderOfNativeAct(file);
    const std::string destFolder =
        AddBackslash(targetFolder + folder.substr(std::min(sourceFolder.size(), folder.size())));
    if (!ensureFolder(call, destFolder)) throw NativeActionStop{};
    const std::string target = destFolder + (newName.empty() ? fileNameNativeAct(file) : newName);
    bool staged = false;
    bool present = false;
    std::optional<std::string> security;
    std::optional<std::string> destination =
        prepareTarget(call, file, target, staged, security, present);
    if (!destination) continue;
    const std::string& dest = *destination;
    const std::string keep = recordFileWrite(call, target, file, copy ? "" : file, staged, present);
    TNativeThread& thread = call.thread;
    auto moveOnce = [&]() -> std::uint32_t {
      // The old target steps aside into the cache only for the move.
      bool aside = !keep.empty() && p_.files.exists(dest) && keepAside(dest, keep);
      std::uint32_t code = fileCodeNativeAct([&] { p_.files.moveFile(file, dest); });
      if (code != 0 && aside) putBack(keep, dest);
      return code;
    };
    Attempt done = Attempt::Failed;
    try {
      done = attempt(
          call,
          [&]() -> std::uint32_t {
            if (p_.platformNt) {
              thread.SaveNativeProgress();
              thread.beginFileCopy();
              step(call, dest, 0);
              std::uint32_t code =
                  copy ? copyWithProgress(file, dest, &thread, keep, call.newFile.get()) : moveOnce();
              if (code == 0 || code == fsw::ERROR_ALREADY_EXISTS) return code;
              thread.RestoreNativeProgress();
              if (thread.terminateRequested()) throw NativeActionStop{};
            }
            std::optional<fsw::FileInfo> info = p_.files.fileInfo(file);
            step(call, dest, delayedJob && info ? static_cast<std::int64_t>(info->size) : 0);
            return copy ? copyWithProgress(file, dest, nullptr, keep, call.newFile.get()) : moveOnce();
          },
          [&] {
            if (!copy) return p_.files.isFile(dest) && !p_.files.isFile(file);
            std::optional<fsw::FileInfo> from = p_.files.fileInfo(file);
            return from && fileStampAt(p_.files, dest) == fileStampOf(*from);
          },
          file + "\r->\r" + dest, true);
    } catch (...) {
      if (security && p_.security && p_.files.exists(dest)) p_.security->restore(dest, *security);
      throw;
    }
    if (security && p_.security && p_.files.exists(dest)) p_.security->restore(dest, *security);
    if (done == Attempt::Done) trace("        < " + file + " -> " + dest + " >");
  }
  trace("        < " + summary + " >");
}

// ---- "Create Folder", "Delete Files" ------------------------------------------------

void NativeActions::createFolder(Call& call) {
  const std::string folder = field(call.fields, 0);
  step(call, folder, 1024);
  record(call, "Create Folder", folder);
  // The undo log records nothing for a folder that exists already.
  const bool recorded = !p_.files.isDirectory(folder);
  call.keepUndoOnFailure = true;
  Attempt done = attempt(
      call, [&] { return fileCodeNativeAct([&] { p_.files.createFolders(folder); }); },
      [&] { return p_.files.isDirectory(folder); }, folder, recorded);
  if (done == Attempt::Done) trace("        < " + folder + " >");
}

void NativeActions::deleteFiles(Call& call) {
  const std::string path = AddBackslash(field(call.fields, 0)) + field(call.fields, 1);
  step(call, path, 102400);
  std::vector<std::string> found = ListFilesOrFolders(p_.lister, path, false, false);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    // Nothing is lost: the file goes into the cache, its entry gives it back.
    const std::string kept = p_.undo.newKeptPath();
    record(call, "Replace File", toCommaText({*it, kept, "", "", ""}));
    std::uint32_t code = fileCodeNativeAct([&] {
      if (!keepAside(*it, kept)) p_.files.deleteFile(*it);
    });
    if (code != 0 && p_.files.exists(*it)) {
      p_.undo.DropLastNativeUndo(&call.thread);
      if (!p_.files.exists(*it)) continue;
      fileCodeNativeAct([&] {
        if (p_.files.isFile(kept)) p_.files.deleteFile(kept);
      });
    }
  }
  trace("        < " + path + " >");
}

// ---- The kinds of the registry, environment, INI files and file types --------------

namespace {

constexpr std::uint32_t kNativeActRegMultiSz = 7;
constexpr std::uint32_t kNativeActRegExpandSz = 2;
constexpr std::uint32_t kNativeActRegSz = 1;
constexpr std::uint32_t kNativeActRegBinary = 3;
constexpr std::uint32_t kNativeActRegDword = 4;
constexpr std::uint32_t kNativeActInvalidData = 1700;  // RPC_S_INVALID_STRING_BINDING's text
constexpr std::uint32_t kNativeActIniWriteFailed = 5;
constexpr std::size_t kNativeActIniBuffer = 266240;

constexpr std::string_view kNativeActRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                    "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

/// The root of a digit "0" to "3"; nothing for any other text.
std::optional<std::uint32_t> rootOfDigitNativeAct(std::string_view digit) {
  if (digit.size() != 1 || digit[0] < '0' || digit[0] > '3') return std::nullopt;
  return static_cast<std::uint32_t>(digit[0] - '0');
}

std::string rootCodeNativeAct(HKEY root) {
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(root)));
}

std::uint32_t regCodeNativeAct(const RegResult& result) {
  if (result) return 0;
  return result.error ? result.error : fsw::ERROR_GEN_FAILURE;
}

std::string lowerNativeAct(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimNativeAct(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::string> removeIniListItem(std::string_view current, std::string_view item) {
  // Whole items only: split at ",", each compared trimmed and ignoring case.
  std::vector<std::string> items;
  std::size_t at = 0;
  for (;;) {
    std::size_t comma = current.find(',', at);
    items.emplace_back(current.substr(at, comma == std::string_view::npos ? comma : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  const std::string wanted = lowerNativeAct(trimNativeAct(item));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (lowerNativeAct(trimNativeAct(items[i])) != wanted) continue;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    std::string joined;
    for (const std::string& kept : items) {
      std::string t = trimNativeAct(kept);
      if (!joined.empty()) joined += ", ";
      joined += t;
    }
    return joined;
  }
  return std::nullopt;
}

void NativeActions::writeRegistry(Call& call) {
  const std::vector<std::string>& f = call.fields;
  const bool permanent = TextToBool(field(f, 0));
  const std::optional<std::uint32_t> digit = rootOfDigitNativeAct(field(f, 1));
  const HKEY root = static_cast<HKEY>(0x80000000u + digit.value_or(0));
  const std::string key = field(f, 2);
  const std::string name = field(f, 3);
  const std::string data = field(f, 4);
  const std::string kind = field(f, 5);
  const std::string rootName =
      digit ? std::string(kNativeActRootNames[*digit]) : "(root " + field(f, 1) + ")";
  const std::string detail = AddBackslash(rootName) + AddBackslash(key) + AddBackslash(name) + data;
  step(call, detail, 512);
  RegistryHelpers& reg = p_.registry;
  // The value the write makes, type and bytes: 0, or the code of the
  // failure (a multi-string that cannot be read, a number that is none).
  RegistryValueState next;
  auto compute = [&]() -> std::uint32_t {
    // A root outside the four is a bad parameter, not another root.
    if (!digit) return fsw::ERROR_INVALID_PARAMETER;
    if (kind == "STRING" || kind == "EXPANDSTRING") {
      next = {kind == "STRING" ? kNativeActRegSz : kNativeActRegExpandSz, data + '\0'};
      return 0;
    }
    if (kind == "INTEGER") {
      std::optional<std::int32_t> number = parseInteger(data);
      if (!number) return kNativeActInvalidData;
      auto value = static_cast<std::uint32_t>(*number);
      next = {kNativeActRegDword, std::string(reinterpret_cast<const char*>(&value), 4)};
      return 0;
    }
    if (kind == "APPEND" || kind == "PREPEND") {
      std::string old;
      if (reg.RegValueExists(root, key, name)) {
        RegRead<DWORD> type = reg.RegGetValueType(root, key, name);
        if (type && type.value == kNativeActRegMultiSz) {
          RegRead<std::string> read = reg.RegGetMultiString(root, key, name);
          if (!read) return regCodeNativeAct(read);
          old = read.value;
          if (!old.empty() && old.back() == '\0') old.pop_back();
        }
      }
      std::string value;
      if (kind == "APPEND") {
        value = old.empty() ? data : old + '\0' + data;
      } else {
        value = old.empty() ? data : data + '\0' + old;
      }
      next = {kNativeActRegMultiSz, value + '\0' + '\0'};
      return 0;
    }
    if (kind == "BINARY") {
      next = {kNativeActRegBinary, HexToBytes(data)};
      return 0;
    }
    return kNativeActSilentFailure;  // an unknown kind writes nothing
  };
  const std::uint32_t computed = compute();
  const bool recorded = !permanent && computed == 0;
  // A new key: its entry lists the levels the write makes, and nothing of
  // the machine's can stand under it.
  call.keepUndoOnFailure = recorded && !reg.RegKeyExists(root, key);
  if (recorded) {
    // A value that stands already is kept in its entry, to be given back.
    if (std::optional<RegistryValueState> old = readRegistryValue(reg, root, key, name)) {
      record(
          call, "Replace Registry",
          toCommaText({rootCodeNativeAct(root), key, name, std::to_string(old->type),
                       bytesToHex(old->data), std::to_string(next.type), bytesToHex(next.data)}));
    } else {
      record(call, "Write Registry", toCommaText({rootCodeNativeAct(root), key, name}));
    }
  }
  // The key's security, opened up for the write, goes back whatever the
  // write came to.
  std::unique_ptr<TSecurityStuff> keySecurity =
      p_.security && digit ? p_.security->SaveRegistryPermissions(root, key) : nullptr;
  struct KeySecurityBack {
    NativePermissionOverride* security;
    std::unique_ptr<TSecurityStuff>& saved;
    ~KeySecurityBack() {
      if (security && saved) security->RestorePermissions(*saved, "");
    }
  } keySecurityBack{p_.security, keySecurity};
  bool first = true;
  Attempt done = attempt(
      call,
      [&]() -> std::uint32_t {
        // A retry reads the multi-string afresh.
        std::uint32_t code = first ? computed : compute();
        first = false;
        if (code != 0) return code;
        return regCodeNativeAct(reg.RegPutValue(root, key, name, next.data, next.type));
      },
      {}, detail, recorded);
  if (done == Attempt::Done) {
    const std::string shown =
        traceableValue(name, data, p_.variables.GetVariable(kHiddenPropertiesVariable));
    trace("        < " + AddBackslash(rootName) + AddBackslash(key) + name + shown + " >");
  }
}

void NativeActions::setEnvironment(Call& call) {
  const std::vector<std::string>& f = call.fields;
  const std::string name = field(f, 0);
  std::string value = field(f, 1);
  const std::int32_t mode = parseInteger(field(f, 2)).value_or(0);
  const std::int32_t placement = parseInteger(field(f, 3)).value_or(0);
  const bool systemWide = TextToBool(field(f, 5));
  const HKEY root = static_cast<HKEY>(systemWide ? 0x80000002u : 0x80000001u);
  const std::string key = systemWide
                              ? "System\\CurrentControlSet\\Control\\Session Manager\\Environment"
                              : "Environment";
  RegistryHelpers& reg = p_.registry;
  if (mode == 1 && reg.RegValueExists(root, key, name)) return;
  // What stands there now, given back by the entry when what the run left
  // (its value, or no value where it removed one) is still there.
  RegRead<DWORD> storedType = reg.RegGetValueType(root, key, name);
  const bool existed = storedType && storedType.value != 0;
  std::string oldValue;
  if (existed) {
    RegRead<std::string> old = storedType.value == kNativeActRegExpandSz
                                   ? reg.RegGetExpandString(root, key, name)
                                   : reg.RegGetString(root, key, name);
    if (old) oldValue = old.value;
  }
  std::uint32_t type = kNativeActRegSz;
  if (placement != 2) {
    if (existed) {
      type = storedType.value;
      value = placement == 0 ? value + oldValue : oldValue + value;
    }
    if (type != kNativeActRegExpandSz) type = kNativeActRegSz;
  }
  const bool removing = mode == 2;
  // A removal of a value that is not there changes nothing.
  const bool recorded = TextToBool(field(f, 4)) && (!removing || existed);
  if (recorded) {
    std::vector<std::string> items = {rootCodeNativeAct(root),
                                      key,
                                      name,
                                      field(f, 1),
                                      std::to_string(type),
                                      placement == 2 || removing ? "TRUE" : "FALSE",
                                      existed ? "TRUE" : "FALSE",
                                      std::to_string(existed ? storedType.value : kNativeActRegSz),
                                      oldValue,
                                      removing ? std::string() : value,
                                      removing ? "TRUE" : "FALSE"};
    // The key levels the write makes go again with its value.
    if (!removing) {
      for (std::string level = RemoveBackslash(key);
           !level.empty() && !reg.RegKeyExists(root, level);) {
        items.push_back(level);
        std::size_t slash = level.rfind('\\');
        level = slash == std::string::npos ? std::string() : level.substr(0, slash);
      }
    }
    // A write into a key it made keeps its entry even when it fails: the
    // levels it made on the way go with the rollback.
    call.keepUndoOnFailure = items.size() > 11;
    record(call, "Set Environment", toCommaText(items));
  }
  const std::string detail = name + "=" + value;
  step(call, detail, 1024);
  Attempt done = attempt(
      call,
      [&]() -> std::uint32_t {
        if (removing) return regCodeNativeAct(reg.RegRemoveValue(root, key, name));
        return regCodeNativeAct(type == kNativeActRegExpandSz
                                    ? reg.RegPutExpandString(root, key, name, value)
                                    : reg.RegPutString(root, key, name, value));
      },
      [&] { return removing && !reg.RegValueExists(root, key, name); }, detail, recorded);
  if (done == Attempt::Done) {
    trace("        < " + detail + " >");
    p_.broadcast.environmentChanged();
  }
}

void NativeActions::editIniFile(Call& call) {
  const std::vector<std::string>& f = call.fields;
  const std::string file = field(f, 0);
  const std::string section = field(f, 1);
  const std::string key = field(f, 2);
  std::string value = field(f, 3);
  const std::string added = field(f, 3);
  const std::int32_t operation = parseInteger(field(f, 4)).value_or(0);
  platform::profile::WinPathProfileFiles profiles(p_.files);
  const std::string current = platform::profile::getPrivateProfileString(profiles, section, key, "",
                                                                         kNativeActIniBuffer, file);
  const bool fileExisted = p_.files.isFile(file);
  bool remove = operation == 2;
  if (operation == 4) {
    std::optional<std::string> left = removeIniListItem(current, value);
    if (!left) return;  // not in the list: nothing changes
    value = *left;
    remove = value.empty();
  } else if (operation == 1 && !current.empty()) {
    return;  // there is a value: nothing changes
  } else if (operation == 3 && !current.empty()) {
    value = current + ", " + value;
  }
  // The entry keeps what stood there, to be given back while the run's
  // value is still there; a key removed or cut is given back too.
  const bool recorded = (operation != 2 && operation != 4) || !current.empty();
  if (recorded)
    record(call, "Edit INI File",
           toCommaText({file, section, key, operation == 3 ? added : std::string(),
                        current.empty() ? "FALSE" : "TRUE", current, fileExisted ? "TRUE" : "FALSE",
                        remove ? std::string() : value}));
  const std::string detail = file + ": [" + section + "] " + key + "=" + value;
  step(call, detail, 10240);
  Attempt done = attempt(
      call,
      [&]() -> std::uint32_t {
        bool written =
            remove
                ? platform::profile::deletePrivateProfileKey(profiles, section, key, file)
                : platform::profile::writePrivateProfileString(profiles, section, key, value, file);
        return written ? 0 : kNativeActIniWriteFailed;
      },
      {}, detail, recorded);
  if (done == Attempt::Done) trace("        < " + detail + " >");
}

bool NativeActions::NativeRegistryWriteA(TNativeThread& thread, std::int32_t statementIndex,
                                         std::uint32_t rootDigit, const std::string& key,
                                         const std::string& name, const std::string& value,
                                         bool permanent) {
  return nestedRegistryWrite(thread, statementIndex, rootDigit, key, name, value, "STRING",
                             permanent);
}

bool NativeActions::nestedRegistryWrite(TNativeThread& thread, std::int32_t statementIndex,
                                        std::uint32_t rootDigit, const std::string& key,
                                        const std::string& name, const std::string& value,
                                        const std::string& valueKind, bool permanent) {
  bool done =
      ExecuteNativeAction(thread, "Write Registry", statementIndex,
                          toCommaText({permanent ? "TRUE" : "FALSE", std::to_string(rootDigit), key,
                                       name, value, valueKind}),
                          true);
  thread.setNested(false);
  return done;
}

// ---- The service, ODBC, assembly and shortcut kinds -------------------------------

bool NativeActions::handlesStoreKind(std::string_view kind) const {
  const NativeActionParts::Stores& st = p_.stores;
  if (kind == "Install Service" || kind == "Control Service") return st.services != nullptr;
  if (kind == "Install ODBC Driver") return st.registry != nullptr;
  if (kind == "Create ODBC DSN") return st.registry && st.libraries;
  if (kind == "Create Shortcut") return st.shortcuts != nullptr;
  if (kind == "Install Assembly") return st.dotNetFolders && st.libraries;
  return false;
}

bool NativeActions::storeKind(Call& call) {
  const NativeActionParts::Stores& st = p_.stores;
  TNativeThread& thread = call.thread;
  NativeActionFrame frame;
  frame.errorPrompt = [&thread](const std::string& text, std::uint32_t code, bool& retry) {
    // The same box as the attempt loop's: the system's text, then what failed.
    bool cancel = thread.errorPrompt(nativeSystemErrorText(code) + "\r\r" + text, retry, code);
    thread.checkAbandoned();
    return cancel || thread.terminateRequested();
  };
  frame.recordUndo = [&](std::string_view action, std::string_view data) {
    record(call, action, data);
  };
  frame.dropLastUndo = [&] { p_.undo.DropLastNativeUndo(&thread); };
  frame.progressStep = [&](std::string_view text, std::int64_t weight) {
    step(call, text, weight);
  };
  frame.trace = [this](std::string_view line) { trace(std::string(line)); };
  frame.pause = [&thread](int ms) { thread.pauseFor(ms); };
  frame.registryWrite = [&](HKEY root, std::string_view key, std::string_view value,
                            std::string_view kind, std::string_view data, bool permanent) {
    const std::uint32_t digit = static_cast<std::uint32_t>(root) - 0x80000000u;
    return nestedRegistryWrite(thread, call.statementIndex, digit, std::string(key),
                               std::string(value), std::string(data), std::string(kind), permanent);
  };
  frame.registryRemoveValue = [this](HKEY root, std::string_view key, std::string_view value) {
    p_.registry.RegRemoveValue(root, key, value);
  };
  frame.installFile = [&](const std::string& source, const std::string& target, bool withUndo) {
    bool staged = false;
    bool present = false;
    std::optional<std::string> security;
    std::optional<std::string> destination =
        prepareTarget(call, source, target, staged, security, present);
    if (!destination) return NativeFileStep::Declined;
    if (!ensureFolder(call, folderOfNativeAct(target))) return NativeFileStep::Cancelled;
    const std::string keep =
        withUndo ? recordFileWrite(call, target, source, "", staged, present) : "";
    return copyOne(call, source, *destination, security, withUndo, keep,
                   withUndo ? call.newFile.get() : nullptr) == Attempt::Done
               ? NativeFileStep::Copied
               : NativeFileStep::Failed;
  };
  frame.keepForWrite = [&](const std::string& target) -> std::string {
    if (!p_.files.isFile(target)) {
      record(call, "Create File", target);
      return {};
    }
    // What the action writes is not known before it is written: any file
    // found there then is taken for it.
    std::string kept = p_.undo.newKeptPath();
    record(call, "Replace File", toCommaText({target, kept, "*", "*", ""}));
    return keepAside(target, kept) ? kept : std::string();
  };
  frame.putBack = [this](const std::string& kept, const std::string& target) {
    putBack(kept, target);
  };
  frame.countedByProduct = [this](std::string_view inverse, std::string_view item) {
    return p_.undo.productLogCovers(inverse, item);
  };
  frame.createFolder = [&](std::string_view folder) {
    return ensureFolder(call, std::string(folder));
  };
  frame.folderExists = [this](std::string_view folder) { return p_.files.isDirectory(folder); };
  frame.registryView = st.viewMask ? st.viewMask->get() : 0;
  if (st.unableToCreateShortcut) frame.unableToCreateShortcut = st.unableToCreateShortcut();
  auto filePairs = [&] {
    const std::string dataFolder = AddBackslash(p_.dataFolder());
    std::vector<NativeFilePair> pairs;
    for (const auto& [first, second] : blockPairs(field(call.fields, 0)))
      pairs.push_back({dataFolder + first, second});
    return pairs;
  };
  const std::string& kind = call.kind;
  if (kind == "Install Service") {
    thread.setFileJob();
    return NativeInstallService(frame, *st.services, call.fields, filePairs());
  }
  if (kind == "Control Service") return NativeControlService(frame, *st.services, call.fields);
  if (kind == "Install ODBC Driver") {
    thread.setFileJob();
    return NativeInstallOdbcDriver(frame, *st.registry, call.fields, filePairs());
  }
  if (kind == "Create ODBC DSN")
    return NativeCreateOdbcDsn(frame, *st.registry, *st.libraries, call.fields);
  if (kind == "Create Shortcut") return NativeCreateShortcut(frame, *st.shortcuts, call.fields);
  thread.setFileJob();  // "Install Assembly"
  AssemblyActionParts parts{
      st.assemblies,
      *st.dotNetFolders,
      *st.libraries,
      st.productCode ? st.productCode() : std::string(),
      sameTextNativeAct(p_.variables.GetVariable("NATIVE_OVERWRITE_OLDER"), "TRUE"),
      [this](const std::string& path) -> std::int64_t {
        std::optional<fsw::FileInfo> info = p_.files.fileInfo(path);
        return info ? static_cast<std::int64_t>(info->size) : 0;
      }};
  return NativeInstallAssembly(frame, parts, call.fields, filePairs());
}

void NativeActions::createFileType(Call& call) {
  const std::vector<std::string>& f = call.fields;
  const std::string cls = field(f, 0);
  const std::string application = field(f, 1);
  const std::string description = field(f, 2);
  const std::string icon = field(f, 3);
  const std::string iconIndex = field(f, 4);
  const std::vector<std::string> extensions = fromCommaText(field(f, 5));
  const std::vector<std::string> verbs = fromCommaText(field(f, 6));
  const std::string summary = cls + ": " + description + "/" + application;
  step(call, summary, 5120);
  auto write = [&](const std::string& key, const std::string& value) {
    if (!NativeRegistryWriteA(call.thread, call.statementIndex, 0, key, "", value, false))
      throw NativeActionStop{};
  };
  write(cls, description);
  if (!icon.empty())
    write(cls + "\\DefaultIcon", iconIndex.empty() ? icon : icon + "," + iconIndex);
  for (const std::string& extension : extensions) write(extension, cls);
  for (const std::string& verbText : verbs) {
    std::vector<std::string> verb = fromCommaText(verbText);
    verb.resize(5);
    const std::string shell = cls + "\\Shell\\" + verb[0];
    write(shell + "\\Command", "\"" + application + "\" " + verb[1]);
    if (!verb[2].empty()) {
      write(shell + "\\ddeexec", verb[2]);
      write(shell + "\\ddeexec\\application", verb[3]);
      write(shell + "\\ddeexec\\topic", verb[4]);
    }
  }
  trace("        < " + summary + " >");
}

}  // namespace setup
