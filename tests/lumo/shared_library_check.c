/* A C host of liblumo.so: the exported functions by their plain names, the
   library opened on its default (simulated) device, open twice, closed and
   opened again, and a run whose callback was registered without user data,
   as C hosts often do: it still hears the calibration and the touches.
   Exit code 0 when every answer is as expected. */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "lumo.h"

/* The simulated device's panel block, from the simulator itself. */
LUMO_PARAMS SimulatedPanelParams(void);

static int failures = 0;

static void Expect(const char* call, int got, int want) {
  if (got != want) {
    fprintf(stderr, "%s -> %d, expected %d\n", call, got, want);
    ++failures;
  }
}

static atomic_int calibrated;
static atomic_int touches;
static atomic_int user_data_seen;

/* Runs on the library's display thread. */
static void OnMessage(LUMO_ASYNC_MES* mes, void* user) {
  if (user != NULL) atomic_fetch_add(&user_data_seen, 1);
  if (mes->type == LUMO_MES_CALIBRATED) atomic_fetch_add(&calibrated, 1);
  if (mes->type == LUMO_MES_TOUCH && atomic_load(&calibrated) > 0) atomic_fetch_add(&touches, 1);
}

/* Polls until *counter reaches want; the 20 s bound is for a broken build,
   the device streams as fast as it is read. */
static int WaitFor(atomic_int* counter, int want) {
  const struct timespec tick = {0, 1000000};
  for (int i = 0; i < 20000; ++i) {
    if (atomic_load(counter) >= want) return 1;
    nanosleep(&tick, NULL);
  }
  return 0;
}

int main(void) {
  char info[260];
  memset(info, 0, sizeof info);
  Expect("LUMO_GetAPIInfo", LUMO_GetAPIInfo(info), 0);
  Expect("API info starts with Revision:139", strncmp(info, "Revision:139 [", 14), 0);
  Expect("LUMO_SetCodeType(3)", LUMO_SetCodeType(3), LUMO_INVALID_PARAM);
  Expect("LUMO_SetWidthHeight(800, 600) before open", LUMO_SetWidthHeight(800, 600), LUMO_FAILURE);
  Expect("LUMO_Open", LUMO_Open(), LUMO_SUCCESS);
  Expect("LUMO_Open again", LUMO_Open(), LUMO_ALREADY_OPENED);
  Expect("LUMO_SetWidthHeight(800, 600)", LUMO_SetWidthHeight(800, 600), LUMO_SUCCESS);
  Expect("LUMO_Start", LUMO_Start(), LUMO_SUCCESS);
  Expect("LUMO_Close", LUMO_Close(), LUMO_SUCCESS);

  /* Calibrate on the bare panel (the simulated touches come later), then
     touches: all through a callback registered with null user data. */
  LUMO_PARAMS params = SimulatedPanelParams();
  params.calNum = 8;
  Expect("LUMO_SetAllParams", LUMO_SetAllParams(params), LUMO_SUCCESS);
  Expect("LUMO_Open after close", LUMO_Open(), LUMO_SUCCESS);
  Expect("LUMO_SetWidthHeight(800, 600)", LUMO_SetWidthHeight(800, 600), LUMO_SUCCESS);
  Expect("LUMO_SetCallbackAsyncMes(cb, NULL)", LUMO_SetCallbackAsyncMes(OnMessage, NULL), LUMO_SUCCESS);
  Expect("LUMO_SetCalibrate(1)", LUMO_SetCalibrate(1), LUMO_SUCCESS);
  Expect("LUMO_Start", LUMO_Start(), LUMO_SUCCESS);
  Expect("calibrated, heard with null user data", WaitFor(&calibrated, 1), 1);
  Expect("touches, heard with null user data", WaitFor(&touches, 3), 1);
  Expect("user data passed to the callback was null", atomic_load(&user_data_seen), 0);
  Expect("LUMO_Close", LUMO_Close(), LUMO_SUCCESS);
  return failures == 0 ? 0 : 1;
}
