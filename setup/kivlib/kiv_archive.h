#pragma once
// The call contract of the archive library `kiv.lib`: a shared object of its
// own beside the `setup` program, which links it at load time (a missing
// library stops `setup` from starting). It reads 7z archives, and zip
// archives, whose AES-encrypted entries it reads with a password (archives
// that must be kept behind a password are made as zip). The bytes
// after the library's own image carry setup's language file; the library
// never reads them.
//
// Texts are zero-terminated byte strings. Paths and entry names are what the
// host file system takes: UTF-8 (setup converts its code-page text at this
// edge). An entry name is the path inside the archive as stored; "\" and "/"
// both separate its folders.
//
// Threads: one call at a time per thread; the last error is the calling
// thread's. Callbacks run on the calling thread, inside the call.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Error codes (GetLastArchiveError) ----

/// The archive file is missing.
inline constexpr std::int32_t KIV_ERROR_NOT_FOUND = 1001;
/// The name list is malformed: a negative count, a missing or empty name.
inline constexpr std::int32_t KIV_ERROR_BAD_NAME_LIST = 1002;
/// Not a 7z or zip archive, a damaged archive header, or encrypted entries
/// that cannot be read: entries of a 7z archive (this library does not
/// decrypt those), or AES-encrypted zip entries without a password or with
/// one that does not open them.
inline constexpr std::int32_t KIV_ERROR_CANNOT_OPEN = 1003;
/// An entry was refused: its path is absolute, has a drive letter in any
/// component or climbs out with "..", it is a link whose target lies outside
/// the destination (as text, or once the other links of the extraction are
/// followed: such a link is removed again after the last entry), a kind of
/// file other than file, folder or link, or it would be written through a
/// link.
inline constexpr std::int32_t KIV_ERROR_ENTRY_REFUSED = 1004;
/// An entry could not be written whole (disk full, no permission...); the
/// part written is removed again. Also an entry whose folder (or that is a
/// folder) would take the place of a file or a folder that is not empty:
/// what is there stays. An empty folder gives way to a file or link.
inline constexpr std::int32_t KIV_ERROR_WRITE_FAILED = 1005;
/// A callback asked to stop.
inline constexpr std::int32_t KIV_ERROR_STOPPED = 1006;
/// The archive's data is damaged (decoding or reading failed).
inline constexpr std::int32_t KIV_ERROR_DAMAGED_DATA = 1007;
/// A missing archive path or destination, or a destination that cannot be
/// made.
inline constexpr std::int32_t KIV_ERROR_BAD_ARGUMENT = 1008;
/// The entries need more room than the destination's file system has free,
/// or more than an extraction may write (KIV_MAX_EXTRACTED_BYTES):
/// found from the sizes the archive declares before anything is written,
/// or while writing; the entry being written is removed again.
inline constexpr std::int32_t KIV_ERROR_TOO_LARGE = 1009;

/// The most one extraction writes: 8 GiB.
inline constexpr std::int64_t KIV_MAX_EXTRACTED_BYTES = std::int64_t{8} * 1024 * 1024 * 1024;

// ---- Callbacks ----

/// The size of the buffer handed to the password callback, terminator
/// included.
inline constexpr std::int32_t KIV_PASSWORD_BUFFER_SIZE = 256;

/// Asked when an entry is encrypted: writes a password (at most
/// KIV_PASSWORD_BUFFER_SIZE bytes with its terminator) and returns non-zero,
/// or returns 0 for none. Asked once per call. Encrypted entries of a 7z
/// archive still fail with KIV_ERROR_CANNOT_OPEN; those of a zip archive are
/// read with the password.
typedef std::int32_t (*KivPasswordCallback)(char* buffer);
/// Progress of an extraction: the entry being written and the bytes written
/// of all selected entries so far and in total (0 for an archive of empty
/// files). Non-zero goes on, 0 stops (KIV_ERROR_STOPPED).
typedef std::int32_t (*KivProgressCallback)(const char* entryName, std::int64_t completed,
                                            std::int64_t total);
/// Asked after an entry failed (refused or not written): the entry's index
/// among the archive's entries and the error code. Non-zero goes on with the
/// next entry (the extraction still fails with that code), 0 stops now.
typedef std::int32_t (*KivTwoValueCallback)(std::int32_t entryIndex, std::int32_t errorCode);
/// Asked before a file replaces an existing one. The values: the entry's
/// index, 0, the existing file's size (low, high 32 bits) and FILETIME (low,
/// high), the entry's size and FILETIME likewise. Answers: KIV_REPLACE
/// replaces it, 0 stops (KIV_ERROR_STOPPED), anything else keeps it.
typedef std::int32_t (*KivOverwriteCallback)(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t, std::int32_t);
inline constexpr std::int32_t KIV_REPLACE = 4;
inline constexpr std::int32_t KIV_KEEP = 1;

// ---- Records ----

/// `TSZW_TARGETFILES`: the entries to extract, by their names as the
/// listing gives them.
struct TSZW_TARGETFILES {
  char** names;
  std::int32_t count;
};

/// `ArchiveListEntry`: one entry of a listing, 48 bytes. The name pointer
/// takes the first 8 bytes (4 on a 32-bit build, where bytes 4..7 are
/// unused).
struct ArchiveListEntry {
  const char* name;  // 0: the entry name
#if UINTPTR_MAX == 0xFFFFFFFFu
  std::uint32_t unused0;
#endif
  std::int64_t size;        // 8: size in bytes
  std::int64_t packedSize;  // 16: size inside the archive; 0, not known per entry in 7z
  std::int64_t reserved;    // 24: 0
  std::uint64_t fileTime;   // 32: last write time, FILETIME (100 ns since 1601, UTC)
  std::int32_t attributes;  // 40: Windows file attributes
  std::int32_t reserved2;   // 44: 0
};
static_assert(sizeof(ArchiveListEntry) == 48);
static_assert(offsetof(ArchiveListEntry, size) == 8);
static_assert(offsetof(ArchiveListEntry, packedSize) == 16);
static_assert(offsetof(ArchiveListEntry, fileTime) == 32);
static_assert(offsetof(ArchiveListEntry, attributes) == 40);

// ---- Extraction modes ----

/// Entries keep their folders below the destination.
inline constexpr std::int32_t KIV_MODE_FULL_PATHS = 0;
/// Every file goes straight into the destination under its own name;
/// folder entries are skipped.
inline constexpr std::int32_t KIV_MODE_NO_PATHS = 1;

// ---- Exports ----

/// Extracts the entries named in `names` (all of them, in archive order,
/// each name once whatever the list repeats; a name no entry has is
/// ignored) below `destination`, made when missing. `one` must be 1 and
/// `password` may be empty (neither is used). Null callbacks: progress goes
/// on, a failed entry goes on, an existing file is replaced, no password.
/// Returns non-zero on success, 0 on failure (GetLastArchiveError tells
/// why). Files written before a failure stay.
__attribute__((visibility("default"))) std::int32_t ExtractArchive(
    const char* archive, std::int32_t one, const char* destination, const TSZW_TARGETFILES* names,
    std::int32_t mode, const char* password, KivPasswordCallback passwordCallback,
    KivProgressCallback progressCallback, KivTwoValueCallback twoValueCallback,
    KivOverwriteCallback overwriteCallback);

/// The code of the calling thread's last failure (0 before any).
__attribute__((visibility("default"))) std::int32_t GetLastArchiveError();

/// Lists the archive's entries in archive order: `*entries` points to
/// `*count` records owned by the library until CloseListArchive. The zero
/// arguments are reserved. Returns a non-zero handle, or 0 on failure.
__attribute__((visibility("default"))) std::intptr_t OpenListArchive(
    const char* archive, std::int32_t zero, KivPasswordCallback passwordCallback,
    std::int32_t zero2, std::int32_t zero3, std::int32_t zero4, const char* password,
    ArchiveListEntry** entries, std::int32_t* count);

/// Releases a listing's records; returns non-zero for a handle that was
/// open. A handle of 0 or one already closed is ignored.
__attribute__((visibility("default"))) std::int32_t CloseListArchive(std::intptr_t handle);

}  // extern "C"
