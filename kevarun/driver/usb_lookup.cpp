/*
 * Matches serial ttys to a USB product id by resolving each sysfs entry to its real device folder
 * and climbing until an idProduct file turns up. Matches stay bare names until they are sorted,
 * and only then get the device root in front. The COM port mapping stands apart and looks at a
 * single dosdevices entry. No state is kept between calls.
 */
#include "kevarun/driver/usb_lookup.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <tuple>

namespace kevarun::driver {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLevelsUp = 6;

std::optional<int> readHexFile(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  // The number must fill the whole line: "0a1f" gives 2591, while "0x0a1f" stops at the x and is
  // refused.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

/// The product id of the USB device a tty belongs to.
std::optional<int> productIdOf(const fs::path& ttyEntry) {
  std::error_code ec;
  // Links are resolved first because parent_path() only shortens the text; unresolved, the walk
  // would climb class/tty instead of the device tree.
  fs::path dir = fs::canonical(ttyEntry / "device", ec);
  if (ec) return std::nullopt;
  for (int level = 0; level <= kMaxLevelsUp && !dir.empty(); ++level) {
    if (fs::exists(dir / "idProduct", ec)) return readHexFile(dir / "idProduct");
    if (dir == dir.root_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

bool isUsbSerialName(const std::string& name) {
  return name.rfind("ttyACM", 0) == 0 || name.rfind("ttyUSB", 0) == 0;
}

/// Name order with the trailing number compared as a number.
bool nameBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    const std::string number = s.substr(digits);
    // The digit count goes before the digits, so "2" (1) sorts before "10" (2) without a
    // conversion that could overflow.
    return std::make_tuple(s.substr(0, digits), number.size(), number);
  };
  return split(a) < split(b);
}

}  // namespace

std::vector<std::string> findUsbSerialDevices(int productId, const std::string& sysRoot,
                                              const std::string& devRoot) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(fs::path(sysRoot) / "class" / "tty", ec);
  if (ec) return {};
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!isUsbSerialName(name)) continue;
    // An empty optional equals no int, so an unreadable id never matches, not even 0.
    if (productIdOf(entry.path()) == productId) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), nameBefore);
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(devRoot + "/" + name);
  return paths;
}

std::string comPortDevice(int n, const std::string& machineRoot, const std::string& devRoot) {
  const fs::path link = fs::path(machineRoot) / "dosdevices" / ("com" + std::to_string(n));
  std::error_code ec;
  // exists() follows the link, so is_symlink() is what catches one whose target is absent.
  if (fs::is_symlink(link, ec) || fs::exists(link, ec)) return link.string();
  return devRoot + "/ttyS" + std::to_string(n - 1);
}

}  // namespace kevarun::driver
