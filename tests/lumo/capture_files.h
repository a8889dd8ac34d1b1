// Captures written by hand for the replay tests: packets of the Linux USB
// capture format for any address, with the time stamps a test chooses.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lumo_device/protocol.h"
#include "usb_capture.h"

namespace lumo_test {

// Writes a pcap file packet by packet, so that a test fully controls what a replay reads. Control
// and BulkIn describe a transfer, Packet adds sizes and time and serializes the header, and Raw
// appends the bytes to the dump. Packets land in call order with the caller's time stamps, which
// are neither sorted nor checked. Call Close before reading the file back, as output may still be
// buffered until then.
class CaptureFile {
 public:
  explicit CaptureFile(const std::string& path, int link_type = lumo::capture::kLinkType)
      : dead_(pcap_open_dead(link_type, lumo::capture::kSnapLength)), dumper_(pcap_dump_open(dead_, path.c_str())) {}
  ~CaptureFile() { Close(); }
  // The pointers are cleared so that the destructor can call this again after an explicit Close.
  void Close() {
    if (dumper_ != nullptr) pcap_dump_close(dumper_);
    if (dead_ != nullptr) pcap_close(dead_);
    dumper_ = nullptr;
    dead_ = nullptr;
  }

  // Any bytes as one packet.
  void Raw(const std::vector<std::uint8_t>& bytes, std::int64_t micros) {
    pcap_pkthdr ph{};
    // Splits the microseconds: 2500000 becomes 2 s and 500000 us.
    ph.ts.tv_sec = micros / 1000000;
    ph.ts.tv_usec = micros % 1000000;
    ph.caplen = ph.len = static_cast<bpf_u_int32>(bytes.size());
    // pcap_dump has the signature of a pcap_loop callback, hence the dumper passed as u_char*.
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &ph, bytes.data());
  }
  void Packet(lumo::capture::PacketHeader h, const std::vector<std::uint8_t>& data, std::int64_t micros) {
    // h is a copy; captured, hasData and the time are overwritten here, while length stays as the
    // caller set it.
    h.captured = static_cast<std::uint32_t>(data.size());
    h.hasData = !data.empty();
    h.seconds = micros / 1000000;
    h.micros = static_cast<std::int32_t>(micros % 1000000);
    std::vector<std::uint8_t> bytes(lumo::capture::kHeaderBytes);
    lumo::capture::WriteHeader(h, bytes.data());
    bytes.insert(bytes.end(), data.begin(), data.end());
    Raw(bytes, micros);
  }
  // A control transfer (submission and completion) of the device at 1.address.
  void Control(int address, std::uint8_t request_type, std::uint8_t request, std::uint16_t index,
               const std::vector<std::uint8_t>& answer, std::int64_t micros) {
    lumo::capture::PacketHeader h;
    // Submission and completion share this id, which ties them together as one transfer.
    h.id = ++id_;
    h.bus = 1;
    h.device = static_cast<std::uint8_t>(address);
    h.transfer = lumo::capture::kControl;
    // Bit 7 of the request type is the direction, set for device to host.
    h.endpoint = request_type & 0x80;
    h.type = lumo::capture::kSubmit;
    h.hasSetup = true;
    h.setup = {request_type, request, 0, index, static_cast<std::uint16_t>(answer.size())};
    Packet(h, {}, micros);
    h.type = lumo::capture::kComplete;
    h.hasSetup = false;
    h.length = static_cast<std::uint32_t>(answer.size());
    Packet(h, answer, micros);
  }
  void Status(int address, std::uint16_t word, std::int64_t micros) {
    // The word travels low byte first: 0x0102 is sent as 02 01.
    Control(address, 0xC0, lumo::device::kRequestStatus, lumo::device::kStatusRegister,
            {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)}, micros);
  }
  // The completion of a bulk IN transfer on `endpoint`.
  void BulkIn(int address, std::uint8_t endpoint, const std::vector<std::uint8_t>& data, std::int64_t micros) {
    lumo::capture::PacketHeader h;
    h.id = ++id_;
    h.bus = 1;
    h.device = static_cast<std::uint8_t>(address);
    h.transfer = lumo::capture::kBulk;
    h.endpoint = endpoint;
    h.type = lumo::capture::kComplete;
    h.length = static_cast<std::uint32_t>(data.size());
    Packet(h, data, micros);
  }

 private:
  // Must stay declared before dumper_, whose initializer uses it.
  pcap_t* dead_;
  pcap_dumper_t* dumper_;
  std::uint64_t id_ = 0;
};

// A valid sample block whose first sample is `tag`.
inline std::vector<std::uint8_t> TaggedBlock(std::uint16_t tag) {
  std::vector<std::uint8_t> b(lumo::device::kBlockBytes);
  lumo::device::WriteBlockHeader(b.data(), 2, 1, 1);
  // The index counts words, not bytes; samples after this one stay zero.
  lumo::device::StoreWord(b.data(), 8, tag);
  return b;
}

}  // namespace lumo_test
