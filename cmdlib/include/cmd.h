/*
 * Controller command library: the C interface the bench tool uses to reach the
 * Velka controller board.
 *
 * Every CMD_ function returns a signed 32-bit result code: 0 = the request was
 * sent, negative = failure.  The controller answers later through the handler
 * registered with CMD_SetCallbackAsyncMes; each answer is one CMD_ASYNC_MES
 * record, valid only for the duration of the handler call.
 *
 * The record is read by byte offset, little-endian, unaligned:
 *   0  int32   status   0 = valid report
 *   4  int32   count    touch record count (SPI(LPC) mode, more than 5 touches)
 *   8  uint8   kind     CMD_KIND_*
 *   12 uint32  length   total length of this record in bytes, header included;
 *                       readers check every offset they read against it
 *   21 ...     payload  layout by kind
 * A record is never shorter than CMD_MES_HEADER_SIZE bytes nor longer than
 * CMD_MES_MAX_SIZE bytes.
 */
#ifndef VELKA_CMD_H
#define VELKA_CMD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CMD_API __attribute__((visibility("default")))
#else
#define CMD_API
#endif

/* Result codes (negated index into the result-name table of the log). */
#define CMD_SUCCESS 0
#define CMD_FAILURE (-1)
#define CMD_ALREADY_OPENED (-2)
#define CMD_INVALID_PARAM (-3)
#define CMD_IOD_OPEN_ERR (-10)
#define CMD_IOD_SETCB_ERR (-11)
#define CMD_COM_NOT_YET_READY (-31)

/* Report kinds (byte 8 of the record). */
#define CMD_KIND_REPLY 1
#define CMD_KIND_POWER_UP 2
#define CMD_KIND_WAKE_UP 4
#define CMD_KIND_TOUCH 8
#define CMD_KIND_MAP_DATA 32
#define CMD_KIND_REGISTER 254
#define CMD_KIND_MAP_DATA_LAST 255

/* Record layout. */
#define CMD_MES_OFF_STATUS 0
#define CMD_MES_OFF_COUNT 4
#define CMD_MES_OFF_KIND 8
#define CMD_MES_OFF_LENGTH 12
#define CMD_MES_OFF_PAYLOAD 21
#define CMD_MES_HEADER_SIZE 21
/* Large enough for a 200 x 200 map of 16-bit values in one report. */
#define CMD_MES_MAX_SIZE (CMD_MES_HEADER_SIZE + 2 * 200 * 200 + 64)

/* Command codes the controller echoes in byte 22 of a command reply. */
enum {
  CMD_OP_INIT = 1,
  CMD_OP_SET_SYSTEM_STATE = 2,
  CMD_OP_GET_SYSTEM_STATE = 3,
  CMD_OP_SET_MODE = 4,
  CMD_OP_GET_MODE = 5,
  CMD_OP_EXEC_CALIBRATION = 6,
  CMD_OP_SET_DS_INVERSION_MODE = 7,
  CMD_OP_GET_DS_INVERSION_MODE = 8,
  CMD_OP_GET_TOUCH_ID_MAX_NUM = 9,
  CMD_OP_SET_PARAM_EXT_ID = 11,
  CMD_OP_GET_PARAM_EXT_ID = 12,
  CMD_OP_ENTER_FLASH_UPDATE = 14,
  CMD_OP_ERASE_SECTOR = 15,
  CMD_OP_SEND_FLASH_DATA = 16,
  CMD_OP_SET_SCAN_CONFIG = 17,
  CMD_OP_GET_SCAN_CONFIG = 18,
  CMD_OP_SET_REPORT_CONFIG = 21,
  CMD_OP_GET_REPORT_CONFIG = 22,
  CMD_OP_SET_PEN_MODE_CONFIG = 35,
  CMD_OP_GET_PEN_MODE_CONFIG = 36,
  CMD_OP_SET_TOUCH_DETECT_PARAM = 67,
  CMD_OP_GET_TOUCH_DETECT_PARAM = 68,
  CMD_OP_SET_TOUCH_ID_PARAM = 69,
  CMD_OP_GET_TOUCH_ID_PARAM = 70,
  CMD_OP_SCAN_CONTROL = 71,
  CMD_OP_GET_DC_DUMP = 72,
  /* Codes the controller uses for commands without a console entry. */
  CMD_OP_SET_TOUCH_ID_MAX_NUM = 73,
  CMD_OP_SET_REPORT_PERIOD = 74,
  CMD_OP_GET_REPORT_PERIOD = 75,
  CMD_OP_WRITE_REG = 76,
  CMD_OP_RESET_LINE = 77,
  CMD_OP_OSC_START = 78,
  CMD_OP_SET_BOUNDARY_CHECK = 79,
  CMD_OP_SET_MAP_DATA_MODE = 80,
  CMD_OP_LPC_SET_CONFIG = 81,
  CMD_OP_LPC_SET_SCREEN = 82,
  CMD_OP_SOFT_RESET = 83,
  CMD_OP_ENTER_LPC_IAP = 84,
  CMD_OP_GET_VERSION = 224,
  /* Flash commands of the ARM update. */
  CMD_OP_ENTER_FLASH_UPDATE_ARM = 225,
  CMD_OP_ERASE_SECTOR_ARM = 226,
  CMD_OP_SEND_FLASH_DATA_ARM = 227,
  CMD_OP_WRITE_VERIFY_DATA_ARM = 228,
  CMD_OP_UPDATE_FINISH_ARM = 229
};

/* The 32-bit value that guards the flash and reset commands. */
#define CMD_FLASH_KEY_CODE 0x5A3CC3A5u

/* Serial interface modes. */
#define CMD_SERIAL_SPI_ELITE 0
#define CMD_SERIAL_I2C_ELITE 1
#define CMD_SERIAL_SPI_LPC 2
#define CMD_SERIAL_I2C_LPC 3

typedef struct CMD_ASYNC_MES {
  uint8_t bytes[CMD_MES_HEADER_SIZE]; /* the record continues for `length` bytes */
} CMD_ASYNC_MES;

typedef void (*CMD_AsyncMesCallback)(CMD_ASYNC_MES *mes, void *user);

/* Connection. */
CMD_API int32_t CMD_SetSerialMode(int32_t mode);
CMD_API int32_t CMD_SetCallbackAsyncMes(CMD_AsyncMesCallback handler, void *user);
CMD_API int32_t CMD_DriverStart(void);
CMD_API int32_t CMD_DriverStop(void);
CMD_API int32_t CMD_DriverClose(void);
CMD_API int32_t CMD_SetSPIConfig(uint8_t clock_index);
CMD_API int32_t CMD_SetI2CConfig(uint8_t clock_index, uint8_t slave_address);
CMD_API int32_t CMD_GetAPIInfo(char *text /* 255 bytes */);

/* Firmware. */
CMD_API int32_t CMD_EnterFlashUpdateARM(uint32_t key_code);
CMD_API int32_t CMD_EraseSectorARM(uint8_t sector);
CMD_API int32_t CMD_SendFlashDataARM(const uint8_t *data32, uint32_t offset, uint8_t checksum);
CMD_API int32_t CMD_WriteVerifyDataARM(uint32_t offset, uint8_t checksum, uint16_t length);
CMD_API int32_t CMD_UpdateFinishARM(void);
CMD_API int32_t CMD_EnterFlashUpdateLPCModeIAP(void);
CMD_API int32_t CMD_SoftReset(uint32_t reset_code);
/* Older forms. */
CMD_API int32_t CMD_EnterFlashUpdate(uint32_t key_code);
CMD_API int32_t CMD_EraseSector(uint8_t sector);
CMD_API int32_t CMD_SendFlashData(const uint8_t *image, uint16_t offset, uint8_t checksum);
CMD_API int32_t CMD_WriteVerifyData(uint16_t offset, uint8_t checksum);

/* Console and script. */
CMD_API int32_t CMD_Init(uint16_t sense_lines, uint16_t drive_lines, int32_t reverse_only);
CMD_API int32_t CMD_SetSystemState(int32_t state, int32_t auto_flag, uint16_t time_ms);
CMD_API int32_t CMD_SetMode(int32_t mode);
CMD_API int32_t CMD_ExecCalibration(uint8_t cal_factor, uint16_t frame_count, uint8_t mode);
CMD_API int32_t CMD_SetDSInversionMode(uint8_t mode);
CMD_API int32_t CMD_SetScanConfig(uint8_t sync, uint32_t active, uint32_t idle);
CMD_API int32_t CMD_SetReportConfig(uint8_t max_touch);
CMD_API int32_t CMD_SetPenModeConfig(uint16_t time);
CMD_API int32_t CMD_SetTouchDetectParam(int32_t x_gate_a, int32_t x_gate_b, int32_t y_gate_a,
                                        int32_t y_gate_b, int32_t x_sqrt, int32_t y_sqrt,
                                        int32_t max_num);
CMD_API int32_t CMD_SetTouchIDParam(uint8_t appc_x, uint8_t appc_y, uint8_t smoothing,
                                    uint16_t cord_s, uint16_t cord_d);
CMD_API int32_t CMD_SetParamExtId(double coord_s, double coord_d, double max_dis,
                                  double jitter_th, uint8_t appcx, uint8_t appcy,
                                  uint8_t smoothing, uint8_t xth, uint8_t yth, double xa,
                                  double ya, double pxoff, double pyoff, uint16_t thmax,
                                  uint16_t kp, double a, double b);
CMD_API int32_t CMD_SetTouchIdMaxNum(uint8_t max_num);
CMD_API int32_t CMD_SetReportPeriod(int32_t a, int32_t b_us, int32_t c_us);
CMD_API int32_t CMD_WriteReg(uint8_t bank, uint8_t reg, uint8_t data);
CMD_API int32_t CMD_ReadReg(uint8_t bank, uint8_t reg, uint8_t *data);
CMD_API int32_t CMD_Reset(int32_t level);
CMD_API int32_t CMD_OSCStart(int32_t level);
CMD_API int32_t CMD_SetBoundaryCheck(int32_t on);
CMD_API int32_t CMD_SetMapDataMode(uint8_t on, uint8_t external_sync);
CMD_API int32_t CMD_ScanControl(uint8_t on);
CMD_API int32_t CMD_GetDcDump(uint8_t type, uint32_t count);
CMD_API int32_t CMD_LPCSetConfig(uint8_t config);
CMD_API int32_t CMD_LPCSetScreen(uint8_t screen);

/* Argument-less getters; the value arrives as a command reply. */
CMD_API int32_t CMD_GetSystemState(void);
CMD_API int32_t CMD_GetMode(void);
CMD_API int32_t CMD_GetDSInversionMode(void);
CMD_API int32_t CMD_GetScanConfig(void);
CMD_API int32_t CMD_GetReportConfig(void);
CMD_API int32_t CMD_GetPenModeConfig(void);
CMD_API int32_t CMD_GetTouchDetectParam(void);
CMD_API int32_t CMD_GetTouchIDParam(void);
CMD_API int32_t CMD_GetParamExtId(void);
CMD_API int32_t CMD_GetTouchIdMaxNum(void);
CMD_API int32_t CMD_GetReportPeriod(void);
CMD_API int32_t CMD_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VELKA_CMD_H */
