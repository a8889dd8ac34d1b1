// lumo-input: LUMO's touches as a multitouch input device of the machine.
//
// Opens LUMO on the acquisition device (the simulated one unless
// VELKA_LUMO_DEVICE says otherwise) with the 20-inch panel, calibrates on the
// bare panel, starts, and turns every touch message into multitouch events
// of a uinput device that every program and the input stack's tools see.
// Runs until interrupted, for --seconds, or for --frames.
//
// Exit codes: 0 done; 1 LUMO could not open or start; 2 the input device
// could not be made or written; 64 a bad command line.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "lumo.h"
#include "lumo_host/preset.h"
#include "lumo_input/touch_translator.h"
#include "lumo_input/uinput_device.h"

namespace {

// Command-line options become device axes and an identity, then a chain from LUMO to the input
// device. LUMO's display thread calls OnMessage, which passes touches to a TouchTranslator; its
// finished frames go through CountingSink to either the uinput device or the printer. The main
// loop shares that translator under Host's mutex, closing frames after a pause and watching for a
// signal, the time limit or the frame limit. LUMO has to be closed before the last contacts are
// released, because that step takes no lock.
constexpr const char kVersion[] = "lumo-input 1.0";
constexpr int kExitLumo = 1;
constexpr int kExitDevice = 2;
constexpr int kExitUsage = 64;

// Set by the signal handler and polled by the main loop, so an interrupt still goes through the
// full shutdown.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

// A steady clock, so a change of the system time cannot disturb the translator's timeouts or the
// --seconds limit.
std::uint64_t NowUs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Counts the frames that reach the real sink, so a run can stop after N.
class CountingSink final : public lumo_input::EventSink {
 public:
  explicit CountingSink(lumo_input::EventSink& inner) : inner_(inner) {}
  void Frame(std::span<const lumo_input::InputEvent> events) override {
    inner_.Frame(events);
    // Counted whether or not the inner sink's write succeeded, since Frame returns nothing. Atomic
    // because frames can be closed on LUMO's thread while the main loop reads the count without
    // the mutex.
    frames_.fetch_add(1);
  }
  long frames() const { return frames_.load(); }

 private:
  lumo_input::EventSink& inner_;
  std::atomic<long> frames_{0};
};

struct Host {
  std::mutex mutex;  // guards translator (LUMO's display thread and the main loop's Idle)
  // Not owned. It must be set before the callback is registered, as OnMessage uses it without a
  // null check.
  lumo_input::TouchTranslator* translator = nullptr;
};

// Runs on LUMO's display thread.
void OnMessage(LUMO_ASYNC_MES* m, void* user) {
  if (m->type != LUMO_MES_TOUCH) return;
  auto* host = static_cast<Host*>(user);
  std::lock_guard lock(host->mutex);
  // The time is read with the lock held, as it is for Idle, so the translator gets times in order
  // from both threads.
  host->translator->Touch({m->x, m->y, m->value, m->id, m->status}, NowUs());
}

// A 16-bit id in hexadecimal ("04b4", "0x04B4").
bool ParseHex16(const std::string& text, std::uint16_t* out) {
  // strtoul would read an empty string as 0 and stop at its terminator, which the test below would
  // accept.
  if (text.empty()) return false;
  // strtoul sets errno on overflow but never clears it, so an old error would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  // "04b4" gives 0x04B4; "12g4" stops at the g and "10000" is 65536, so both are refused. `out` is
  // left alone on failure.
  if (errno != 0 || *end != '\0' || v > 0xFFFF || text[0] == '-' || text[0] == '+') return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

// Prints failures only and hands the code back; main acts on it just for LUMO_Open and LUMO_Start.
int Check(const char* call, int rc) {
  if (rc != LUMO_SUCCESS) std::fprintf(stderr, "lumo-input: %s -> %d\n", call, rc);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows LUMO's touches to the whole machine as a multitouch input device (uinput).\n"
               "Exit codes: 0 done, 1 LUMO could not open or start, 2 the device could not be made or\n"
               "written, 64 a bad command line."};
  app.set_version_flag("--version", kVersion);
  lumo_input::DeviceIdentity id;
  std::string vendor = "0000", product = "0000", id_version = "0001";
  int width = lumo_host::kPresetWidth, height = lumo_host::kPresetHeight;
  double diagonal = 20;
  int slots = 10;
  lumo_input::Orientation orientation;
  LUMO_PARAMS params = lumo_host::Preset20Inch();
  // Plain ints for the parser; the option ranges, at most 128 and 64, make the later narrowing to
  // 16 bits lossless.
  int drive_lines = params.driveLines, sense_lines = params.senseLines;
  double seconds = 0;
  long frames = 0;
  bool print = false;
  std::string uinput = lumo_input::kUinputPath;
  const std::map<std::string, std::uint16_t> buses = {{"usb", 0x03}, {"bluetooth", 0x05}, {"virtual", 0x06}};

  app.add_option("--name", id.name, "device name")->capture_default_str();
  std::string bus = "virtual";
  app.add_option("--bus", bus, "bus type of the device's ids: usb, bluetooth or virtual")
      ->check(CLI::IsMember({"usb", "bluetooth", "virtual"}))
      ->capture_default_str();
  app.add_option("--vendor", vendor, "vendor id, hexadecimal")->capture_default_str();
  app.add_option("--product", product, "product id, hexadecimal")->capture_default_str();
  app.add_option("--id-version", id_version, "version id, hexadecimal")->capture_default_str();
  app.add_option("--width", width, "window width in pixels: the device's x axis")
      ->check(CLI::Range(2, 65536))
      ->capture_default_str();
  app.add_option("--height", height, "window height in pixels: the device's y axis")
      ->check(CLI::Range(2, 65536))
      ->capture_default_str();
  app.add_option("--diagonal", diagonal, "screen diagonal in inches, for the axes' resolution (0: unknown)")
      ->check(CLI::Range(0.0, 1000.0))
      ->capture_default_str();
  app.add_option("--drive-lines", drive_lines, "drive lines of the panel")->check(CLI::Range(1, 128))->capture_default_str();
  app.add_option("--sense-lines", sense_lines, "sense lines of the panel")->check(CLI::Range(2, 64))->capture_default_str();
  app.add_flag("--swap", orientation.swap, "exchange x and y (also in LUMO's window)");
  app.add_flag("--reverse-x", orientation.reverse_x, "x runs right to left (also in LUMO's window)");
  app.add_flag("--reverse-y", orientation.reverse_y, "y runs bottom to top (also in LUMO's window)");
  // The upper bound is the size of the translator's fixed contact arrays.
  app.add_option("--slots", slots, "contacts the device tracks at once")
      ->check(CLI::Range(1, lumo_input::kMaxSlots))
      ->capture_default_str();
  app.add_option("--seconds", seconds, "run this long (0: until interrupted)")
      ->check(CLI::Range(0.0, 1e9))
      ->capture_default_str();
  app.add_option("--frames", frames, "stop after this many frames of events (0: no limit)")
      ->check(CLI::Range(0L, 1000000000L))
      ->capture_default_str();
  app.add_flag("--print", print, "print the events on standard output instead of making a device");
  app.add_option("--uinput", uinput, "the uinput node")->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as exceptions, with exit code 0. Every other parser
    // code becomes 64, so it cannot be mistaken for 1 or 2.
    const int rc = app.exit(e);
    return rc == 0 ? 0 : kExitUsage;
  }
  if (!ParseHex16(vendor, &id.vendor) || !ParseHex16(product, &id.product) || !ParseHex16(id_version, &id.version)) {
    std::fprintf(stderr, "lumo-input: --vendor, --product and --id-version take 16-bit hexadecimal numbers\n");
    return kExitUsage;
  }
  id.bustype = buses.at(bus);
  params.driveLines = static_cast<std::uint16_t>(drive_lines);
  params.senseLines = static_cast<std::uint16_t>(sense_lines);
  // The code length follows the drive lines, so --drive-lines does not leave the preset's length
  // behind.
  params.codeLength = params.driveLines;
  lumo_input::DeviceAxes axes;
  if (const char* problem = lumo_input::AxesFor(params, width, height, diagonal, orientation, slots, &axes)) {
    std::fprintf(stderr, "lumo-input: %s\n", problem);
    return kExitUsage;
  }

  lumo_input::PrintSink printer(stdout);
  lumo_input::UinputSink device;
  if (!print) {
    // Made before LUMO is opened, so a failure here can return with nothing of LUMO to undo.
    if (const int rc = device.Create(axes, id, uinput.c_str()); rc != 0) {
      std::fprintf(stderr, "lumo-input: %s\n", lumo_input::UinputProblem(rc, uinput.c_str()).c_str());
      return kExitDevice;
    }
    std::fprintf(stderr, "lumo-input: touch device %s \"%s\"\n", device.devnode().c_str(), id.name.c_str());
  }
  // The two sinks are unrelated types; casting one to the base gives the conditional a common
  // type.
  CountingSink sink(print ? static_cast<lumo_input::EventSink&>(printer) : device);
  lumo_input::TouchTranslator translator(axes, sink);
  Host host;
  host.translator = &translator;

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  Check("LUMO_SetAllParams", LUMO_SetAllParams(params));
  if (Check("LUMO_Open", LUMO_Open()) != LUMO_SUCCESS) {
    std::fprintf(stderr, "lumo-input: LUMO could not open (VELKA_LUMO_DIAGNOSTICS=1 shows why)\n");
    return kExitLumo;
  }
  Check("LUMO_SetWidthHeight", LUMO_SetWidthHeight(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
  // The same orientation went into the axes, so LUMO's window and the device agree.
  Check("LUMO_SetSwapXY", LUMO_SetSwapXY(orientation.swap));
  Check("LUMO_SetReverseX", LUMO_SetReverseX(orientation.reverse_x));
  Check("LUMO_SetReverseY", LUMO_SetReverseY(orientation.reverse_y));
  // LUMO keeps the address of `host`, which therefore has to live until LUMO_Close.
  Check("LUMO_SetCallbackAsyncMes", LUMO_SetCallbackAsyncMes(OnMessage, &host));
  Check("LUMO_SetCalibrate", LUMO_SetCalibrate(1));
  int rc = 0;
  // A failed start skips the loop but still runs the shutdown below, since LUMO is already open.
  if (Check("LUMO_Start", LUMO_Start()) != LUMO_SUCCESS) rc = kExitLumo;

  const std::uint64_t start = NowUs();
  while (rc == 0 && !g_stop.load()) {
    if (seconds > 0 && static_cast<double>(NowUs() - start) >= seconds * 1e6) break;
    // Looked at once per pass, so a run may end slightly above N, and releasing contacts at the
    // end can add another frame.
    if (frames > 0 && sink.frames() >= frames) break;
    // Frames end when an ID comes again; a pause in the messages ends the last one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken after the sleep and dropped at the end of each pass; held while sleeping, it would
    // stall LUMO's display thread.
    std::lock_guard lock(host.mutex);
    // With the default gap of 3000 us and a pass about every millisecond, the last frame closes
    // roughly 3 to 4 ms after its final message.
    translator.Idle(NowUs());
  }
  LUMO_Stop();
  LUMO_Close();  // no host messages after this
  // Lifts contacts still down. Any earlier, a late message could put one down again.
  translator.ReleaseAll();
  // Write errors do not end the loop; they are reported here, after the release frame, and replace
  // an earlier exit code. With --print no device was created, so this stays 0.
  if (device.write_error() != 0) {
    std::fprintf(stderr, "lumo-input: writing to the touch device failed: %s\n", std::strerror(device.write_error()));
    rc = kExitDevice;
  }
  return rc;
}
