// Recording of the traffic between the library and its acquisition device.
//
// Problem: a touch run on a bench should be kept to report a problem, to
// compare parameter sets on the same touches and to test without the
// hardware, and the file should open in the usual packet analysers.
// Solution: a device that stands in front of any backend, passes every call
// on and writes each request and bulk read, its submission before and its
// completion after, as a Linux USB capture (usb_capture.h) through libpcap,
// time-stamped with the wall clock. VELKA_LUMO_RECORD=FILE asks for it
// whatever the backend is.
#pragma once

#include <memory>
#include <string>

#include "lumo_device/protocol.h"

namespace lumo {

// Where recordings say the device sits on the bus: the real device's place,
// or this for the others.
inline constexpr int kRecordedBus = 1;
inline constexpr int kRecordedAddress = 2;

// `inner` behind a recorder writing `file`; nullptr with `why` filled when
// the file cannot be created.
std::shared_ptr<device::DeviceIo> RecordDevice(std::shared_ptr<device::DeviceIo> inner,
                                               const std::string& file, std::string& why);
// `io` as it is, or behind a recorder when VELKA_LUMO_RECORD names a file.
std::shared_ptr<device::DeviceIo> RecordIfAsked(std::shared_ptr<device::DeviceIo> io, std::string& why);

}  // namespace lumo
