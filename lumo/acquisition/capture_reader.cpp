// Capture reader; see capture_reader.h.
#include "capture_reader.h"

#include <pcap/pcap.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "lumo_device/protocol.h"

namespace lumo::capture {
namespace {

// The status request as it reaches the bus: vendor, device, IN (0xC0).
constexpr std::uint8_t kStatusRequestType = 0xC0;
// A capture that submits without completing would grow the table without end.
constexpr std::size_t kMaxPending = 4096;

std::string Hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

std::string Address(int bus, int address) { return std::to_string(bus) + "." + std::to_string(address); }

// A gzip stream as a FILE that libpcap reads; zlib passes plain files through.
ssize_t GzRead(void* cookie, char* buf, size_t size) {
  // gzread takes an unsigned length but returns an int, so one request is capped at 2^30 bytes to
  // keep its count positive. A shorter read is fine: stdio asks again.
  const int n = gzread(static_cast<gzFile>(cookie), buf, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
  return n < 0 ? -1 : n;
}
int GzClose(void* cookie) { return gzclose(static_cast<gzFile>(cookie)) == Z_OK ? 0 : -1; }

}  // namespace

bool TrafficDecoder::IsStatusRequest(const PacketHeader& h) {
  return h.type == kSubmit && h.transfer == kControl && h.hasSetup && h.setup.requestType == kStatusRequestType &&
         h.setup.request == device::kRequestStatus && h.setup.index == device::kStatusRegister;
}

// Returns true when the packet completes an event, and only then is `e` filled. A control answer
// is matched to its submission by ID, because the setup bytes that identify a status request
// travel with the submission. Bulk blocks need no such table; their completion alone is enough.
bool TrafficDecoder::Take(const PacketHeader& h, const std::uint8_t* data, std::size_t data_len,
                          std::int64_t micros, bool keep_data, DeviceEvent& e) {
  if (h.transfer == kControl) {
    if (h.type == kSubmit) {
      // Answers to the forgotten submissions are then skipped like those from before the capture.
      if (pending_.size() >= kMaxPending) pending_.clear();
      // Other control requests are entered too, as false, so a reused ID replaces its old verdict.
      pending_[h.id] = IsStatusRequest(h);
      return false;
    }
    if (h.type != kComplete) return false;
    const auto it = pending_.find(h.id);
    if (it == pending_.end()) return false;  // its submission lies before the capture
    const bool status_request = it->second;
    pending_.erase(it);
    if (!status_request) return false;
    e.kind = DeviceEvent::Kind::kStatus;
    // A failed or too short answer still counts as an event, with ok false and status 0; LoadWord
    // needs both bytes.
    e.ok = h.status == 0 && data_len >= 2;
    e.status = e.ok ? device::LoadWord(data, 0) : 0;
    e.length = 0;
    e.data.clear();
    e.micros = micros;
    return true;
  }
  if (h.transfer != kBulk || h.type != kComplete || h.endpoint != endpoint_) return false;
  e.kind = DeviceEvent::Kind::kBlock;
  e.ok = h.status == 0;
  e.status = 0;
  // The length comes from the header, so it is set even without the data and can exceed what a cut
  // packet holds.
  e.length = h.length;
  if (keep_data) {
    e.data.assign(data, data + data_len);
  } else {
    e.data.clear();
  }
  e.micros = micros;
  return true;
}

// Closing the pcap handle also closes its FILE, and for OpenPath that in turn closes the gzFile
// through GzClose.
CaptureReader::~CaptureReader() { pcap_close(pcap_); }

// Takes over `file` on every path: it is closed here on refusal, or later by the returned reader.
std::unique_ptr<CaptureReader> CaptureReader::Open(std::FILE* file, std::uint8_t block_endpoint, std::string& why) {
  if (file == nullptr) {
    why = "cannot be read";
    return nullptr;
  }
  char error[PCAP_ERRBUF_SIZE] = "";
  pcap_t* p = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, error);
  if (p == nullptr) {
    std::fclose(file);
    why = std::string("is no packet capture (pcap or pcapng): ") + error;
    return nullptr;
  }
  const int link = pcap_datalink(p);
  if (link != kLinkType) {
    const char* name = pcap_datalink_val_to_name(link);
    why = "holds link type " + std::to_string(link) + " (" + (name ? name : "unknown") + "), not " +
          std::to_string(kLinkType) + " (" + pcap_datalink_val_to_name(kLinkType) +
          ", USB packets with the 64-byte header)";
    pcap_close(p);
    return nullptr;
  }
  return std::unique_ptr<CaptureReader>(new CaptureReader(p, block_endpoint));
}

std::unique_ptr<CaptureReader> CaptureReader::OpenPath(const std::string& path, std::uint8_t block_endpoint,
                                                       std::string& why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "is no readable file";
    return nullptr;
  }
  // This is the size on disk; a gzip file that unpacks to nothing passes here and is refused by
  // libpcap in Open.
  if (st.st_size == 0) {
    why = "is empty";
    return nullptr;
  }
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) {
    why = "cannot be read";
    return nullptr;
  }
  std::FILE* f = fopencookie(gz, "r", cookie_io_functions_t{GzRead, nullptr, nullptr, GzClose});
  if (f == nullptr) {
    // No FILE owns the gzFile yet, so it must be closed by hand; from here on Open and the reader
    // see to it.
    gzclose(gz);
    why = "cannot be read";
    return nullptr;
  }
  return Open(f, block_endpoint, why);
}

// Returns 1 with a packet, 0 at the end of the capture, or -1 with the reason in `why`. The
// packet's data points into libpcap's buffer and holds only until the next call.
int CaptureReader::NextPacket(Packet& p, std::string& why) {
  pcap_pkthdr* ph = nullptr;
  const u_char* bytes = nullptr;
  const int rc = pcap_next_ex(pcap_, &ph, &bytes);
  if (rc == PCAP_ERROR_BREAK) return 0;
  // Counted before the checks, so after four good packets a failed read is reported as packet 5.
  ++packet_;
  if (rc != 1) {
    why = "is broken at packet " + std::to_string(packet_) + ": " + pcap_geterr(pcap_);
    return -1;
  }
  if (!ReadHeader(bytes, ph->caplen, p.header)) {
    why = "is broken at packet " + std::to_string(packet_) + ": it holds " + std::to_string(ph->caplen) +
          " bytes, fewer than the " + std::to_string(kHeaderBytes) + "-byte USB header";
    return -1;
  }
  // The header check above keeps this pointer inside the record and the subtraction below from
  // wrapping.
  p.data = bytes + kHeaderBytes;
  // A snap length cuts the data short of what the header says was captured.
  p.length = std::min<std::size_t>(p.header.captured, ph->caplen - kHeaderBytes);
  // tv_usec really is microseconds because Open asks for that precision: 2 s and 5 us give
  // 2000005.
  p.micros = static_cast<std::int64_t>(ph->ts.tv_sec) * 1000000 + ph->ts.tv_usec;
  return 1;
}

int CaptureReader::Next(DeviceEvent& e, std::string& why) {
  for (Packet p;;) {
    const int rc = NextPacket(p, why);
    if (rc <= 0) return rc;
    // Filtering comes before the decoder, so other devices' requests never enter its pending
    // table.
    if (p.header.bus != bus_ || p.header.device != address_) continue;
    if (decoder_.Take(p.header, p.data, p.length, p.micros, true, e)) return 1;
  }
}

// Reads the capture to its end through the same handle, so Next on this reader finds nothing
// afterwards. The device found goes only into `out`; bus_ and address_ stay as they are.
bool CaptureReader::Survey(CaptureSurvey& out, std::string& why) {
  struct Seen {
    TrafficDecoder decoder;
    std::uint64_t packets = 0, blocks = 0, status = 0;
    std::uint64_t first_request = 0;  // packet number of its first status request, 0 = none
  };
  // Bus 3, device 7 becomes key 775, which splits back into 775 >> 8 = 3 and 775 & 0xFF = 7. Each
  // device has its own decoder, so their request IDs cannot mix.
  std::map<int, Seen> seen;  // by bus << 8 | address
  DeviceEvent e;
  out = CaptureSurvey{};
  for (Packet p;;) {
    const int rc = NextPacket(p, why);
    if (rc < 0) return false;
    if (rc == 0) break;
    const PacketHeader& h = p.header;
    ++out.packets;
    Seen& s = seen.try_emplace(h.bus << 8 | h.device, Seen{TrafficDecoder(endpoint_)}).first->second;
    ++s.packets;
    // out.packets is already raised for this packet, so numbers start at 1 and 0 stays free for
    // "none".
    if (s.first_request == 0 && TrafficDecoder::IsStatusRequest(h)) s.first_request = out.packets;
    // Failed transfers are counted as well, since Take reports them as events with ok false.
    if (s.decoder.Take(h, p.data, p.length, p.micros, false, e)) {
      ++(e.kind == DeviceEvent::Kind::kBlock ? s.blocks : s.status);
    }
  }
  if (out.packets == 0) {
    why = "holds no packets";
    return false;
  }
  const Seen* device = nullptr;
  int key = 0;
  std::string others;
  for (const auto& [k, s] : seen) {
    others += (others.empty() ? "" : ", ") + Address(k >> 8, k & 0xFF);
    // The device whose status request comes first wins: with first requests at packets 12 and 40,
    // the one at 12 is taken.
    if (s.first_request != 0 && (device == nullptr || s.first_request < device->first_request)) {
      device = &s;
      key = k;
    }
  }
  if (device == nullptr) {
    why = "holds no traffic of the acquisition device: none of its " + std::to_string(out.packets) +
          " packets (of device " + others + ") is the status request (vendor request " +
          Hex(device::kRequestStatus) + ", register " + std::to_string(device::kStatusRegister) + ")";
    return false;
  }
  out.bus = key >> 8;
  out.address = key & 0xFF;
  out.blocks = device->blocks;
  out.statusAnswers = device->status;
  out.otherPackets = out.packets - device->packets;
  // `out` is already filled here, so a caller still gets the address and counts with this refusal.
  // Missing status answers alone are no reason to refuse.
  if (out.blocks == 0) {
    why = "holds no block read of the acquisition device at " + Address(out.bus, out.address) +
          " (bulk IN of endpoint " + Hex(endpoint_) + ")";
    return false;
  }
  return true;
}

}  // namespace lumo::capture
