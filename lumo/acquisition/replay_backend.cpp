// Replay backend; see replay_backend.h.
#include "replay_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "capture_reader.h"
#include "diagnostic.h"
#include "platform/clock.h"
#include "usb_backend.h"

namespace lumo {
namespace {

namespace cap = capture;
using Event = cap::DeviceEvent;

// A bulk transfer ends with a packet shorter than this (the largest of a
// high-speed bulk endpoint); pieces of a split read are whole packets.
constexpr std::uint32_t kBulkPacketBytes = 512;

bool Ready(std::uint16_t status) {
  return (status & device::kStatusBusy) == 0 && (status & device::kStatusReady) != 0;
}

class ReplayDevice final : public device::DeviceIo {
 public:
  ReplayDevice(std::string file, std::unique_ptr<cap::CaptureReader> reader, double speed)
      : file_(std::move(file)), reader_(std::move(reader)), speed_(speed) {}

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                 std::uint32_t out_len, std::uint32_t& returned) override {
    returned = 0;
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      start_ms_ = platform::clock().NowMs();
    }
    if (code == device::kIoControlRequest) {
      device::ControlRequest r;
      if (!device::DecodeRequest(in, in_len, r)) return false;
      switch (r.request) {
        case device::kRequestStatus:
          if (r.direction != device::kDirectionIn || out == nullptr || out_len < 2) return false;
          return Status(static_cast<std::uint8_t*>(out), returned);
        case device::kRequestAnnounce:
          announced_ = static_cast<std::uint32_t>(r.value) * device::kTransferUnit;
          return announced_ != 0 && announced_ <= device::kMaxTransfer;
        case device::kRequestEnd:
          announced_ = 0;
          return true;
        default:
          return false;
      }
    }
    if (code == device::kIoBulkRead) {
      if (in_len != 4 || out == nullptr || announced_ == 0) return false;
      return Block(static_cast<std::uint8_t*>(out), std::min(out_len, announced_), returned);
    }
    return false;
  }

 private:
  // Makes the queue hold at least `n` events, as far as the capture has them.
  bool Have(std::size_t n) {
    while (queue_.size() < n && !ended_) {
      Event e;
      if (!spare_.empty()) {
        e.data = std::move(spare_.back());
        spare_.pop_back();
      }
      std::string why;
      const int rc = reader_->Next(e, why);
      if (rc == 1) {
        if (!have_base_) {
          have_base_ = true;
          base_us_ = e.micros;
        }
        queue_.push_back(std::move(e));
        continue;
      }
      ended_ = true;
      if (rc < 0) broken_ = ": the capture " + why;
    }
    return queue_.size() >= n;
  }

  void Pop() {
    spare_.push_back(std::move(queue_.front().data));
    queue_.pop_front();
  }

  bool Due(const Event& e) const {
    if (speed_ == 0) return true;
    const double elapsed_ms = static_cast<double>(platform::clock().NowMs() - start_ms_);
    return static_cast<double>(e.micros - base_us_) / 1000.0 <= elapsed_ms * speed_;
  }

  bool Status(std::uint8_t* out, std::uint32_t& returned) {
    // Catch up: an answer is passed over once the one after it is due too,
    // and at full speed the device's "not ready" answers say nothing.
    while (Have(2) && queue_.front().kind == Event::Kind::kStatus &&
           (speed_ == 0 ? !(queue_.front().ok && Ready(queue_.front().status)) : Due(queue_[1]))) {
      Pop();
    }
    std::uint16_t status = 0;  // nothing (yet) to read
    bool ok = true;
    if (Have(1) && Due(queue_.front())) {
      const Event& e = queue_.front();
      if (e.kind == Event::Kind::kStatus) {
        ok = e.ok;
        status = e.status;
        Pop();
      } else {
        status = device::kStatusReady;  // a block without a recorded answer before it
      }
    }
    if (queue_.empty() && ended_ && !said_end_) {
      said_end_ = true;
      Diagnostic("replay of %s ended after %llu blocks%s\n", file_.c_str(),
                 static_cast<unsigned long long>(blocks_), broken_.c_str());
    }
    if (!ok) return false;
    device::StoreWord(out, 0, status);
    returned = 2;
    return true;
  }

  bool Block(std::uint8_t* out, std::uint32_t want, std::uint32_t& returned) {
    // Answers left before the block (the capture's or the library's polling
    // got ahead) are passed over.
    while (Have(1) && queue_.front().kind == Event::Kind::kStatus) Pop();
    if (!Have(1)) return false;
    // A read the system split into several transfers is joined again; a
    // short transfer (or a failed one) ends the read.
    bool ok = true;
    while (returned < want && Have(1) && queue_.front().kind == Event::Kind::kBlock) {
      const Event& e = queue_.front();
      ok = e.ok;
      const std::uint32_t n = std::min<std::uint32_t>(want - returned, static_cast<std::uint32_t>(e.data.size()));
      if (ok && n > 0) std::memcpy(out + returned, e.data.data(), n);
      if (ok) returned += n;
      const bool more = e.data.size() >= e.length && e.length % kBulkPacketBytes == 0;
      Pop();
      if (!ok || !more || n == 0) break;
    }
    ++blocks_;
    return ok;
  }

  const std::string file_;
  std::mutex mutex_;  // guards everything below (the acquisition thread, tests)
  std::unique_ptr<cap::CaptureReader> reader_;
  const double speed_;
  std::deque<Event> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;  // data buffers of taken events, reused
  std::uint32_t announced_ = 0;
  bool started_ = false;
  std::uint64_t start_ms_ = 0;
  bool have_base_ = false;
  std::int64_t base_us_ = 0;
  bool ended_ = false;     // the capture has no more events
  bool said_end_ = false;  // and the diagnostic said so
  std::string broken_;     // why it ended early, if it did
  std::uint64_t blocks_ = 0;
};

bool ReadSpeed(double& speed, std::string& why) {
  speed = 1.0;
  const char* v = std::getenv("VELKA_LUMO_REPLAY_SPEED");
  if (v == nullptr || *v == '\0') return true;
  char* end = nullptr;
  speed = std::strtod(v, &end);
  if (end == v || *end != '\0' || !(speed >= 0) || speed > 1e6) {
    why = std::string("VELKA_LUMO_REPLAY_SPEED=") + v + " is no number from 0 (as fast as read) up";
    return false;
  }
  return true;
}

}  // namespace

namespace {

std::shared_ptr<device::DeviceIo> Refuse(const std::string& reason, std::string& why) {
  why = reason;
  // The operator named the file: the refusal is shown whatever the
  // diagnostics setting says.
  std::fprintf(stderr, "lumo: %s\n", why.c_str());
  return nullptr;
}

}  // namespace

std::shared_ptr<device::DeviceIo> OpenReplayDevice(const std::string& file, std::string& why) {
  double speed = 1.0;
  if (!ReadSpeed(speed, why)) return Refuse(why, why);
  const std::uint8_t endpoint = ReadUsbSettings().endpoint;
  cap::CaptureSurvey survey;
  std::string reason;
  auto surveyor = cap::CaptureReader::OpenPath(file, endpoint, reason);
  if (surveyor == nullptr || !surveyor->Survey(survey, reason)) return Refuse("replay: " + file + " " + reason, why);
  surveyor.reset();
  auto reader = cap::CaptureReader::OpenPath(file, endpoint, reason);
  if (reader == nullptr) return Refuse("replay: " + file + " " + reason, why);
  reader->Follow(survey.bus, survey.address);
  Diagnostic("replay of %s: %llu bulk transfers of the device at %d.%d, %llu packets of other devices skipped\n",
             file.c_str(), static_cast<unsigned long long>(survey.blocks), survey.bus, survey.address,
             static_cast<unsigned long long>(survey.otherPackets));
  why.clear();
  return std::make_shared<ReplayDevice>(file, std::move(reader), speed);
}

}  // namespace lumo
