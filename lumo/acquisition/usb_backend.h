// The real acquisition device over libusb-1.0.
//
// Problem: on Linux the device is no device file with I/O control codes but a
// USB device with a vendor interface, and a station may lack the device or
// the permission to open it.
// Solution: the backend finds the device by its ids, claims interface 0 and
// maps each request block to a vendor control transfer (request, value,
// index, data stage, direction as the block says) and the bulk read to a
// bulk IN transfer on the configured endpoint. Ids and endpoint are settings:
// VELKA_LUMO_USB_VENDOR (default 04B4), VELKA_LUMO_USB_PRODUCT (default
// 1004), VELKA_LUMO_USB_ENDPOINT (default 86), hexadecimal. When the device
// is missing or may not be opened, the reason names the ids and the
// permission to grant.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lumo_device/protocol.h"

namespace lumo {

struct UsbSettings {
  std::uint16_t vendor = 0x04B4;
  std::uint16_t product = 0x1004;
  std::uint8_t endpoint = 0x86;
};
UsbSettings ReadUsbSettings();

// The libusb control-transfer fields of a request (bmRequestType: vendor,
// device recipient, the direction of the block).
struct UsbControl {
  std::uint8_t requestType;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;
};
UsbControl ToUsbControl(const device::ControlRequest& r);

std::shared_ptr<device::DeviceIo> OpenUsbDevice(std::string& why);
// Where the device behind `io` sits on the bus; false when `io` is no
// device of this backend.
bool UsbBusAddress(const device::DeviceIo& io, int& bus, int& address);

}  // namespace lumo
