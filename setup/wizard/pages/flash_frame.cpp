/*
 * Reads a movie's pixel size from its header and gives a page frame a Flash control that is
 * loaded, sized and activated. LoadFlashMovie leads the way: it gets a control through
 * CreateFlashControl, which may call RegisterFlashOcx to put setup's library in the system folder
 * and register it. FlashFile has to be set before that, because the version comparison and the
 * copy both start from it. A frame that ends up without a working control shows the failure
 * caption instead.
 */
#include "setup/wizard/pages/flash_frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/text/casefold.h"
#include "setup/system/pe_version.h"

namespace setup::wizard {
namespace {

// The 17 bytes that hold the largest rectangle (5 + 4 * 31 bits).
constexpr std::size_t kRectBytes = 17;
constexpr std::size_t kHeaderBytes = 8;
constexpr int kTwipsPerPixel = 20;

// Collects bits with the top bit of byte 0 counted as bit 0. The caller must supply enough bytes:
// with 31-bit fields the last bit of the rectangle is 5 + 4 * 31 - 1 = 128, which lies in byte 16,
// the last of kRectBytes. A count of 0 gives 0.
std::uint32_t swfBits(const unsigned char* rect, int first, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    int bit = first + i;
    value = (value << 1) | ((rect[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  return value;
}

// Inflates until the output buffer of `wanted` bytes is full and leaves the rest of the stream
// unread, so a large movie costs no more than a small one.
std::optional<std::string> inflateStart(std::string_view compressed, std::size_t wanted) {
  std::string out(wanted, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  // The cast is needed because next_in may be declared without const; inflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(wanted);
  int rc = inflate(&stream, Z_SYNC_FLUSH);
  std::size_t got = wanted - stream.avail_out;
  inflateEnd(&stream);
  // Z_OK is the normal result when the buffer fills before the stream ends, and Z_BUF_ERROR only
  // says that no progress was possible. The byte count therefore has the last word: a stream that
  // yields fewer than `wanted` bytes is refused whatever the code.
  if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || got < wanted) return std::nullopt;
  return out;
}

}  // namespace

std::optional<SwfFrameSize> SwfFrameSizeOf(std::string_view bytes) {
  std::string inflated;
  std::string_view rectBytes;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "CWS") {
    // A header cut short has no stream to inflate (and no rectangle).
    if (bytes.size() < kHeaderBytes) return std::nullopt;
    std::optional<std::string> start = inflateStart(bytes.substr(kHeaderBytes), kRectBytes);
    if (!start) return std::nullopt;
    // rectBytes is only a view, so the bytes move into a string that lives until the function
    // returns; `start` is gone at the end of this block.
    inflated = std::move(*start);
    rectBytes = inflated;
  } else {
    // Every signature other than CWS is read as uncompressed. The full 8 + 17 = 25 bytes are
    // required even if the rectangle is shorter, so the bit reads below need no checks of their
    // own.
    if (bytes.size() < kHeaderBytes + kRectBytes) return std::nullopt;
    rectBytes = bytes.substr(kHeaderBytes, kRectBytes);
  }
  const auto* rect = reinterpret_cast<const unsigned char*>(rectBytes.data());
  // The top five bits give the field width, 0 to 31. With a width of 15, Xmin takes bits 5 to 19,
  // Xmax starts at bit 20 and Ymax at 5 + 45 = 50.
  int nbits = rect[0] >> 3;
  std::uint32_t xmax = swfBits(rect, 5 + nbits, nbits);
  std::uint32_t ymax = swfBits(rect, 5 + 3 * nbits, nbits);
  // The division drops part pixels: 11000 twips give 550, and so do 11019.
  return SwfFrameSize{static_cast<int>(xmax / kTwipsPerPixel),
                      static_cast<int>(ymax / kTwipsPerPixel)};
}

std::optional<SwfFrameSize> ReadSwfFrameSize(platform::winpath::FileSystem& files,
                                             const std::string& path) {
  std::optional<std::string> bytes;
  try {
    bytes = files.readFile(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  return SwfFrameSizeOf(*bytes);
}

// ---- The stand-in host ----

std::unique_ptr<ShockwaveFlash> StandInFlashHost::CreateControl() {
  bool registered = false;
  try {
    // A library deleted since it was registered counts as unregistered, and so does one whose
    // check throws.
    registered = !registeredLibrary.empty() && files_.exists(registeredLibrary);
  } catch (const std::exception&) {
  }
  if (!registered) {
    calls.push_back("create refused");
    throw FlashOleError("Class not registered");
  }
  calls.push_back("create");
  // One scripted value is taken per control made and answers all of that control's PercentLoaded
  // calls. A refused creation uses none up, because it has thrown before this point.
  std::optional<int> scripted;
  if (!percentLoaded.empty()) {
    scripted = percentLoaded.front();
    percentLoaded.pop_front();
  }
  platform::winpath::FileSystem* files = &files_;
  // The control keeps a pointer to the file system, which must outlive it. Without a scripted
  // value the movie file is looked up again at each call.
  return std::make_unique<ShockwaveFlash>([scripted, files](const std::string& movie) {
    if (scripted) return *scripted;
    try {
      return !movie.empty() && files->exists(movie) && !files->isDirectory(movie) ? 100 : 0;
    } catch (const std::exception&) {
      return 0;
    }
  });
}

bool StandInFlashHost::RegisterLibrary(const std::string& path) {
  // A refusal leaves registeredLibrary as it was, so an earlier registration still counts.
  if (!GetFileVersionNumbers(files_, path).found) {
    calls.push_back("register refused " + path);
    return false;
  }
  calls.push_back("register " + path);
  registeredLibrary = path;
  return true;
}

// ---- The frames ----

namespace {

// The system folder is searched this deep at most: a loop of links cannot
// keep the search going.
constexpr int kMaxFlashSearchDepth = 16;

bool frameFlag(const FlashFrame& frame, const char* property) {
  return platform::forms::propertyText(frame, property) == "True";
}

// Adds the matches of this folder to `out`, then goes into its subfolders. Depth starts at 0, so
// level 16 is still searched and level 17 returns at once. An exception ends the search of one
// folder only, and what was found before it stays in `out`.
void collectFlashLibraries(platform::winpath::FileSystem& files, const std::string& folder,
                           int depth, std::vector<std::string>& out) {
  if (depth > kMaxFlashSearchDepth) return;
  try {
    for (const auto& entry : files.findFiles(folder + "\\*flash*.ocx")) {
      if (!entry.isDirectory()) out.push_back(folder + "\\" + entry.name);
    }
    for (const auto& entry : files.findFiles(folder + "\\*")) {
      if (!entry.isDirectory() || entry.name == "." || entry.name == "..") continue;
      // Hidden and system folders are passed over, as a folder listing does.
      if (entry.isHidden() || entry.isSystem()) continue;
      collectFlashLibraries(files, folder + "\\" + entry.name, depth + 1, out);
    }
  } catch (const std::exception&) {
    // A folder that cannot be read holds no library we could use.
  }
}

}  // namespace

// Exceptions from the sink are swallowed, so tracing from inside a catch block cannot change the
// outcome of an operation.
void FlashMovies::trace(const std::string& line) const {
  if (!parts_.trace) return;
  try {
    parts_.trace(line);
  } catch (...) {
  }
}

// Major and minor alone are compared: 10.3 gives 0x000A0003, below 11.0 at 0x000B0000, while two
// libraries that differ only in the lower numbers count as equal.
std::optional<std::uint32_t> FlashMovies::versionOf(const std::string& path) {
  FileVersionNumbers v = GetFileVersionNumbers(parts_.files, path);
  if (!v.found) return std::nullopt;
  return v.high;
}

std::string FlashMovies::probePath() const {
  return parts_.systemFolder + "\\myflash.ocx";
}

std::uint32_t FlashMovies::installedFlashVersion() {
  std::vector<std::string> libraries;
  collectFlashLibraries(parts_.files, parts_.systemFolder, 0, libraries);
  std::uint32_t highest = 0;
  for (const std::string& library : libraries) {
    // The probe copy of setup's own file is not installed.
    if (platform::text::equalsNoCaseAscii(library, probePath())) continue;
    if (std::optional<std::uint32_t> v = versionOf(library)) highest = std::max(highest, *v);
  }
  return highest;
}

bool FlashMovies::RegisterFlashOcx(FlashFrame& frame) {
  if (!frameFlag(frame, "AutoRegisterFlash")) return false;
  std::string target = parts_.systemFolder + "\\flash.ocx";
  try {
    // The system's copy is replaced only by a newer one: an older or equal
    // setup copy never downgrades the machine's control, wherever in the
    // system folder that control lies.
    std::optional<std::uint32_t> ours = versionOf(FlashFile);
    if (ours && *ours > installedFlashVersion()) {
      try {
        parts_.files.copyFile(FlashFile, target, false);
      } catch (const std::exception& e) {
        // Without write access the library already there is registered again.
        trace("Flash control not copied to " + target + ": " + e.what());
      }
    }
    // Reached whether or not a copy was made. With setup's version 10 and an unregistered 12 at
    // the target, the 12 stays and is registered.
    return parts_.host.RegisterLibrary(target);
  } catch (const std::exception& e) {
    trace("Flash control not registered: " + std::string(e.what()));
    return false;
  }
}

bool FlashMovies::CreateFlashControl(FlashFrame& frame, const std::string& movie) {
  frame.flash.reset();
  std::uint32_t highest = installedFlashVersion();
  std::string probe = probePath();
  bool copied = false;
  try {
    // The probe lands in the folder that installedFlashVersion searches, and RegisterFlashOcx
    // searches it again while the probe is still there. If the probe were not skipped by its path,
    // setup's version would equal the highest found and never count as newer.
    parts_.files.copyFile(FlashFile, probe, false);
    copied = true;
  } catch (const std::exception&) {
    // No setup copy (or no write access): nothing to compare.
  }
  if (copied) {
    std::optional<std::uint32_t> ours = versionOf(probe);
    // The result is not looked at, since creating the control below shows whether there is one to
    // use.
    if (ours && *ours > highest) RegisterFlashOcx(frame);
    try {
      parts_.files.deleteFile(probe);
    } catch (const std::exception&) {
    }
  }
  std::unique_ptr<ShockwaveFlash> control;
  try {
    control = parts_.host.CreateControl();
  } catch (const FlashOleError&) {
    // With AutoRegisterFlash off this returns false, so there is no second attempt at creation.
    if (!RegisterFlashOcx(frame)) return false;
    try {
      control = parts_.host.CreateControl();
    } catch (const FlashOleError&) {
      return false;
    }
  }
  // The movie has to be set before PercentLoaded is asked, because the answer is given for the
  // movie named here.
  control->Movie = movie;
  frame.flash = std::move(control);
  return true;
}

void FlashMovies::unplayable(FlashFrame& frame) {
  frame.flash.reset();
  frame.setCaption(parts_.script.runtimeMessage(kFlashUnplayable));
}

void FlashMovies::LoadFlashMovie(FlashFrame& frame, const std::string& movie) {
  if (!CreateFlashControl(frame, movie)) {
    unplayable(frame);
    return;
  }
  if (frame.flash->PercentLoaded() != 100) {
    bool movieExists = false;
    try {
      movieExists = parts_.files.exists(movie) && !parts_.files.isDirectory(movie);
    } catch (const std::exception&) {
    }
    // A movie that is not there loads with no control at all: registering
    // the setup's copy would not help, so the machine's control is left
    // alone.
    if (!movieExists) {
      trace("Flash movie " + movie + " not found");
      unplayable(frame);
      return;
    }
    // The old control is released before the library is registered again; CreateFlashControl would
    // drop it too, but only after the registration.
    frame.flash.reset();
    // The order matters: the control is dereferenced only once CreateFlashControl has returned
    // true.
    if (!RegisterFlashOcx(frame) || !CreateFlashControl(frame, movie) ||
        frame.flash->PercentLoaded() != 100) {
      unplayable(frame);
      return;
    }
  }
  // An unreadable header does not fail the load; the frame then keeps its designed size.
  std::optional<SwfFrameSize> size = ReadSwfFrameSize(parts_.files, movie);
  if (frameFlag(frame, "AutoSize") && size) {
    // No bevels and no border: the client area is the whole frame.
    frame.setWidth(size->width);
    frame.setHeight(size->height);
  }
  ShockwaveFlash& flash = *frame.flash;
  if (frameFlag(frame, "AutoScale")) {
    flash.alignClient = true;
    flash.left = 0;
    flash.top = 0;
    // Read after the AutoSize step, so with both flags on a 550 by 400 movie gives a control of
    // 550 by 400.
    flash.width = frame.width();
    flash.height = frame.height();
  } else {
    flash.alignClient = false;
    flash.left = 0;
    flash.top = 0;
    // Without a size the new control keeps its width and height of 0. With one it is 2 pixels
    // smaller each way, so 550 by 400 becomes 548 by 398.
    if (size) {
      flash.width = size->width - 2;
      flash.height = size->height - 2;
    }
  }
  flash.Loop = frameFlag(frame, "Loop");
  flash.activated = true;
}

void FlashMovies::PlayFlashMovie(FlashFrame& frame) {
  if (frame.flash) frame.flash->Play();
}

void FlashMovies::StopFlashMovie(FlashFrame& frame) {
  if (!frame.flash) return;
  frame.flash->Stop();
  // With the control gone, PlayFlashMovie does nothing until a movie is loaded again.
  frame.flash.reset();
}

}  // namespace setup::wizard
