/*
 * Forwards LumoCalls one to one to the global LUMO functions, passing arguments and result codes
 * through unchanged. CTouchDemo reaches LUMO through that interface alone, so another
 * implementation can take this one's place.
 */
#include "touch_roles.h"

namespace nubrio::touchdemo {
namespace {

class SystemLumoCalls final : public LumoCalls {
 public:
  int32_t Open() override { return LUMO_Open(); }
  int32_t Close() override { return LUMO_Close(); }
  int32_t Start() override { return LUMO_Start(); }
  int32_t Stop() override { return LUMO_Stop(); }
  int32_t SetAllParams(const LUMO_PARAMS& params) override { return LUMO_SetAllParams(params); }
  int32_t SetCalibrate(int32_t on) override { return LUMO_SetCalibrate(on); }
  int32_t SetCallbackAsyncMes(LUMO_AsyncMesCallback fn, void* user) override {
    return LUMO_SetCallbackAsyncMes(fn, user);
  }
  int32_t SetWidthHeight(uint32_t width, uint32_t height) override {
    return LUMO_SetWidthHeight(width, height);
  }
  int32_t SetSwapXY(int32_t on) override { return LUMO_SetSwapXY(on); }
  int32_t SetReverseX(int32_t on) override { return LUMO_SetReverseX(on); }
  int32_t SetReverseY(int32_t on) override { return LUMO_SetReverseY(on); }
};

}  // namespace

LumoCalls& SystemLumo() {
  // Built on the first call and shared by later callers; it has no fields, so panels leave nothing
  // behind in it.
  static SystemLumoCalls lumo;
  return lumo;
}

}  // namespace nubrio::touchdemo
