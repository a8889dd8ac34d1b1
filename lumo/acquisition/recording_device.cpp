// Recorder; see recording_device.h.
#include "recording_device.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "usb_backend.h"
#include "usb_capture.h"

namespace lumo {
namespace {

namespace cap = capture;

// Stands in front of a backend and writes a submission packet before, and a completion packet
// after, each bulk read and each control request it can decode; other calls are passed on
// unrecorded. Submit gives the transfer an id, the backend does the work, and Complete writes the
// outcome under the same id. The two writes lock the mutex separately, so packets of concurrent
// calls may interleave and are paired by id. The object owns both libpcap handles.
class RecordingDevice final : public device::DeviceIo {
 public:
  RecordingDevice(std::shared_ptr<device::DeviceIo> inner, pcap_t* dead, pcap_dumper_t* dumper)
      : inner_(std::move(inner)), dead_(dead), dumper_(dumper), endpoint_(ReadUsbSettings().endpoint),
        packet_(cap::kHeaderBytes + device::kMaxTransfer) {
    // Uses the member, as the parameter was already moved from. A backend with no bus address gets
    // the fixed one.
    if (!UsbBusAddress(*inner_, bus_, address_)) {
      bus_ = kRecordedBus;
      address_ = kRecordedAddress;
    }
  }
  ~RecordingDevice() override {
    // Closing the dumper writes out packets still buffered, so the file is complete only once the
    // device is destroyed.
    pcap_dump_close(dumper_);
    pcap_close(dead_);
  }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                 std::uint32_t out_len, std::uint32_t& returned) override {
    device::ControlRequest r;
    if (code == device::kIoControlRequest && device::DecodeRequest(in, in_len, r)) {
      const UsbControl c = ToUsbControl(r);
      cap::PacketHeader h;
      h.transfer = cap::kControl;
      // Control transfers use endpoint 0, so only the direction bit is taken from the request
      // type.
      h.endpoint = static_cast<std::uint8_t>(c.requestType & cap::kEndpointIn);
      h.hasSetup = true;
      h.setup = cap::Setup{c.requestType, c.request, c.value, c.index, c.length};
      h.length = c.length;
      const std::uint64_t id = Submit(h);
      const bool ok = inner_->IoControl(code, in, in_len, out, out_len, returned);
      Complete(h, id, ok, returned, out);
      return ok;
    }
    if (code == device::kIoBulkRead) {
      cap::PacketHeader h;
      h.transfer = cap::kBulk;
      h.endpoint = endpoint_;
      h.length = out_len;
      const std::uint64_t id = Submit(h);
      // Called without the mutex, so a slow read does not hold up the recording of another
      // thread's request.
      const bool ok = inner_->IoControl(code, in, in_len, out, out_len, returned);
      Complete(h, id, ok, returned, out);
      return ok;
    }
    return inner_->IoControl(code, in, in_len, out, out_len, returned);
  }

 private:
  std::uint64_t Submit(cap::PacketHeader& h) {
    std::lock_guard lock(mutex_);
    h.id = ++last_id_;
    h.type = cap::kSubmit;
    h.status = cap::kInProgress;
    h.flags = (h.endpoint & cap::kEndpointIn) ? cap::kTransferDirIn : 0;
    Write(h, nullptr);
    return h.id;
  }

  void Complete(cap::PacketHeader h, std::uint64_t id, bool ok, std::uint32_t returned, const void* data) {
    std::lock_guard lock(mutex_);
    h.id = id;
    h.type = cap::kComplete;
    h.hasSetup = false;
    // The backend reports only success or failure, so any failure is recorded as a stall.
    h.status = ok ? 0 : cap::kStalled;
    const bool in = (h.endpoint & cap::kEndpointIn) != 0;
    // A successful IN transfer records the bytes returned, a successful OUT one keeps its
    // requested length, and a failure records 0.
    h.length = ok && in ? returned : (ok ? h.length : 0);
    // The cap keeps the copy within packet_, which has room for the header and 65,536 bytes.
    h.captured = ok && in && data != nullptr ? std::min<std::uint32_t>(returned, device::kMaxTransfer) : 0;
    h.hasData = h.captured > 0;
    Write(h, data);
  }

  // With mutex_ held.
  void Write(cap::PacketHeader& h, const void* data) {
    timespec now{};
    // One clock reading stamps both the USB header and the capture record, so the two agree:
    // 123,456,789 ns becomes 123,456 microseconds in each.
    clock_gettime(CLOCK_REALTIME, &now);
    h.bus = static_cast<std::uint16_t>(bus_);
    h.device = static_cast<std::uint8_t>(address_);
    h.seconds = now.tv_sec;
    h.micros = static_cast<std::int32_t>(now.tv_nsec / 1000);
    cap::WriteHeader(h, packet_.data());
    if (h.captured > 0 && data != nullptr) std::memcpy(packet_.data() + cap::kHeaderBytes, data, h.captured);
    pcap_pkthdr ph{};
    ph.ts.tv_sec = now.tv_sec;
    ph.ts.tv_usec = now.tv_nsec / 1000;
    ph.caplen = ph.len = static_cast<bpf_u_int32>(cap::kHeaderBytes + h.captured);
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &ph, packet_.data());
  }

  std::shared_ptr<device::DeviceIo> inner_;
  pcap_t* dead_;
  std::mutex mutex_;  // guards dumper_, last_id_ and packet_ (requests may come from several threads)
  pcap_dumper_t* dumper_;
  const std::uint8_t endpoint_;
  int bus_ = 0;
  int address_ = 0;
  std::uint64_t last_id_ = 0;
  std::vector<std::uint8_t> packet_;
};

}  // namespace

std::shared_ptr<device::DeviceIo> RecordDevice(std::shared_ptr<device::DeviceIo> inner,
                                               const std::string& file, std::string& why) {
  // This handle opens no device; it only supplies the link type and snap length for the file.
  pcap_t* dead = pcap_open_dead(cap::kLinkType, cap::kSnapLength);
  if (dead == nullptr) {
    why = "cannot start a recording (libpcap)";
    return nullptr;
  }
  pcap_dumper_t* dumper = pcap_dump_open(dead, file.c_str());
  if (dumper == nullptr) {
    // The error text belongs to the handle, so it is copied before the handle is closed.
    why = "cannot record to " + file + ": " + pcap_geterr(dead);
    pcap_close(dead);
    return nullptr;
  }
  return std::make_shared<RecordingDevice>(std::move(inner), dead, dumper);
}

std::shared_ptr<device::DeviceIo> RecordIfAsked(std::shared_ptr<device::DeviceIo> io, std::string& why) {
  const char* file = std::getenv("VELKA_LUMO_RECORD");
  if (io == nullptr || file == nullptr || *file == '\0') return io;
  return RecordDevice(std::move(io), file, why);
}

}  // namespace lumo
