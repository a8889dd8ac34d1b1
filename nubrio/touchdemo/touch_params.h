// The touch demo panel's sampling parameters: the combo entries, the panel
// size presets, the Code length / Sample Num arithmetic, the check before
// anything is sent and the parameter block LUMO gets.
//
// Problem: the operator types the controller's sampling set-up into a dozen
// edits; LUMO takes it as one packed block and checks nothing, and the
// controller firmware counts Code length and Sample Num in 16-bit registers.
// Solution: plain functions over a record of the edits' values, so the
// arithmetic (with its 16-bit wrap) and the check are tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lumo.h"
#include "lumo_presets.h"

namespace nubrio::touchdemo {

// Entries of the Code combo.
inline constexpr const char* kCodeNames[] = {"CODETYPE0", "CODETYPE1", "DEBUG DUMP"};
inline constexpr int kCodeType0 = 0;
inline constexpr int kCodeType1 = 1;
inline constexpr int kDebugDump = 2;

// Entries of the Integral / Derivation combo; its index is the block's `mode`.
inline constexpr const char* kIntegralNames[] = {"unused", "unused", "Integral", "Derivation",
                                                 "No Reset"};
inline constexpr int kNoReset = 4;

// The panel size presets of the mode combo.
using ModePreset = lumo::PanelPreset;
inline constexpr const auto& kPresets = lumo::kPanelPresets;
inline constexpr int kPreset108Inch = 2;  // the one whose maps are never dumped as text
inline constexpr int kPreset20Inch = lumo::kPreset20Inch;  // selected at start

// Squared distance in map cells within which a mode-2 peak keeps the serial
// of the peak it was in the frame before. The panel has no edit for it: 9
// lets a peak move up to two cells (diagonally) between frames, what a
// finger moving at a normal speed does at the controller's frame rate.
inline constexpr uint16_t kPeakDistance2 = 9;

// What the panel's controls hold, as the parameter block wants them.
struct PanelFields {
  int code_type = kCodeType1;  // Code combo index
  int mode = 3;                // Integral / Derivation combo index
  bool dump_map = true;        // "Dump(Graph)"
  uint16_t code_length = 0, drive = 0, sense = 0, after_v = 0, after_reset = 0, after_data = 0,
           before_v = 0, sample_num = 0, code_set = 0, cal_num = 0, div_n = 0;
  int32_t threshold = 0;
  // False when an edit did not hold a number in its field's range.
  bool readable = true;
};

struct CodeFields {
  uint16_t code_length;
  uint16_t sample_num;
};

// Code length and Sample Num for the selected code type and integration
// index; nothing for "DEBUG DUMP" (the edits keep what they hold).
std::optional<CodeFields> ComputeCodeFields(const PanelFields& f);

// "CODETYPE1" drives a power-of-two code.
using lumo::PowerOfTwoDrive;

// What must hold before anything is sent: Code length and Sense line not 0,
// Drive line from 4 to 128, and every edit readable.
bool ValidParams(const PanelFields& f);

// The block for LUMO_SetAllParams (calibrate 0).
LUMO_PARAMS BuildParams(const PanelFields& f);

// Reads an edit's text as a whole number in [0, max]; nothing when it is not one.
std::optional<long> ParseField(std::string_view text, long max);

}  // namespace nubrio::touchdemo
