// Reading a capture of the acquisition device's traffic.
//
// Problem: a replay needs, in order, the device's answers to the status
// request and the data of its block reads, while a capture may come from
// anywhere: our own recorder, or the kernel's USB monitor on a bus shared
// with a keyboard and a disk, of a device whose bulk reads may have been
// split, cut short by the capture's snap length or failed. A file that is
// no such capture, is cut off or holds none of the device's traffic must be
// refused with its reason before anything runs.
// Solution: SurveyCapture reads the whole file once through libpcap, checks
// every packet and finds the acquisition device: the first address that
// was sent the status request (vendor request 0xC2, register 5). A
// CaptureReader then follows that address alone and turns its completed
// transfers into DeviceEvents: status answers (matched to their request by
// the transfer id) and bulk IN completions of the block endpoint. Files
// compressed with gzip are read as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "usb_capture.h"

typedef struct pcap pcap_t;

namespace lumo::capture {

struct DeviceEvent {
  enum class Kind { kStatus, kBlock };
  Kind kind = Kind::kStatus;
  bool ok = false;              // the transfer completed without error
  std::uint16_t status = 0;     // kStatus: the status word
  std::uint32_t length = 0;     // kBlock: bytes the device sent
  std::vector<std::uint8_t> data;  // kBlock: the bytes the capture kept (may be fewer)
  std::int64_t micros = 0;      // time stamp of the completion
};

// Turns one address's packets into events.
class TrafficDecoder {
 public:
  explicit TrafficDecoder(std::uint8_t block_endpoint) : endpoint_(block_endpoint) {}
  // True with `e` filled when the packet completes a status request or a
  // block read; `keep_data` false leaves e.data empty.
  bool Take(const PacketHeader& h, const std::uint8_t* data, std::size_t data_len, std::int64_t micros,
            bool keep_data, DeviceEvent& e);
  // True when the packet is the submission of the status request.
  static bool IsStatusRequest(const PacketHeader& h);

 private:
  std::uint8_t endpoint_;
  std::unordered_map<std::uint64_t, bool> pending_;  // submitted control transfers: id -> status request
};

struct CaptureSurvey {
  int bus = -1;
  int address = -1;
  std::uint64_t packets = 0;
  std::uint64_t blocks = 0;          // bulk IN completions of the device's block endpoint
  std::uint64_t statusAnswers = 0;
  std::uint64_t otherPackets = 0;    // of other addresses, skipped
};

class CaptureReader {
 public:
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  // Takes `file` (closed on every path); nullptr with `why` when it is no
  // capture of link type 220.
  static std::unique_ptr<CaptureReader> Open(std::FILE* file, std::uint8_t block_endpoint, std::string& why);
  // The same for a file by name, plain or compressed with gzip.
  static std::unique_ptr<CaptureReader> OpenPath(const std::string& path, std::uint8_t block_endpoint,
                                                 std::string& why);

  // Events of the device at bus/address only (before the first Next).
  void Follow(int bus, int address) {
    bus_ = bus;
    address_ = address;
  }
  // 1 with the next event, 0 at the end, -1 on a broken packet (`why`).
  int Next(DeviceEvent& e, std::string& why);
  // Reads the rest and reports what it holds; false with `why` when it is
  // broken or holds none of the acquisition device's block reads.
  bool Survey(CaptureSurvey& out, std::string& why);

 private:
  CaptureReader(pcap_t* p, std::uint8_t endpoint) : pcap_(p), endpoint_(endpoint), decoder_(endpoint) {}
  struct Packet {
    PacketHeader header;
    const std::uint8_t* data = nullptr;  // libpcap's, valid until the next packet
    std::size_t length = 0;
    std::int64_t micros = 0;
  };
  // 1 with the next packet, 0 at the end, -1 broken.
  int NextPacket(Packet& p, std::string& why);

  pcap_t* pcap_;
  std::uint8_t endpoint_;
  int bus_ = -1;
  int address_ = -1;
  std::uint64_t packet_ = 0;  // packets read so far
  TrafficDecoder decoder_;
};

}  // namespace lumo::capture
