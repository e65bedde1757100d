#pragma once
// Finding the register's USB serial device by its product id, the way the
// kernel lists it in sysfs: every tty named ttyACM* or ttyUSB* whose device
// (or a parent of it) has an idProduct file.

#include <string>
#include <vector>

namespace kevarun::driver {

/// The device paths ("<devRoot>/ttyACM0") of the USB serial devices whose
/// product id is `productId`, in name order with numbers compared as numbers
/// (ttyACM2 before ttyACM10, every ttyACM before ttyUSB). `sysRoot` is the
/// sysfs mount ("/sys"); the lookup reads <sysRoot>/class/tty/<name>/device
/// and walks up from where it leads to the first idProduct file. Unreadable
/// entries are skipped; a missing sysRoot gives no devices.
std::vector<std::string> findUsbSerialDevices(int productId, const std::string& sysRoot,
                                              const std::string& devRoot);

/// The host device of serial port COMn: what <machineRoot>/dosdevices/com<n>
/// names when that entry exists (a link to the device), else
/// <devRoot>/ttyS<n-1>.
std::string comPortDevice(int n, const std::string& machineRoot, const std::string& devRoot);

}  // namespace kevarun::driver
