/*
 * Builds the transport that fits a checked channel configuration: a serial line, a USB serial
 * device or a TCP connection. Nothing is looked up until the returned factory is called. A COM
 * port's path is then fixed for the life of its transport, while a USB device is searched for anew
 * each time the transport asks for its path.
 */
#include "kevarun/driver/host_transports.h"

#include <memory>

#include "kevarun/driver/lan_transport.h"
#include "kevarun/driver/serial_transport.h"
#include "kevarun/driver/usb_lookup.h"
#include "platform/machine/machine_root.h"

namespace kevarun::driver {

TransportFactory hostTransports(platform::loop::EventLoop& loop, HostDevices devices) {
  // The device settings are copied into the factory, but the loop is held by reference.
  return [&loop, devices](const ChannelConfig& config) -> std::unique_ptr<Transport> {
    switch (config.kind) {
      case ChannelKind::kSerial: {
        const std::string root =
            devices.machineRoot.empty() ? platform::machine::machineRoot() : devices.machineRoot;
        const std::string path = comPortDevice(config.comPort, root, devices.devRoot);
        return std::make_unique<SerialTransport>(
            loop, [path]() -> std::optional<std::string> { return path; }, config.serial, false);
      }
      case ChannelKind::kUsb: {
        auto locate = [devices, config]() -> std::optional<std::string> {
          const std::vector<std::string> found =
              findUsbSerialDevices(config.usbProductId, devices.sysRoot, devices.devRoot);
          // With one matching device found, index 1 yields no path instead of an error.
          if (static_cast<std::size_t>(config.usbIndex) >= found.size()) return std::nullopt;
          return found[static_cast<std::size_t>(config.usbIndex)];
        };
        return std::make_unique<SerialTransport>(loop, locate, devices.usbLine, true);
      }
      case ChannelKind::kLan:
        return std::make_unique<LanTransport>(loop, config.lanHost, config.lanPort,
                                              devices.lanConnectTimeoutMs);
    }
    return nullptr;
  };
}

}  // namespace kevarun::driver
