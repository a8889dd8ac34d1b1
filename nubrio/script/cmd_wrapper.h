// The controller calls of the script engine, each leaving its trace in the log.
//
// Two log styles: timed (the call text, then " %d(ms) => %s %s" with the
// elapsed milliseconds and the result name, both lines with one time stamp)
// and result suffix (the call text followed directly by "-> SUCCESS" or
// "-> FAILURE"). Every operation returns the library's result unchanged,
// except the comparing register read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cmd.h"

namespace nubrio {

class CScriptOwner;

// Result of a comparing register read whose byte differs from the expected one.
inline constexpr int32_t kReadDataMismatch = -3;

struct ParamExtId {
  double coord_s = 0, coord_d = 0, max_dis = 0, jitter_th = 0;
  uint8_t appcx = 0, appcy = 0, smoothing = 0, xth = 0, yth = 0;
  double xa = 0, ya = 0, pxoff = 0, pyoff = 0;
  uint16_t thmax = 0, kp = 0;
  double a = 0, b = 0;
};

class CCmdWrapper {
 public:
  // With no owner the calls are made but nothing is logged.
  explicit CCmdWrapper(CScriptOwner* owner) : owner_(owner) {}

  int32_t DriverStart();
  int32_t DriverStop();
  int32_t DriverClose();
  int32_t SetSerialMode(int32_t mode);
  int32_t SetCallbackAsyncMes(CMD_AsyncMesCallback handler, void* user);
  int32_t Init(uint16_t a, uint16_t b, int32_t c);
  int32_t SetSystemState(int32_t a, int32_t b, uint16_t c);
  int32_t GetSystemState();
  int32_t SetBoundaryCheck(int32_t v);
  int32_t SetReportPeriod(int32_t a, int32_t b_us, int32_t c_us);
  int32_t GetReportPeriod();
  int32_t SetTouchIdMaxNum(uint8_t n);
  int32_t GetTouchIdMaxNum();
  int32_t SetParamExtId(const ParamExtId& p);
  int32_t GetParamExtId();
  int32_t GetVersion();
  int32_t WriteReg(uint8_t a, uint8_t b, uint8_t c);
  int32_t ReadReg(uint8_t a, uint8_t b);
  // Reads and compares with `expected`: -3 when the byte read differs. A
  // failed read keeps its own code (its byte is not defined).
  int32_t ReadRegCompare(uint8_t a, uint8_t b, uint8_t expected);
  int32_t Reset(int32_t v);
  int32_t OSCStart(int32_t v);

 private:
  int32_t Timed(const std::function<int32_t()>& call, const std::string& text);
  int32_t Suffixed(int32_t result, const std::string& text);

  CScriptOwner* owner_;
};

}  // namespace nubrio
