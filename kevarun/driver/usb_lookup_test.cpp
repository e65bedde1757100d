/*
 * Runs the lookups against a throwaway directory tree in the temp folder, so no real hardware or
 * /sys is needed. The fixture builds the empty class/tty folder before each test, and addUsbTty()
 * fills in devices whose links the lookup must resolve and climb. The COM port test uses the same
 * root but lays out its own dosdevices folder.
 */
#include "kevarun/driver/usb_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kevarun::driver {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// A small sysfs tree shaped like the kernel's: class/tty/<name>/device links
/// into devices/, where the USB device folder holds idProduct.
class UsbLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("kv-usb-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed leaves its tree behind; old ttys in it would turn up in the results.
    fs::remove_all(root);
    fs::create_directories(root / "class" / "tty");
  }
  void TearDown() override { fs::remove_all(root); }

  /// A USB device at bus position `port` with product id `pid`, and a tty
  /// `name` under its interface (ttyACM: device -> interface; ttyUSB: device
  /// -> interface/ttyUSBn, as the kernel lays them out).
  void addUsbTty(const std::string& name, const std::string& port, const std::string& pid) {
    const fs::path usb = root / "devices" / "pci0000:00" / "usb1" / port;
    const fs::path iface = usb / (port + ":1.0");
    fs::create_directories(iface);
    std::ofstream(usb / "idProduct") << pid << "\n";
    std::ofstream(usb / "idVendor") << "1a2b\n";
    fs::path device = iface;
    // The extra folder puts idProduct two levels above the link's target for ttyUSB and one level
    // above for ttyACM, so both climbs are exercised.
    if (name.rfind("ttyUSB", 0) == 0) {
      device = iface / name;
      fs::create_directories(device);
    }
    fs::create_directories(root / "class" / "tty" / name);
    fs::create_directory_symlink(device, root / "class" / "tty" / name / "device");
  }

  std::vector<std::string> find(int pid) { return findUsbSerialDevices(pid, root, "/dev"); }

  fs::path root;
};

TEST_F(UsbLookupTest, FindsDevicesByProductIdInNameOrder) {
  addUsbTty("ttyACM10", "1-4", "0a1f");
  // Same id as its neighbours but in capitals: ids are compared as numbers, not as text.
  addUsbTty("ttyUSB0", "1-3", "0A1F");
  addUsbTty("ttyACM2", "1-2", "0a1f");
  addUsbTty("ttyACM0", "1-1", "0b00");
  // Not USB serial devices, or no USB parent.
  fs::create_directories(root / "class" / "tty" / "ttyS0" / "device");
  // Without a device link the path cannot be resolved, and the entry is skipped.
  fs::create_directories(root / "class" / "tty" / "ttyACM5");
  fs::create_directories(root / "devices" / "platform" / "serial8250");
  fs::create_directories(root / "class" / "tty" / "ttyACM6");
  // This link resolves, but the climb reaches the top without meeting an idProduct file.
  fs::create_directory_symlink(root / "devices" / "platform" / "serial8250",
                               root / "class" / "tty" / "ttyACM6" / "device");

  EXPECT_THAT(find(0x0A1F), ElementsAre("/dev/ttyACM2", "/dev/ttyACM10", "/dev/ttyUSB0"));
  EXPECT_THAT(find(0x0B00), ElementsAre("/dev/ttyACM0"));
  EXPECT_THAT(find(0x1234), IsEmpty());
}

TEST_F(UsbLookupTest, AMissingTreeOrBadIdFileFindsNothing) {
  EXPECT_THAT(findUsbSerialDevices(1, (root / "nowhere").string(), "/dev"), IsEmpty());
  addUsbTty("ttyACM0", "1-1", "zz");
  // Asks for 0 because a failed parse that fell back to 0 would show up here as a match.
  EXPECT_THAT(find(0), IsEmpty());
}

TEST_F(UsbLookupTest, ComPortsFollowTheMachineRootLinks) {
  const fs::path machine = root / "machine";
  fs::create_directories(machine / "dosdevices");
  fs::create_symlink("/dev/ttyUSB3", machine / "dosdevices" / "com2");
  // The result is the path of the link itself, not its target, and the target need not exist.
  EXPECT_EQ((machine / "dosdevices" / "com2").string(), comPortDevice(2, machine, "/dev"));
  EXPECT_EQ("/dev/ttyS0", comPortDevice(1, machine, "/dev"));
  // With no dosdevices folder the number maps down by one: COM9 becomes ttyS8.
  EXPECT_EQ("/x/ttyS8", comPortDevice(9, (root / "none").string(), "/x"));
}

}  // namespace
}  // namespace kevarun::driver
