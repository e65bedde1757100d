/*
 * Checks the header reader against movies built bit by bit, and the frame operations against a
 * temporary machine with libraries of chosen versions. FlashBench prepares one page with a Flash
 * frame; a test then puts files in place, scripts the host and loads the movie. Results are read
 * from the host's list of calls, the frame's caption and size, the control's fields and the
 * library left in the system folder. Files and scripted values have to be in place before the
 * load, because the load reads them.
 */
#include "setup/wizard/pages/flash_frame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/forms/class_registry.h"
#include "platform/winpath/temp_machine_test_util.h"
#include "setup/system/pe_image_test_util.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

// A movie header: signature, version, length, then RECT 0..xmax, 0..ymax
// (twips) with 15-bit fields, then a little of the rest.
std::string swfMovie(std::uint32_t xmax, std::uint32_t ymax) {
  // The record is built as text of zeros and ones, 5 + 4 * 15 = 65 bits, then padded to 72 and
  // packed into 9 bytes.
  std::string bits = "01111";  // Nbits 15
  auto field = [&](std::uint32_t v) {
    // Fifteen bits hold values up to 32767 twips, or 1638 whole pixels; a larger value would lose
    // its top bits.
    for (int i = 14; i >= 0; --i) bits += ((v >> i) & 1) ? '1' : '0';
  };
  field(0);
  field(xmax);
  field(0);
  field(ymax);
  while (bits.size() % 8) bits += '0';
  std::string rect;
  for (std::size_t i = 0; i < bits.size(); i += 8)
    rect += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
  // The length 4 is given because the literal begins with a zero byte and would otherwise make an
  // empty string. The record and tail come to 9 + 4 + 32 = 45 bytes, more than the 17 the reader
  // asks for.
  return rect + std::string("\x00\x18\x01\x00", 4) + std::string(32, '\x40');
}

std::string plain(const std::string& body) {
  // Two groups of 4 bytes make the 8-byte header that the reader skips; the explicit lengths keep
  // the zero bytes in it.
  return std::string("FWS\x0A", 4) + std::string("\x00\x01\x00\x00", 4) + body;
}

std::string compressed(const std::string& body) {
  // compress needs room for the worst case and then stores the true length in `size`, to which the
  // string is cut before the header goes in front.
  uLongf size = compressBound(body.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
           body.size());
  out.resize(size);
  return std::string("CWS\x0A", 4) + std::string("\x00\x01\x00\x00", 4) + out;
}

TEST(ReadSwfFrameSize, A550By400MoviePlainAndCompressed) {
  // At 20 twips to the pixel, 11000 is 550 pixels and 8000 is 400.
  std::string body = swfMovie(11000, 8000);
  for (const std::string& movie : {plain(body), compressed(body)}) {
    auto size = SwfFrameSizeOf(movie);
    ASSERT_TRUE(size) << movie.substr(0, 3);
    EXPECT_EQ(size->width, 550);
    EXPECT_EQ(size->height, 400);
  }
  platform::winpath::TempMachine machine;
  machine.put("drive_c/movie.swf", compressed(body));
  auto fromFile = ReadSwfFrameSize(machine.fs(), "C:\\movie.swf");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->width, 550);
  // A missing or short file, or a damaged stream, gives nothing.
  EXPECT_FALSE(ReadSwfFrameSize(machine.fs(), "C:\\missing.swf"));
  // Ten bytes: past the 8-byte header but short of the 25 that an uncompressed movie needs.
  EXPECT_FALSE(SwfFrameSizeOf("FWS\x0A short"));
  // The header is complete here, so the refusal comes from inflate and not from the length check.
  EXPECT_FALSE(SwfFrameSizeOf(std::string("CWS\x0A\x00\x01\x00\x00", 8) + "not zlib at all"));
  // These are 3, 4 and 7 bytes long. Without the length check, taking the part after byte 8 would
  // throw std::out_of_range instead of returning nothing.
  for (const char* cut : {"CWS", "CWS\x0A", "CWS\x0A\x01\x02\x03"})
    EXPECT_FALSE(SwfFrameSizeOf(cut)) << "a compressed header under 8 bytes";
}

// ---- The Flash control of a frame ----

constexpr const char* kMoviePage = R"(
object MoviePage: TForm
  Caption = 'Movie'
  ClientHeight = 300
  ClientWidth = 600
  object Movie1: TFlashFrame
    Left = 8
    Top = 8
    Width = 200
    Height = 100
    Tag = 1
  end
end
)";

// Written without a trailing backslash, since file names are joined to it with one.
constexpr const char* kFlashSystemFolder = "C:\\Windows\\system32";

// Only the major number varies, so the compared value is the major shifted left by 16: 10 gives
// 0x000A0000.
std::string flashLibrary(std::uint16_t major) {
  testing::PeImageFields fields;
  fields.version = std::array<std::uint16_t, 4>{major, 0, 0, 1};
  return testing::makePeImage(fields);
}

// A bench with one page and its frame. FlashFile names setup's library from the start, but there
// is no such file until setupCopy puts one there, which is how the cases without a setup copy
// arise.
struct FlashBench : WizardBench {
  FlashBench() {
    machine.mkdir("drive_c/Windows/system32");
    putPage("MoviePage", kMoviePage, "");
    page = &preload("1", "MoviePage");
    frame = dynamic_cast<FlashFrame*>(page->find("Movie1"));
    // Set by hand because most tests here call LoadFlashMovie directly, without the page
    // preparation that sets it otherwise.
    movies().FlashFile = std::string(kSupport) + "flash.ocx";
  }
  FlashMovies& movies() { return runtime.flashMovies(); }
  StandInFlashHost& host() { return runtime.flashHost(); }
  void setupCopy(std::uint16_t major) {
    machine.put("drive_c/Temp/kiv1/flash.ocx", flashLibrary(major));
  }
  // Takes pixels and writes twips. The 15-bit fields of swfMovie limit both sides to 1638 pixels.
  void movie(std::uint32_t widthPx = 550, std::uint32_t heightPx = 400) {
    machine.put("drive_c/Temp/kiv1/movie.swf", plain(swfMovie(widthPx * 20, heightPx * 20)));
  }
  std::string moviePath() const { return std::string(kSupport) + "movie.swf"; }
  // Each call is followed by "; ", the last one too, so the expected strings end the same way.
  std::string calls() {
    std::string out;
    for (const std::string& c : host().calls) out += c + "; ";
    return out;
  }
  // Gives "none" both when the file is missing and when it has no version that can be read.
  std::string systemVersion(const std::string& name) {
    auto v = GetFileVersionNumbers(machine.fs(), std::string(kFlashSystemFolder) + "\\" + name);
    return v.found ? std::to_string(v.major) : "none";
  }
  TPoolTemplate* page = nullptr;
  FlashFrame* frame = nullptr;
};

// Runs a load and a play for each state of the machine and compares the exact order of host calls,
// so an extra or missing registration fails the case even if the movie plays.
TEST(FlashMovies, CreateAndRegisterStates) {
  struct Case {
    const char* name;
    int setupCopy;   // version of setup's flash.ocx, 0: none
    int installed;   // version of Macromed\Flash\Flash.ocx (registered), 0: none
    int systemCopy;  // version of system32\flash.ocx (not registered), 0: none
    bool movieThere;
    // One value per control made; with an empty list the answer follows whether the movie file
    // exists.
    std::vector<int> loaded;  // scripted PercentLoaded values
    bool autoRegister;
    bool played;
    const char* calls;
    const char* flashOcx;  // version of system32\flash.ocx afterwards
  };
  const std::string sys = std::string(kFlashSystemFolder) + "\\";
  // In the half loaded cases with 12 against 11, the first creation registers setup's copy because
  // it is newer, and the control answers 50. The second registration finds 12 already installed,
  // so it copies nothing and only registers. The creation after it sees no newer copy and adds no
  // registration, which leaves two register entries and not three.
  const Case cases[] = {
      {"nothing installed: setup's copy registered",
       10,
       0,
       0,
       true,
       {},
       true,
       true,
       "register C:\\Windows\\system32\\flash.ocx; create; ",
       "10"},
      {"newer control installed: no copy, no registration",
       10,
       11,
       0,
       true,
       {},
       true,
       true,
       "create; ",
       "none"},
      {"older control installed: setup's copy registered first",
       12,
       11,
       0,
       true,
       {},
       true,
       true,
       "register C:\\Windows\\system32\\flash.ocx; create; ",
       "12"},
      {"unregistered newer system copy is registered, never downgraded",
       10,
       0,
       12,
       true,
       {},
       true,
       true,
       "create refused; register C:\\Windows\\system32\\flash.ocx; create; ",
       "12"},
      {"no control anywhere",
       0,
       0,
       0,
       true,
       {},
       true,
       false,
       "create refused; register refused C:\\Windows\\system32\\flash.ocx; ",
       "none"},
      {"registration switched off", 10, 0, 0, true, {}, false, false, "create refused; ", "none"},
      {"missing movie: no registration, the control is not damaged",
       10,
       11,
       0,
       false,
       {},
       true,
       false,
       "create; ",
       "none"},
      {"half loaded, then loaded after registering",
       12,
       11,
       0,
       true,
       {50, 100},
       true,
       true,
       "register C:\\Windows\\system32\\flash.ocx; create; "
       "register C:\\Windows\\system32\\flash.ocx; create; ",
       "12"},
      {"still half loaded after registering",
       12,
       11,
       0,
       true,
       {50, 50},
       true,
       false,
       "register C:\\Windows\\system32\\flash.ocx; create; "
       "register C:\\Windows\\system32\\flash.ocx; create; ",
       "12"},
      {"half loaded with an older setup copy: nothing downgraded",
       10,
       11,
       0,
       true,
       {50},
       true,
       false,
       "create; register refused C:\\Windows\\system32\\flash.ocx; ",
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashBench b;
    if (c.setupCopy) b.setupCopy(static_cast<std::uint16_t>(c.setupCopy));
    if (c.installed) {
      // Two folders down and not named flash.ocx, so it is found only if the search enters
      // subfolders and matches the name pattern without regard to case.
      b.machine.put("drive_c/Windows/system32/Macromed/Flash/Flash11e.ocx",
                    flashLibrary(static_cast<std::uint16_t>(c.installed)));
      // Assigned directly instead of through RegisterLibrary, so the list of calls is still empty
      // when the load starts.
      b.host().registeredLibrary = sys + "Macromed\\Flash\\Flash11e.ocx";
    }
    if (c.systemCopy)
      b.machine.put("drive_c/Windows/system32/flash.ocx",
                    flashLibrary(static_cast<std::uint16_t>(c.systemCopy)));
    if (c.movieThere) b.movie();
    b.host().percentLoaded.assign(c.loaded.begin(), c.loaded.end());
    platform::forms::setPropertyText(*b.frame, "AutoRegisterFlash",
                                     c.autoRegister ? "True" : "False");
    // A caption of its own shows afterwards whether the failure message has replaced it.
    b.frame->setCaption("design");

    b.movies().LoadFlashMovie(*b.frame, b.moviePath());
    // Called after a failed load as well, where the frame has no control and nothing may happen.
    b.movies().PlayFlashMovie(*b.frame);

    EXPECT_EQ(c.calls, b.calls());
    EXPECT_EQ(c.played, b.frame->flash && b.frame->flash->playing());
    EXPECT_EQ(c.played ? "design" : "Unable to play Flash movie", b.frame->caption());
    EXPECT_EQ(c.flashOcx, b.systemVersion("flash.ocx"));
    // The probe copy never stays.
    EXPECT_FALSE(b.machine.hostExists("drive_c/Windows/system32/myflash.ocx"));
    if (c.played) {
      EXPECT_EQ(b.moviePath(), b.frame->flash->Movie);
      EXPECT_TRUE(b.frame->flash->activated);
    }
  }
}

// The frame is designed at 200 by 100 and the movie is 550 by 400, so each expected number shows
// which of the two it came from. The 548 by 398 rows are the movie's size less 2 each way.
TEST(FlashMovies, SizesFromTheMovieHeader) {
  struct Case {
    bool autoSize, autoScale, readable;
    int frameW, frameH;  // afterwards
    bool aligned;
    int left, top, controlW, controlH;
  };
  const Case cases[] = {
      {true, true, true, 550, 400, true, 0, 0, 550, 400},
      {true, false, true, 550, 400, false, 0, 0, 548, 398},
      {false, false, true, 200, 100, false, 0, 0, 548, 398},
      {false, true, true, 200, 100, true, 0, 0, 200, 100},
      // A header that cannot be read keeps the designed sizes.
      {true, false, false, 200, 100, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.autoSize) + std::to_string(c.autoScale) +
                 std::to_string(c.readable));
    FlashBench b;
    // With nothing else installed, version 10 is registered and the control is created at the
    // first try.
    b.setupCopy(10);
    if (c.readable)
      b.movie();
    else
      b.machine.put("drive_c/Temp/kiv1/movie.swf", "FWS short");
    platform::forms::setPropertyText(*b.frame, "AutoSize", c.autoSize ? "True" : "False");
    platform::forms::setPropertyText(*b.frame, "AutoScale", c.autoScale ? "True" : "False");
    platform::forms::setPropertyText(*b.frame, "Loop", "True");
    b.movies().LoadFlashMovie(*b.frame, b.moviePath());
    // Holds for the unreadable movie too: no value is scripted, so PercentLoaded is 100 because
    // the file exists, and only the sizing is left out.
    ASSERT_TRUE(b.frame->flash);
    const ShockwaveFlash& f = *b.frame->flash;
    EXPECT_EQ(c.frameW, b.frame->width());
    EXPECT_EQ(c.frameH, b.frame->height());
    EXPECT_EQ(c.aligned, f.alignClient);
    EXPECT_EQ(c.left, f.left);
    EXPECT_EQ(c.top, f.top);
    EXPECT_EQ(c.controlW, f.width);
    EXPECT_EQ(c.controlH, f.height);
    EXPECT_TRUE(f.Loop);
  }
}

TEST(FlashMovies, PreparationPlaysTheMovieAndReleaseStopsIt) {
  FlashBench b;
  b.setupCopy(10);
  b.movie();
  // Cleared so that the check after preparation proves that PrepareWizardDialog sets the path
  // itself.
  b.movies().FlashFile.clear();
  b.runtime.PrepareWizardDialog("1");
  EXPECT_EQ(std::string(FlashBench::kSupport) + "flash.ocx", b.movies().FlashFile);
  ASSERT_TRUE(b.frame->flash);
  EXPECT_TRUE(b.frame->flash->playing());
  EXPECT_EQ(b.moviePath(), b.frame->flash->Movie);
  b.runtime.ReleaseWizardDialog("1");
  // Releasing the page frees the control and does not merely stop it.
  EXPECT_FALSE(b.frame->flash);
  // Stopping a frame without a control does nothing.
  b.movies().StopFlashMovie(*b.frame);
  b.movies().PlayFlashMovie(*b.frame);
  EXPECT_FALSE(b.frame->flash);
}

TEST(FlashMovies, AFrameWithoutAMovieShowsTheHint) {
  FlashBench b;
  b.setupCopy(10);
  b.runtime.PrepareWizardDialog("1");
  EXPECT_FALSE(b.frame->flash);
  EXPECT_EQ("Add a movie.swf file to your project to display it here.", b.frame->caption());
  // With no movie file the host is never asked, so not even a refused creation is listed.
  EXPECT_EQ("", b.calls());
}

}  // namespace
}  // namespace setup::wizard
