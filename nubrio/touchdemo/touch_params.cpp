#include "touch_params.h"

#include <charconv>

namespace nubrio::touchdemo {

std::optional<CodeFields> ComputeCodeFields(const PanelFields& f) {
  // k samples per code step and e extra dummies, by the integration index.
  uint16_t k = 2, e = 0;
  if (f.mode == 0 || f.mode == 1) {
    k = 3;
    e = static_cast<uint16_t>(f.after_reset + 2 * f.after_data);
  } else if (f.mode == 2 || f.mode == 3) {
    k = 4;
    e = static_cast<uint16_t>(2 * f.after_data + 2 * f.after_reset);
  }
  // The controller's registers are 16 bits wide: the results wrap as they do.
  if (f.code_type == kCodeType0) {
    const uint16_t length = f.drive;
    return CodeFields{length, static_cast<uint16_t>(f.sense * length * k + e)};
  }
  if (f.code_type == kCodeType1) {
    // A div N of 0 would divide by zero; it gives Code length 0, which the
    // check before sending refuses.
    const uint16_t length =
        f.div_n == 0 ? 0 : static_cast<uint16_t>(PowerOfTwoDrive(f.drive) / f.div_n);
    return CodeFields{length, static_cast<uint16_t>(f.sense * length * k + e * length)};
  }
  return std::nullopt;
}

bool ValidParams(const PanelFields& f) {
  return f.readable && f.code_length != 0 && f.sense != 0 && f.drive >= 4 && f.drive <= 128;
}

LUMO_PARAMS BuildParams(const PanelFields& f) {
  LUMO_PARAMS p{};  // the reserved tail goes out as zeros
  p.codeType = f.code_type;
  p.mode = f.mode;
  p.dumpMap = f.dump_map ? 1 : 0;
  p.codeLength = f.code_length;
  p.driveLines = f.drive;
  p.senseLines = f.sense;
  p.dummyAfterV = f.after_v;
  p.dummyAfterReset = f.after_reset;
  p.dummyAfterData = f.after_data;
  p.dummyBeforeV = f.before_v;
  p.sampleNum = f.sample_num;
  p.codeSet = f.code_set;
  p.calNum = f.cal_num;
  p.peakDistance2 = kPeakDistance2;
  p.divN = f.div_n;
  p.calibrate = 0;
  p.threshold = f.threshold;
  return p;
}

std::optional<long> ParseField(std::string_view s, long max) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < 0 || value > max)
    return std::nullopt;
  return value;
}

}  // namespace nubrio::touchdemo
