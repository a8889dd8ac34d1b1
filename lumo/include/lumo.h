/* LUMO: touch evaluation library, exported interface.
 *
 * Problem: hosts written in C and in C++ pass the parameter block by value and
 * read the message record field by field, so both sides must agree on every
 * byte of these records.
 * Solution: one plain C header holds the result codes, the packed 64-byte
 * parameter block (checked when this header is compiled), the host message
 * record with its message types and touch statuses, the callback type and the
 * exported functions. It compiles as C11 and as C++.
 */
#ifndef LUMO_H
#define LUMO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define LUMO_API __attribute__((visibility("default")))
#else
#define LUMO_API
#endif

/* Result codes of the exports (hosts print them as "SUCCESS", "FAILURE",
 * "ALREADY_OPENED", "INVALID_PARAM"). */
#define LUMO_SUCCESS 0
#define LUMO_FAILURE (-1)
#define LUMO_ALREADY_OPENED (-2)
#define LUMO_INVALID_PARAM (-3)

/* How the controller samples the panel. Packed field by field, little-endian,
 * 64 bytes: hosts and the library share this layout byte for byte. */
#pragma pack(push, 1)
typedef struct LUMO_PARAMS {
  int32_t codeType;         /* 0 "CODETYPE0", 1 "CODETYPE1", 2 "DEBUG DUMP" */
  int32_t mode;             /* 2 "Integral", 3 "Derivation", 4 "No Reset" */
  int32_t dumpMap;          /* non-zero: finished delta maps go to the host */
  uint16_t codeLength;      /* drive steps per code-type-0 frame, at most 128 */
  uint16_t driveLines;      /* at most 128 */
  uint16_t senseLines;      /* two map columns each; 2 x senseLines <= 128 */
  uint16_t dummyAfterV;     /* dummies at the start of a code-type-0 frame */
  uint16_t dummyAfterReset; /* dummies after each reset phase */
  uint16_t dummyAfterData;  /* dummies after each data phase */
  uint16_t dummyBeforeV;    /* carried, not used by the library */
  uint16_t sampleNum;       /* the host's computed sample count, not used */
  uint16_t codeSet;         /* frames per measurement, at least 1 */
  uint16_t calNum;          /* frames per calibration, at least 1 */
  uint16_t peakDistance2;   /* squared cell distance for mode-2 peak serials */
  uint16_t divN;            /* decoding uses codeLength x divN <= 128 steps */
  int32_t calibrate;        /* 1: the next accumulation is a calibration */
  int32_t threshold;        /* peak threshold (mode 2), edge test switch (mode 3) */
  int32_t reserved[5];
} LUMO_PARAMS;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(LUMO_PARAMS) == 64, "LUMO_PARAMS must be 64 bytes");
#else
_Static_assert(sizeof(LUMO_PARAMS) == 64, "LUMO_PARAMS must be 64 bytes");
#endif

/* Message types (field `type` of LUMO_ASYNC_MES). */
enum {
  LUMO_MES_MOUSE_DOWN = 0, /* reserved, never sent */
  LUMO_MES_MOUSE_UP = 1,   /* reserved, never sent */
  LUMO_MES_PEAK = 2,       /* x, y in panel pixels; value */
  LUMO_MES_RAW_FRAME = 3,  /* rawFrame points to a 131,080-byte frame copy */
  LUMO_MES_MAP = 4,        /* map holds the delta map */
  LUMO_MES_TOUCH = 5,      /* x, y in sensor units x 1000; value; id; status */
  LUMO_MES_CALIBRATED = 6  /* a new baseline is in use */
};

/* Touch statuses of LUMO_MES_TOUCH. */
enum {
  LUMO_STATUS_UP = 0,
  LUMO_STATUS_DOWN = 1,
  LUMO_STATUS_HOLD = 2
};

#define LUMO_MAP_CELLS 16384 /* 128 x 128, row stride 128 */

/* The record the host callback receives. It belongs to the library and is
 * valid only during the call; fields a message type does not name keep the
 * values of the previous message. */
typedef struct LUMO_ASYNC_MES {
  int32_t x;
  int32_t y;
  int32_t value;
  int32_t id;
  int32_t type;
  int32_t status;
  void* rawFrame;
  int32_t map[LUMO_MAP_CELLS];
} LUMO_ASYNC_MES;

/* Called on the library's display thread. Messages are delivered whenever a
 * callback is set, with whatever user data came with it (null included). */
typedef void (*LUMO_AsyncMesCallback)(LUMO_ASYNC_MES* mes, void* userData);

/* Exports of liblumo. */
LUMO_API int32_t LUMO_Open(void);
LUMO_API int32_t LUMO_Close(void);
LUMO_API int32_t LUMO_Start(void);
LUMO_API int32_t LUMO_Stop(void);
LUMO_API int32_t LUMO_SetAllParams(LUMO_PARAMS params);
LUMO_API int32_t LUMO_SetCalibrate(int32_t on);
LUMO_API int32_t LUMO_SetCallbackAsyncMes(LUMO_AsyncMesCallback fn, void* userData);
LUMO_API int32_t LUMO_SetCodeType(int32_t type);
LUMO_API int32_t LUMO_SetReverseX(int32_t on);
LUMO_API int32_t LUMO_SetReverseY(int32_t on);
LUMO_API int32_t LUMO_SetSwapXY(int32_t on);
LUMO_API int32_t LUMO_SetWidthHeight(uint32_t width, uint32_t height);
LUMO_API int32_t LUMO_GetAPIInfo(char* out);
/* The last code-type-1 map: its scan phase (0 or 1), and its row and column
 * counts. Each sense line gives two map columns, and phase 1 maps are
 * transposed, so these count map rows and columns, not panel lines: in phase
 * 0 rows = driveLines and columns = 2 x senseLines (38 for 19 sense lines),
 * in phase 1 rows = 2 x senseLines and columns = driveLines. */
LUMO_API uint16_t getDSrev_ab(void);
LUMO_API uint16_t getDriveLineNum(void);
LUMO_API uint16_t getSenseLineNum(void);
/* Host messages dropped since the library was loaded because the host callback fell
   behind (the queue to the display thread was full). */
LUMO_API uint32_t LUMO_GetDroppedMessages(void);
/* 1 once the user has closed the demo window (host messages then stop),
   0 while it is open; until the next LUMO_Open. */
LUMO_API int32_t LUMO_WindowClosed(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMO_H */
