// A capture of the device's traffic as the acquisition device.
//
// Problem: a recorded touch run (ours, or a capture of a real device taken
// on the kernel's USB monitor) should run through the library as if the
// device were attached: at the recorded pace to watch it, as fast as it can
// be read to test and to measure.
// Solution: VELKA_LUMO_DEVICE=replay:FILE opens the capture, refuses it with
// its reason when it is not one of the device (capture_reader.h), and
// answers the library's requests from it: each status query with the next
// recorded status answer, each block read with the next recorded block
// (split bulk reads joined), announce and end as the device would. The
// recorded time stamps pace it, scaled by VELKA_LUMO_REPLAY_SPEED (default
// 1; 2 is twice as fast; 0 as fast as it is read, recorded "not ready"
// answers skipped); until the next answer is due the status says not ready.
// When the capture ends, the device has nothing more to say: its status
// stays not ready, and one diagnostic says so.
#pragma once

#include <memory>
#include <string>

#include "lumo_device/protocol.h"

namespace lumo {

inline constexpr const char kReplayPrefix[] = "replay:";

// The capture `file` as the device; nullptr with `why` when it is refused.
std::shared_ptr<device::DeviceIo> OpenReplayDevice(const std::string& file, std::string& why);

}  // namespace lumo
