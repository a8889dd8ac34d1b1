// The acquisition device as the acquisition thread uses it: open the device
// path, read the status word, read a block.
//
// Problem: the thread wants three operations with result codes, while the
// device speaks request blocks and two I/O control codes, and which backend
// stands behind the path (simulated or real) is a setting.
// Solution: DeviceLink turns each operation into its request sequence over
// DeviceIo and maps failures to the device layer's codes. OpenBackend picks
// the backend: VELKA_LUMO_DEVICE "sim" (the default), "usb" or
// "replay:FILE"; tests may install a factory of their own. Whichever it is,
// VELKA_LUMO_RECORD=FILE records its traffic.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lumo_device/protocol.h"

namespace lumo {

// Result codes of the device layer (LUMO_Open maps all of them to -1).
inline constexpr int kDeviceOk = 0;
inline constexpr int kDeviceFailed = -1;
inline constexpr int kDeviceRequestTooLong = -2;
inline constexpr int kDeviceCannotOpen = -4;
inline constexpr int kDeviceInvalidHandle = -5;
inline constexpr int kDeviceShortRead = -100;

inline constexpr const char kDevicePath[] = "\\\\.\\USB_SYS-0";

using DeviceFactory = std::function<std::shared_ptr<device::DeviceIo>(std::string& why)>;

// Opens the backend behind `path`; nullptr with `why` filled when it cannot.
std::shared_ptr<device::DeviceIo> OpenBackend(const std::string& path, std::string& why);
// Replaces the choice of OpenBackend (nullptr restores it). For tests and
// benchmarks; install before LUMO_Open.
void SetDeviceFactory(DeviceFactory factory);

class DeviceLink {
 public:
  // 0, or kDeviceCannotOpen (the reason goes to the diagnostic formatter).
  int Open(const std::string& path);
  void Close();
  bool is_open() const { return io_ != nullptr; }

  // Sends one request; `data` receives the data stage of an IN request.
  int Request(const device::ControlRequest& r, void* data, std::uint32_t& returned);
  int ReadStatus(std::uint16_t& status);
  // Announce, bulk read of `len` bytes, end. kDeviceRequestTooLong above
  // 65,536 bytes, kDeviceShortRead when fewer bytes came.
  int ReadBlock(std::uint8_t* buffer, std::uint32_t len);

 private:
  std::shared_ptr<device::DeviceIo> io_;
};

}  // namespace lumo
