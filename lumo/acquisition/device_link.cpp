// Device link and backend choice; see device_link.h.
#include "device_link.h"

#include <cstdlib>
#include <mutex>

#include "diagnostic.h"
#include "recording_device.h"
#include "replay_backend.h"
#include "sim_backend.h"
#include "usb_backend.h"

namespace lumo {
namespace {

// Turns the device operations into I/O control calls on a backend chosen by an installed factory
// or by the environment. DeviceLink::Open goes through OpenBackend, which picks the backend and
// may put a recorder in front of it. Request then encodes and sends one control request, and
// ReadStatus and ReadBlock are built on it. Without an open backend nothing is sent.
std::mutex g_factory_mutex;  // guards g_factory
DeviceFactory g_factory;

}  // namespace

void SetDeviceFactory(DeviceFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

namespace {

std::shared_ptr<device::DeviceIo> ChooseBackend(const std::string& path, std::string& why) {
  {
    // The factory runs with the mutex held, so it must not call SetDeviceFactory itself. It also
    // comes before the path check and so serves whatever path was asked for.
    std::lock_guard lock(g_factory_mutex);
    if (g_factory) return g_factory(why);
  }
  if (path != kDevicePath) {
    why = "no acquisition device at " + path;
    return nullptr;
  }
  const char* choice = std::getenv("VELKA_LUMO_DEVICE");
  const std::string backend = choice && *choice ? choice : "sim";
  if (backend == "sim") return OpenSimulatedDevice(why);
  if (backend == "usb") return OpenUsbDevice(why);
  if (backend.starts_with(kReplayPrefix)) return OpenReplayDevice(backend.substr(sizeof kReplayPrefix - 1), why);
  why = "VELKA_LUMO_DEVICE=" + backend + " names no backend (sim, usb, replay:FILE)";
  return nullptr;
}

}  // namespace

std::shared_ptr<device::DeviceIo> OpenBackend(const std::string& path, std::string& why) {
  // A null backend passes through with its reason intact, while a recording that cannot start
  // fails the whole open.
  return RecordIfAsked(ChooseBackend(path, why), why);
}

int DeviceLink::Open(const std::string& path) {
  std::string why;
  io_ = OpenBackend(path, why);
  if (!io_) {
    Diagnostic("cannot open the acquisition device: %s\n", why.c_str());
    return kDeviceCannotOpen;
  }
  return kDeviceOk;
}

void DeviceLink::Close() { io_.reset(); }

int DeviceLink::Request(const device::ControlRequest& r, void* data, std::uint32_t& returned) {
  returned = 0;
  if (!io_) return kDeviceInvalidHandle;
  const device::RequestBlock block = device::EncodeRequest(r);
  const bool in = r.direction == device::kDirectionIn;
  const bool ok = io_->IoControl(device::kIoControlRequest, block.data(),
                                 static_cast<std::uint32_t>(block.size()), in ? data : nullptr,
                                 in ? r.length : 0, returned);
  return ok ? kDeviceOk : kDeviceFailed;
}

int DeviceLink::ReadStatus(std::uint16_t& status) {
  std::uint8_t word[2] = {};
  std::uint32_t returned = 0;
  const int rc = Request(device::StatusRequest(), word, returned);
  if (rc != kDeviceOk) return rc;
  if (returned != 2) return kDeviceFailed;
  status = device::LoadWord(word, 0);
  return kDeviceOk;
}

int DeviceLink::ReadBlock(std::uint8_t* buffer, std::uint32_t len) {
  // Checked before the handle, so an overlong read gets this code even on a closed link.
  if (len > device::kMaxTransfer) return kDeviceRequestTooLong;
  if (!io_) return kDeviceInvalidHandle;
  std::uint32_t returned = 0;
  // The announced value counts 512-byte units: a block of 32,768 bytes is announced as 64.
  int rc = Request(device::AnnounceRequest(len), nullptr, returned);
  if (rc != kDeviceOk) return rc;
  const std::uint32_t one = device::kBulkReadInput;
  const bool ok = io_->IoControl(device::kIoBulkRead, &one, sizeof one, buffer, len, returned);
  std::uint32_t ignored = 0;
  // Sent even after a failed or short read, to end the announced transfer; its own result counts
  // only when the data came in full.
  const int end = Request(device::EndRequest(), nullptr, ignored);
  if (!ok) return kDeviceFailed;
  if (returned != len) return kDeviceShortRead;
  return end;
}

}  // namespace lumo
