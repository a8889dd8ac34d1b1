// lumo-demo: runs LUMO on the acquisition device (the simulated one unless
// VELKA_LUMO_DEVICE says otherwise) with the 20-inch panel, calibrates,
// starts and prints every host message as a line.
//
//   lumo-demo [--seconds N] [--save FILE.bmp] [--record FILE.pcap]
//
// It runs N seconds (default 10; 0 = until the window is closed) or until
// the demo window is closed, which ends LUMO's host messages. A second
// without messages while the window is open is said as such. At the end it
// prints how many messages came and how many LUMO dropped because this
// program's callback fell behind. Without a display SDL's dummy driver is
// used; --save writes the window surface as a BMP at the end.
// --record writes the device traffic as a capture (VELKA_LUMO_RECORD).
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lumo.h"
#include "lumo_host/preset.h"

namespace {

using Steady = std::chrono::steady_clock;

std::atomic<long> g_messages{0};
std::atomic<long> g_last_ms{0};

long NowMs() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count());
}

const char* TypeName(int type) {
  switch (type) {
    case LUMO_MES_PEAK: return "PEAK";
    case LUMO_MES_RAW_FRAME: return "RAW_FRAME";
    case LUMO_MES_MAP: return "MAP";
    case LUMO_MES_TOUCH: return "TOUCH";
    case LUMO_MES_CALIBRATED: return "CALIBRATED";
    default: return "?";
  }
}

const char* StatusName(int status) {
  switch (status) {
    case LUMO_STATUS_UP: return "UP";
    case LUMO_STATUS_DOWN: return "DOWN";
    case LUMO_STATUS_HOLD: return "HOLD";
    default: return "?";
  }
}

// Runs on LUMO's display thread.
void OnMessage(LUMO_ASYNC_MES* m, void*) {
  g_messages.fetch_add(1);
  g_last_ms.store(NowMs());
  std::printf("%d %s x=%d y=%d value=%d id=%d status=%s\n", m->type, TypeName(m->type), m->x, m->y, m->value,
              m->id, m->type == LUMO_MES_TOUCH ? StatusName(m->status) : "-");
  std::fflush(stdout);
}

int Check(const char* call, int rc) {
  std::fprintf(stderr, "%s -> %d\n", call, rc);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string save;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
      save = argv[++i];
    } else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
      setenv("VELKA_LUMO_RECORD", argv[++i], 1);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--save FILE.bmp] [--record FILE.pcap]\n", argv[0]);
      return 2;
    }
  }
  char info[260] = {};
  LUMO_GetAPIInfo(info);
  std::fprintf(stderr, "%s\n", info);
  Check("LUMO_SetAllParams", LUMO_SetAllParams(lumo_host::Preset20Inch()));
  if (Check("LUMO_Open", LUMO_Open()) != LUMO_SUCCESS) {
    std::fprintf(stderr, "LUMO could not open (VELKA_LUMO_DIAGNOSTICS=1 shows why)\n");
    return 1;
  }
  const std::string size = "LUMO_SetWidthHeight(" + std::to_string(lumo_host::kPresetWidth) + ", " +
                           std::to_string(lumo_host::kPresetHeight) + ")";
  Check(size.c_str(), LUMO_SetWidthHeight(lumo_host::kPresetWidth, lumo_host::kPresetHeight));
  Check("LUMO_SetSwapXY(1)", LUMO_SetSwapXY(1));
  Check("LUMO_SetReverseX(1)", LUMO_SetReverseX(1));
  Check("LUMO_SetReverseY(1)", LUMO_SetReverseY(1));
  Check("LUMO_SetCallbackAsyncMes", LUMO_SetCallbackAsyncMes(OnMessage, &g_messages));
  Check("LUMO_SetCalibrate(1)", LUMO_SetCalibrate(1));
  Check("LUMO_Start", LUMO_Start());

  const long start = NowMs();
  bool silence_said = false;
  while (seconds <= 0 || NowMs() - start < static_cast<long>(seconds * 1000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (LUMO_WindowClosed()) {
      std::fprintf(stderr, "no more messages: the window was closed\n");
      break;
    }
    // Messages that stop with the window open are said, not taken for its closing.
    const bool silent = g_messages.load() > 0 && NowMs() - g_last_ms.load() > 1000;
    if (silent && !silence_said) std::fprintf(stderr, "no messages for a second; the window is still open\n");
    silence_said = silent;
  }
  Check("LUMO_Stop", LUMO_Stop());
  if (!save.empty()) {
    // Acquisition and the clear timer have stopped; the last circles stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SDL_Surface* s = SDL_GetVideoSurface();
    if (s == nullptr || SDL_SaveBMP(s, save.c_str()) != 0) {
      std::fprintf(stderr, "cannot save the window to %s\n", save.c_str());
    } else {
      std::fprintf(stderr, "window saved to %s\n", save.c_str());
    }
  }
  Check("LUMO_Close", LUMO_Close());
  std::fprintf(stderr, "%ld messages, %u dropped because the callback fell behind\n", g_messages.load(),
               LUMO_GetDroppedMessages());
  return 0;
}
