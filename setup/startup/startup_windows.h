#pragma once
// The two small windows of start-up, in the headless forms model: the
// optional splash picture ("setup.bmp" beside the program) and the start-up
// window that says the wizard is being prepared, with a progress bar that
// counts the preloaded pages and the maker's logo. A picture shown is the
// file it was loaded from; the start-up window also keeps the logo's bytes,
// so that a test sees which logo it shows.
//
// Main thread only.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/machine/os_facts.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class RuntimeMessages;

/// `ANTIVB`: the program's built-in logo, a PNG picture.
std::string_view builtInLogo();
/// The logo's file in the support folder; a setup archive may bring its own.
inline constexpr std::string_view kLogoFileName = "vorelant.png";

/// A picture file that is no picture of its kind ("Bitmap image is not
/// valid").
struct PictureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

/// The pixel size of a BMP file's bytes. Throws PictureError.
PictureSize bitmapSize(std::string_view bytes);

/// `ExtractLogoResource`: writes the built-in logo to `path` (created or
/// replaced). Throws platform::winpath::FileError.
bool ExtractLogoResource(platform::winpath::FileSystem& files, const std::string& path);

/// `ThemedWithoutComposition`: Windows 6 or later with visual themes on and
/// desktop composition off. Composition is always on from Windows 6 here
/// (as GLASS says), so this holds on no machine.
bool ThemedWithoutComposition(const platform::machine::OsFacts& facts);

/// `TSetupSplash`: a borderless window sized to its picture.
class TSetupSplash : public platform::forms::Form {
 public:
  explicit TSetupSplash(platform::forms::Desktop& desktop);

  /// The picture, at 0,0, sized to it.
  platform::forms::PictureBox& Image = add<platform::forms::PictureBox>("Image");

  /// Loads a BMP file (Windows path): the picture and the window take its
  /// size. Throws PictureError, or FileError when it cannot be read.
  void loadPicture(platform::winpath::FileSystem& files, const std::string& path);

 protected:
  void design() override;
};

/// The start-up window's size in pixels.
inline constexpr PictureSize kSetupInitSize{369, 89};

/// `TSetupInit`: the start-up window. Its creation (load) writes the logo
/// into the support folder on Windows XP and later.
class TSetupInit : public platform::forms::Form {
 public:
  /// Everything must outlive the window; `supportFolder` ends with "\".
  TSetupInit(platform::forms::Desktop& desktop, platform::winpath::FileSystem& files,
             const RuntimeMessages& messages, std::string supportFolder);

  /// `FormCreate` (runs at load): which picture and text the system's
  /// generation shows, the logo, the look.
  void FormCreate();
  /// `FormShow`: the caption and the glowing text from the runtime messages.
  void FormShow();
  /// FormShow, then show.
  void showWindow();

  /// Loads a PNG picture into the logo image. Throws PictureError or
  /// FileError.
  void loadLogo(const std::string& path);
  /// The bytes of the logo shown; "" when none.
  const std::string& logo() const { return logo_; }
  /// `AeroPngImage1`: the logo image, made by FormCreate on Windows XP and
  /// later; null before.
  platform::forms::PictureBox* AeroPngImage1() const { return aeroPngImage1_; }

  /// The icon of Windows XP and later (never left visible: the logo replaces it).
  platform::forms::PictureBox& Image1 = add<platform::forms::PictureBox>("Image1");
  /// The icon of older systems.
  platform::forms::PictureBox& Image2 = add<platform::forms::PictureBox>("Image2");
  /// The text on glass (Windows XP and later).
  platform::forms::Label& GlowLabel1 = add<platform::forms::Label>("GlowLabel1");
  /// The plain text of older systems.
  platform::forms::Label& Label1 = add<platform::forms::Label>("Label1");
  platform::forms::ProgressBar& ProgressBar = add<platform::forms::ProgressBar>("ProgressBar");

  /// The look the renderer gives the window.
  bool doubleBuffered = false;
  bool alphaBlend = false;
  int alphaBlendValue = 255;

 protected:
  void design() override;

 private:
  platform::winpath::FileSystem& files_;
  const RuntimeMessages& messages_;
  std::string supportFolder_;
  platform::forms::PictureBox* aeroPngImage1_ = nullptr;
  std::string logo_;
};

/// Where the start-up windows go on the screen, in pixels.
struct StartupWindowPlaces {
  int splashLeft = 0;
  int splashTop = 0;
  int windowLeft = 0;
  int windowTop = 0;
};

/// The splash (when there is one) centred on the screen and the start-up
/// window right below its middle, kept 25 pixels from the screen's right
/// edge and 45 from its bottom; without a splash the window is centred.
StartupWindowPlaces placeStartupWindows(const platform::machine::OsFacts& screen,
                                        std::optional<PictureSize> splash, PictureSize window);

}  // namespace setup
