/*
 * Builds the splash and the start-up window, measures the pictures they show and works out where
 * both go on the screen. Showing the start-up window loads it first; loading picks the visible
 * text and icon by the Windows version, writes the built-in logo to the support folder and reads
 * it back from there. The message texts are filled in after that. Both picture loaders check the
 * bytes before they change a control, so a rejected file leaves the former picture in place.
 * Placement is arithmetic on the sizes passed in and moves no window itself.
 */
#include "setup/startup/startup_windows.h"

#include <algorithm>
#include <cstdint>

#include "platform/winpath/file_system.h"
#include "setup/interpreter/form_units.h"
#include "setup/variables/runtime_messages.h"

namespace setup {
namespace {

constexpr int kMessageWizard = 23;     // "Vorelant Wizard"
constexpr int kMessagePreparing = 24;  // "Vorelant is preparing the ..."
constexpr std::string_view kPreparingText =
    "Vorelant is preparing the Vorelant Wizard which will install this application. Please wait.";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
/// Windows 8 and later draw the start-up window this transparent.
constexpr int kAlphaOnWindows8 = 224;

// Starts with the highest byte, so that each shift makes room for the next lower one: the bytes 40
// 01 give 1 * 256 + 64 = 320. Two bytes are not sign-extended and give 0 to 65535, while four keep
// their sign through the cast. The caller must have checked that the bytes are there.
std::int32_t littleEndian(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(value);
}

bool xpOrLater(const platform::machine::OsFacts& facts) {
  return facts.majorVersion > 5 || (facts.majorVersion == 5 && facts.minorVersion > 0);
}

}  // namespace

PictureSize bitmapSize(std::string_view bytes) {
  const PictureError invalid("Bitmap image is not valid");
  // The file header (14 bytes), then the size of the information header.
  if (bytes.size() < 18 || bytes.substr(0, 2) != "BM") throw invalid;
  // A size with its top bit set turns negative here and ends in the throw below, as do the sizes
  // from 13 to 39.
  std::int32_t header = littleEndian(bytes, 14, 4);
  PictureSize size;
  if (header == 12 && bytes.size() >= 26) {  // the old core header: 16-bit sizes
    size = {littleEndian(bytes, 18, 2), littleEndian(bytes, 20, 2)};
  } else if (header >= 40 && bytes.size() >= 26) {
    size = {littleEndian(bytes, 18, 4), littleEndian(bytes, 22, 4)};
    // INT32_MIN has no positive counterpart and negating it would overflow, so it stays negative
    // and the check below rejects it. A negative width is not flipped and is rejected there too.
    if (size.height < 0 && size.height != INT32_MIN) size.height = -size.height;  // top-down
  } else {
    throw invalid;
  }
  if (size.width <= 0 || size.height <= 0) throw invalid;
  return size;
}

bool ExtractLogoResource(platform::winpath::FileSystem& files, const std::string& path) {
  files.writeFile(path, builtInLogo());
  return true;
}

bool ThemedWithoutComposition(const platform::machine::OsFacts& facts) {
  // Themes are on, and so is composition wherever there is any.
  const bool composition = facts.majorVersion >= 6;
  return facts.majorVersion >= 6 && !composition;
}

// ---- TSetupSplash -------------------------------------------------------------

TSetupSplash::TSetupSplash(platform::forms::Desktop& desktop) : Form(desktop, "SetupSplash") {}

void TSetupSplash::design() {
  setCaption("SetupSplash");
  move(0, 0, px(105), px(105));
  Image.move(0, 0, px(105), px(105));
}

void TSetupSplash::loadPicture(platform::winpath::FileSystem& files, const std::string& path) {
  std::optional<std::string> bytes = files.readFile(path);
  if (!bytes)
    throw platform::winpath::FileError(platform::winpath::ERROR_FILE_NOT_FOUND, "open", path);
  PictureSize size = bitmapSize(*bytes);
  Image.setPicture(path);
  Image.move(0, 0, px(size.width), px(size.height));
  // The window's own left and top are passed back in, so only its size changes.
  move(left(), top(), px(size.width), px(size.height));
}

// ---- TSetupInit ---------------------------------------------------------------

TSetupInit::TSetupInit(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
                       const RuntimeMessages& messages, std::string supportFolder)
    : Form(desktop, "SetupInit"),
      files_(files),
      messages_(messages),
      supportFolder_(std::move(supportFolder)) {
  onLoad = [this] { FormCreate(); };
}

void TSetupInit::design() {
  move(0, 0, px(kSetupInitSize.width), px(kSetupInitSize.height));
  font().name = "Tahoma";
  font().size = 8;
  Image1.move(px(16), px(16), px(32), px(32));
  Image1.setVisible(false);
  Image2.move(px(16), px(16), px(32), px(32));
  Image2.setVisible(false);
  GlowLabel1.move(px(50), px(10), px(309), px(45));
  GlowLabel1.setVisible(false);
  Label1.move(px(56), px(16), px(297), px(33));
  Label1.setVisible(false);
  Label1.setCaption(std::string(kPreparingText));
  ProgressBar.move(px(16), px(56), px(337), px(17));
}

// Can run again on the same window: the logo bytes and icons are reset first, and the logo image
// is added only once.
void TSetupInit::FormCreate() {
  const platform::machine::OsFacts facts = platform::machine::osFacts();
  logo_.clear();
  Image1.setVisible(false);
  Image2.setVisible(false);
  Image1.setVisible(xpOrLater(facts));
  // Image2 takes the opposite of Image1, so Image1 may be hidden only after this line; hiding it
  // earlier would bring up the old icon on newer systems.
  Image2.setVisible(!Image1.visible());
  if (xpOrLater(facts)) {
    GlowLabel1.setVisible(true);
    Label1.setVisible(false);
    Image1.setVisible(false);
    doubleBuffered = !ThemedWithoutComposition(facts);
    // loadLogo returns without doing anything while this pointer is null, so the image has to
    // exist before the call below.
    if (!aeroPngImage1_) aeroPngImage1_ = &add<platform::forms::PictureBox>("AeroPngImage1");
    aeroPngImage1_->move(px(16), px(16));
    std::string logo = supportFolder_ + std::string(kLogoFileName);
    ExtractLogoResource(files_, logo);
    loadLogo(logo);
    Image1.setVisible(false);
    aeroPngImage1_->setVisible(true);
  } else {
    Label1.setVisible(true);
  }
  // Major and minor count together: 6.1 stays opaque, 6.2 passes by the second half, and 10.0 by
  // the first whatever its minor number.
  if (facts.majorVersion > 6 || (facts.majorVersion == 6 && facts.minorVersion >= 2)) {
    alphaBlend = true;
    alphaBlendValue = kAlphaOnWindows8;
  }
}

void TSetupInit::FormShow() {
  setCaption(messages_.text(kMessageWizard));
  GlowLabel1.setCaption(messages_.text(kMessagePreparing));
}

void TSetupInit::showWindow() {
  load();
  FormShow();
  show();
}

void TSetupInit::loadLogo(const std::string& path) {
  if (!aeroPngImage1_) return;
  std::optional<std::string> bytes = files_.readFile(path);
  if (!bytes)
    throw platform::winpath::FileError(platform::winpath::ERROR_FILE_NOT_FOUND, "open", path);
  // substr stops at the end of a shorter file, so an empty or cut-off one compares unequal and is
  // refused.
  if (bytes->substr(0, kPngSignature.size()) != kPngSignature)
    throw PictureError("PNG image is not valid: " + path);
  aeroPngImage1_->setPicture(path);
  // The logo image takes its picture's size (the PNG header's width and
  // height, big-endian, after the signature and the header's length and
  // type).
  if (bytes->size() >= 24) {
    // The cap also keeps the value within int: FF FF FF FF gives 4096 and not a negative size. The
    // two reads below cover bytes 16 to 23, hence the test for 24.
    auto number = [&](std::size_t at) {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>((*bytes)[at + i]);
      return static_cast<int>(std::min<std::uint32_t>(value, 4096));
    };
    aeroPngImage1_->setWidth(px(number(16)));
    aeroPngImage1_->setHeight(px(number(20)));
  }
  // Moved out last, because `number` still reads these bytes; a throw further up keeps the former
  // logo's bytes.
  logo_ = std::move(*bytes);
}

// ---- Placement ----------------------------------------------------------------

StartupWindowPlaces placeStartupWindows(const platform::machine::OsFacts& screen,
                                        std::optional<PictureSize> splash, PictureSize window) {
  StartupWindowPlaces places;
  if (!splash) {
    places.windowLeft = (screen.screenWidth - window.width) / 2;
    places.windowTop = (screen.screenHeight - window.height) / 2;
    return places;
  }
  places.splashLeft = (screen.screenWidth - splash->width) / 2;
  places.splashTop = (screen.screenHeight - splash->height) / 2;
  // A splash of 201 by 101 on a 1920 by 1080 screen has its left at 859, so the window wants 859 +
  // 100 + 50 = 1009. For a width of 369 the limit is 1920 - 25 - 369 = 1526, and 1009 stands.
  places.windowLeft =
      std::min(places.splashLeft + splash->width / 2 + 50, screen.screenWidth - 25 - window.width);
  // On a low screen the limit wins, and the window may then cover the lower part of the splash.
  places.windowTop =
      std::min(places.splashTop + splash->height + 25, screen.screenHeight - 45 - window.height);
  return places;
}

}  // namespace setup
