/*
 * Builds the text of log lines: a time stamp, a message and, for results, a name looked up from
 * the code. FormatResult resolves the code and passes on to FormatNamed, while printf-style text
 * goes through Format to VFormat. The functions share only a constant table, so they can be called
 * in any order.
 */
#include "log_format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace nubrio {
namespace {

// Indexed by the negated result code; the spellings are the controller
// library's own.
const char* const kResultNames[36] = {
    "SUCCESS",      "FAILURE",       "ALREADY_OPENED", "INVALID_PARAM", "unknown4",
    "unknown5",     "unknown6",      "unknow7",        "unknown8",      "unknown9 ",
    "IOD_OPEN_ERR", "IOD_SETCB_ERR", "unknown12",      "unknown13",     "unknown14",
    "unknown15",    "unknown16",     "unknown17",      "unknown18",     "unknown19",
    "unknown20",    "SDL_OPEN_ERR",  "unknown22",      "unknown23",     "unknown24",
    "unknown25",    "unknown26",     "unknown27",      "unknown28",     "unknown29",
    "unknown30",    "COM_NOT_YET_READY", "INT_CHK_ERR", "INT_GET_ERR",  "INT_READ_ERR",
    "not found"};

std::string VFormat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  // The first pass only measures, and it runs on a copy because vsnprintf uses up the argument
  // list that the second pass needs. An empty result and a formatting error both give an empty
  // string.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string Stamp(const platform::LocalTime& t) {
  return Format("%d/%02d/%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
}

}  // namespace

const char* ResultName(int32_t code) {
  // Widened before negating, since the lowest int32_t has no 32-bit negative. Code -3 gives index
  // 3, INVALID_PARAM; code 1 gives -1 and so falls to entry 35, "not found".
  int64_t index = -static_cast<int64_t>(code);
  if (index < 0 || index > 34) index = 35;
  return kResultNames[index];
}

std::string FormatPlain(const std::string& text, const platform::LocalTime& t) {
  return Stamp(t) + " : " + text;
}

std::string FormatResult(const std::string& text, int32_t code, const platform::LocalTime& t) {
  return FormatNamed(text, ResultName(code), t);
}

// The name must not be null, as it is appended as a C string.
std::string FormatNamed(const std::string& text, const char* name, const platform::LocalTime& t) {
  return Stamp(t) + " : " + text + " -> " + name;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = VFormat(fmt, ap);
  va_end(ap);
  return s;
}

std::string TraditionalTouchLine(uint32_t x, uint32_t y, uint32_t z, uint32_t id, uint32_t status) {
  const char* state = nullptr;
  if (status == 8) state = "LUMO_STATUS_UP";
  else if (status == 6) state = "LUMO_STATUS_DOWN";
  else if (status <= 5) state = "LUMO_STATUS_HOLD";
  // Status 7 and values above 8 end here, and this line leaves out the ID.
  if (!state) return Format("TP PLOT:x = %u, y = %u, val = %5u, unknown STATUS", x, y, z);
  return Format("TP PLOT:x = %u, y = %u, val = %5u, ID = %u, %s", x, y, z, id, state);
}

std::string TouchSizeLine(uint32_t id, uint32_t status, uint32_t x, uint32_t y, uint32_t size,
                          uint32_t z, uint32_t n) {
  // Coordinates count in 1/256 steps: x = 384 prints as 1.50.
  return Format("ID=%02u, Status=%02u, x=%4.2lf, y=%4.2lf, size=%03u, z=%04u, num=%2u", id, status,
                x / 256.0, y / 256.0, size, z, n);
}

}  // namespace nubrio
