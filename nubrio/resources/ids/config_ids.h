// Control ids of the Serial Interface Preference dialog (template 136) and
// the Screen dialog (template 137), written once: the templates, the dialogs
// and the tests use these names.
#pragma once

namespace nubrio::serial_ids {

// The interface radio group, in the order of the serial interface modes.
inline constexpr int kSpiElite = 1075;
inline constexpr int kI2cElite = 1076;
inline constexpr int kSpiLpc = 1077;
inline constexpr int kI2cLpc = 1080;
inline constexpr int kSpiClock = 1020;
inline constexpr int kI2cClock = 1078;
inline constexpr int kSlaveAddress = 1079;

}  // namespace nubrio::serial_ids

namespace nubrio::screen_ids {

inline constexpr int kSwapXY = 1025;
inline constexpr int kReverseX = 1027;
inline constexpr int kReverseY = 1028;

}  // namespace nubrio::screen_ids
