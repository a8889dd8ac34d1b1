// Log line formats and result-code names shared by every log writer of the
// tool (panels, update workers, the report handler, the script engine).
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace nubrio {

// Name of a command result code: index -code when that lies in 0 to 34,
// "not found" for everything else.
const char* ResultName(int32_t code);

// "%d/%02d/%02d %02d:%02d:%02d.%03d : %s"
std::string FormatPlain(const std::string& text, const platform::LocalTime& t);
// "%d/%02d/%02d %02d:%02d:%02d.%03d : %s -> %s" with the result's name.
std::string FormatResult(const std::string& text, int32_t code, const platform::LocalTime& t);
// The same form with a result name the caller chose.
std::string FormatNamed(const std::string& text, const char* name, const platform::LocalTime& t);

// A touch's lines as both report handlers write them: the Traditional Format
// line (raw positions), and the line with the size.
std::string TraditionalTouchLine(uint32_t x, uint32_t y, uint32_t z, uint32_t id, uint32_t status);
std::string TouchSizeLine(uint32_t id, uint32_t status, uint32_t x, uint32_t y, uint32_t size,
                          uint32_t z, uint32_t n);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nubrio
