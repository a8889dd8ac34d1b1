// The CMD_ entry points: each one packs its arguments into a Call for the backend.
#include <cstring>
#include <utility>
#include "cmd.h"
#include "cmdlib/backend.h"

using cmdlib::Call;

namespace {
int32_t Send(Call&& c) {
  auto b = cmdlib::CurrentBackend();
  return b ? b->Handle(c) : CMD_IOD_OPEN_ERR;
}
}  // namespace

extern "C" {

int32_t CMD_SetSerialMode(int32_t mode) {
  Call c{"CMD_SetSerialMode", {mode}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetCallbackAsyncMes(CMD_AsyncMesCallback handler, void *user) {
  Call c{"CMD_SetCallbackAsyncMes", {}, {}, {}};
  c.handler = handler;
  c.user = user;
  return Send(std::move(c));
}

int32_t CMD_DriverStart(void) {
  Call c{"CMD_DriverStart", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_DriverStop(void) {
  Call c{"CMD_DriverStop", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_DriverClose(void) {
  Call c{"CMD_DriverClose", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetSPIConfig(uint8_t clock_index) {
  Call c{"CMD_SetSPIConfig", {clock_index}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetI2CConfig(uint8_t clock_index, uint8_t slave_address) {
  Call c{"CMD_SetI2CConfig", {clock_index, slave_address}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetAPIInfo(char *text /* 255 bytes */) {
  Call c{"CMD_GetAPIInfo", {}, {}, {}};
  c.out_text = text;
  return Send(std::move(c));
}

int32_t CMD_EnterFlashUpdateARM(uint32_t key_code) {
  Call c{"CMD_EnterFlashUpdateARM", {key_code}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_EraseSectorARM(uint8_t sector) {
  Call c{"CMD_EraseSectorARM", {sector}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SendFlashDataARM(const uint8_t *data32, uint32_t offset, uint8_t checksum) {
  Call c{"CMD_SendFlashDataARM", {offset, checksum}, {}, {}};
  if (data32) c.data.assign(data32, data32 + 32);
  return Send(std::move(c));
}

int32_t CMD_WriteVerifyDataARM(uint32_t offset, uint8_t checksum, uint16_t length) {
  Call c{"CMD_WriteVerifyDataARM", {offset, checksum, length}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_UpdateFinishARM(void) {
  Call c{"CMD_UpdateFinishARM", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_EnterFlashUpdateLPCModeIAP(void) {
  Call c{"CMD_EnterFlashUpdateLPCModeIAP", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SoftReset(uint32_t reset_code) {
  Call c{"CMD_SoftReset", {reset_code}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_EnterFlashUpdate(uint32_t key_code) {
  Call c{"CMD_EnterFlashUpdate", {key_code}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_EraseSector(uint8_t sector) {
  Call c{"CMD_EraseSector", {sector}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SendFlashData(const uint8_t *image, uint16_t offset, uint8_t checksum) {
  Call c{"CMD_SendFlashData", {offset, checksum}, {}, {}};
  (void)image;
  return Send(std::move(c));
}

int32_t CMD_WriteVerifyData(uint16_t offset, uint8_t checksum) {
  Call c{"CMD_WriteVerifyData", {offset, checksum}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_Init(uint16_t sense_lines, uint16_t drive_lines, int32_t reverse_only) {
  Call c{"CMD_Init", {sense_lines, drive_lines, reverse_only}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetSystemState(int32_t state, int32_t auto_flag, uint16_t time_ms) {
  Call c{"CMD_SetSystemState", {state, auto_flag, time_ms}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetMode(int32_t mode) {
  Call c{"CMD_SetMode", {mode}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_ExecCalibration(uint8_t cal_factor, uint16_t frame_count, uint8_t mode) {
  Call c{"CMD_ExecCalibration", {cal_factor, frame_count, mode}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetDSInversionMode(uint8_t mode) {
  Call c{"CMD_SetDSInversionMode", {mode}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetScanConfig(uint8_t sync, uint32_t active, uint32_t idle) {
  Call c{"CMD_SetScanConfig", {sync, active, idle}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetReportConfig(uint8_t max_touch) {
  Call c{"CMD_SetReportConfig", {max_touch}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetPenModeConfig(uint16_t time) {
  Call c{"CMD_SetPenModeConfig", {time}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetTouchDetectParam(int32_t x_gate_a, int32_t x_gate_b, int32_t y_gate_a,
                                        int32_t y_gate_b, int32_t x_sqrt, int32_t y_sqrt,
                                        int32_t max_num) {
  Call c{"CMD_SetTouchDetectParam", {x_gate_a, x_gate_b, y_gate_a, y_gate_b, x_sqrt, y_sqrt, max_num}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetTouchIDParam(uint8_t appc_x, uint8_t appc_y, uint8_t smoothing,
                                    uint16_t cord_s, uint16_t cord_d) {
  Call c{"CMD_SetTouchIDParam", {appc_x, appc_y, smoothing, cord_s, cord_d}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetParamExtId(double coord_s, double coord_d, double max_dis,
                                  double jitter_th, uint8_t appcx, uint8_t appcy,
                                  uint8_t smoothing, uint8_t xth, uint8_t yth, double xa,
                                  double ya, double pxoff, double pyoff, uint16_t thmax,
                                  uint16_t kp, double a, double b) {
  Call c{"CMD_SetParamExtId", {appcx, appcy, smoothing, xth, yth, thmax, kp}, {coord_s, coord_d, max_dis, jitter_th, xa, ya, pxoff, pyoff, a, b}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetTouchIdMaxNum(uint8_t max_num) {
  Call c{"CMD_SetTouchIdMaxNum", {max_num}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetReportPeriod(int32_t a, int32_t b_us, int32_t c_us) {
  Call c{"CMD_SetReportPeriod", {a, b_us, c_us}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_WriteReg(uint8_t bank, uint8_t reg, uint8_t data) {
  Call c{"CMD_WriteReg", {bank, reg, data}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_ReadReg(uint8_t bank, uint8_t reg, uint8_t *data) {
  Call c{"CMD_ReadReg", {bank, reg}, {}, {}};
  c.out_byte = data;
  return Send(std::move(c));
}

int32_t CMD_Reset(int32_t level) {
  Call c{"CMD_Reset", {level}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_OSCStart(int32_t level) {
  Call c{"CMD_OSCStart", {level}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetBoundaryCheck(int32_t on) {
  Call c{"CMD_SetBoundaryCheck", {on}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_SetMapDataMode(uint8_t on, uint8_t external_sync) {
  Call c{"CMD_SetMapDataMode", {on, external_sync}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_ScanControl(uint8_t on) {
  Call c{"CMD_ScanControl", {on}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetDcDump(uint8_t type, uint32_t count) {
  Call c{"CMD_GetDcDump", {type, count}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_LPCSetConfig(uint8_t config) {
  Call c{"CMD_LPCSetConfig", {config}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_LPCSetScreen(uint8_t screen) {
  Call c{"CMD_LPCSetScreen", {screen}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetSystemState(void) {
  Call c{"CMD_GetSystemState", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetMode(void) {
  Call c{"CMD_GetMode", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetDSInversionMode(void) {
  Call c{"CMD_GetDSInversionMode", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetScanConfig(void) {
  Call c{"CMD_GetScanConfig", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetReportConfig(void) {
  Call c{"CMD_GetReportConfig", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetPenModeConfig(void) {
  Call c{"CMD_GetPenModeConfig", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetTouchDetectParam(void) {
  Call c{"CMD_GetTouchDetectParam", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetTouchIDParam(void) {
  Call c{"CMD_GetTouchIDParam", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetParamExtId(void) {
  Call c{"CMD_GetParamExtId", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetTouchIdMaxNum(void) {
  Call c{"CMD_GetTouchIdMaxNum", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetReportPeriod(void) {
  Call c{"CMD_GetReportPeriod", {}, {}, {}};
  return Send(std::move(c));
}

int32_t CMD_GetVersion(void) {
  Call c{"CMD_GetVersion", {}, {}, {}};
  return Send(std::move(c));
}

}  // extern "C"
