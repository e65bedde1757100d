#pragma once
// The driver's transports over the host's real devices: serial ports, USB
// serial devices found in sysfs, and TCP.

#include <string>

#include "kevarun/driver/transport.h"
#include "platform/loop/event_loop.h"

namespace kevarun::driver {

/// Where the host's devices are, and the settings the channel texts do not give.
struct HostDevices {
  /// The machine root whose dosdevices/comN links name the serial ports;
  /// empty for platform::machine::machineRoot() at the time of opening.
  std::string machineRoot;
  /// The sysfs mount the USB lookup reads.
  std::string sysRoot = "/sys";
  /// Where the device files are.
  std::string devRoot = "/dev";
  /// Line settings of the USB serial devices (the channel text gives only the
  /// product id).
  SerialSettings usbLine = {115200, 'N', 8, StopBits::kOne};
  /// How long a LAN connection attempt may take.
  int lanConnectTimeoutMs = 4000;
};

/// The factory of real transports:
///   serial COMn  the device of comPortDevice(); a missing or unusable device
///                raises VbError from ChannelOpen;
///   USB          the device of findUsbSerialDevices() at the channel's rank,
///                looked up again whenever the link is down; a device that is
///                not plugged in leaves the channel open and silent; one that
///                is there but cannot be opened raises VbError;
///   LAN          a TCP connection made in the background.
/// The loop must outlive every transport made.
TransportFactory hostTransports(platform::loop::EventLoop& loop, HostDevices devices = {});

}  // namespace kevarun::driver
