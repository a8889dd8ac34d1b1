// Test doubles for the frame pipeline: a sink that keeps every event and a
// companion window that keeps every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "companion.h"
#include "event_sink.h"
#include "maps.h"

namespace lumo_test {

// Stands in for the pipeline's two outlets by storing whatever is handed over, so that a test can
// read it back in order of arrival. Post copies the payload, since a span owns nothing, and As
// turns those bytes back into a value. No lock guards the vectors, so they are to be read once
// posting has stopped.
struct RecordedEvent {
  std::int32_t code;
  std::vector<std::byte> payload;

  template <class T>
  T As() const {
    T out{};
    // Copies the smaller of the two sizes: four payload bytes read as an 8-byte T leave its last
    // four bytes as T{} set them.
    std::memcpy(&out, payload.data(), payload.size() < sizeof out ? payload.size() : sizeof out);
    return out;
  }
};

class RecordingSink final : public lumo::EventSink {
 public:
  void Post(std::int32_t code, std::span<const std::byte> payload) override {
    events.push_back({code, {payload.begin(), payload.end()}});
  }
  std::vector<RecordedEvent> Of(std::int32_t code) const {
    std::vector<RecordedEvent> out;
    for (const auto& e : events) {
      if (e.code == code) out.push_back(e);
    }
    return out;
  }
  std::vector<RecordedEvent> events;
};

class RecordingCompanion final : public lumo::CompanionWindow {
 public:
  bool Find() override {
    ++lookups;
    return present;
  }
  void Send(const lumo::CompanionMessage& m) override { sent.push_back(m); }
  bool present = true;
  int lookups = 0;
  std::vector<lumo::CompanionMessage> sent;
};

}  // namespace lumo_test
