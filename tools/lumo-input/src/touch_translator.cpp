// LUMO's touch messages as multitouch events; see touch_translator.h.
#include "lumo_input/touch_translator.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

namespace lumo_input {
namespace {

// The tool buttons by number of contacts: 1 to 5 and more.
constexpr std::uint16_t kToolKeys[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                       BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};

int ToolIndex(int contacts) { return contacts <= 0 ? -1 : std::min(contacts, 5) - 1; }

double Unit(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace

const char* AxesFor(const LUMO_PARAMS& params, int width, int height, double diagonal_inch,
                    Orientation orientation, int slots, DeviceAxes* out) {
  if (width < 2 || height < 2 || width > 65536 || height > 65536) return "the window size must be 2 to 65536 pixels each way";
  if (slots < 1 || slots > kMaxSlots) return "the number of slots must be 1 to 32";
  if (!(diagonal_inch >= 0) || diagonal_inch > 1000) return "the diagonal must be 0 to 1000 inches";
  if (params.codeType != 0 && params.codeType != 1) return "only code types 0 and 1 report touches";
  // Code type 1 blanks the first and last map column of the sense lines.
  const int columns = 2 * params.senseLines - (params.codeType == 1 ? 2 : 0);
  if (params.driveLines == 0 || columns <= 0) return "the parameter block has no drive or sense lines";
  DeviceAxes a;
  a.x_max = width - 1;
  a.y_max = height - 1;
  if (diagonal_inch > 0) {
    const double mm = diagonal_inch * 25.4 / std::hypot(width, height);  // millimetres per pixel
    a.x_resolution = a.y_resolution = std::max(1, static_cast<int>(std::lround(1.0 / mm)));
  }
  a.pressure_max = kPressureMax;
  a.slots = slots;
  a.sensor_x = params.driveLines * 1000.0;
  a.sensor_y = columns * 1000.0;
  a.orientation = orientation;
  *out = a;
  return nullptr;
}

TouchTranslator::TouchTranslator(const DeviceAxes& axes, EventSink& sink) : axes_(axes), sink_(sink) {
  axes_.slots = std::clamp(axes_.slots, 1, kMaxSlots);
  // Every slot change is at most six events, plus the buttons, the pointer
  // and SYN_REPORT: reserved once so frames never allocate.
  out_.reserve(static_cast<std::size_t>(axes_.slots) * 6 + 16);
}

std::int32_t TouchTranslator::DeviceX(std::int32_t x, std::int32_t y) const {
  double u = Unit(x / axes_.sensor_x), v = Unit(y / axes_.sensor_y);
  if (axes_.orientation.swap) std::swap(u, v);
  if (axes_.orientation.reverse_x) u = 1 - u;
  return static_cast<std::int32_t>(std::lround(u * axes_.x_max));
}

std::int32_t TouchTranslator::DeviceY(std::int32_t x, std::int32_t y) const {
  double u = Unit(x / axes_.sensor_x), v = Unit(y / axes_.sensor_y);
  if (axes_.orientation.swap) std::swap(u, v);
  if (axes_.orientation.reverse_y) v = 1 - v;
  return static_cast<std::int32_t>(std::lround(v * axes_.y_max));
}

int TouchTranslator::SlotOf(std::int32_t id) const {
  for (int s = 0; s < axes_.slots; ++s) {
    if (wanted_[s].tracking_id == id) return s;
  }
  return -1;
}

int TouchTranslator::FreeSlot() const {
  // A slot its reader also sees free first, so an ended contact shows its
  // -1 before the slot carries another.
  for (int s = 0; s < axes_.slots; ++s) {
    if (wanted_[s].tracking_id < 0 && emitted_[s].tracking_id < 0) return s;
  }
  for (int s = 0; s < axes_.slots; ++s) {
    if (wanted_[s].tracking_id < 0) return s;
  }
  return -1;
}

int TouchTranslator::active_contacts() const {
  int n = 0;
  for (int s = 0; s < axes_.slots; ++s) n += wanted_[s].tracking_id >= 0;
  return n;
}

void TouchTranslator::Touch(const TouchReport& r, std::uint64_t now_us) {
  if (r.id < 0 || r.id > kTrackingIdMax) return;
  if (r.status != LUMO_STATUS_UP && r.status != LUMO_STATUS_DOWN && r.status != LUMO_STATUS_HOLD) return;
  // The same ID again: its frame is over and this message opens the next.
  const auto frame_end = frame_ids_.begin() + static_cast<std::ptrdiff_t>(frame_count_);
  if (std::find(frame_ids_.begin(), frame_end, r.id) != frame_end || frame_count_ == frame_ids_.size()) {
    EndFrame();
  }
  frame_ids_[frame_count_++] = r.id;
  last_message_us_ = now_us;

  int slot = SlotOf(r.id);
  if (r.status == LUMO_STATUS_UP) {
    if (slot >= 0) wanted_[slot].tracking_id = -1;
    return;
  }
  if (slot < 0) {
    // A new contact (DOWN, or HOLD of a touch that was there before we
    // listened); with every slot taken it waits for one to free.
    slot = FreeSlot();
    if (slot < 0) return;
    wanted_[slot].tracking_id = r.id;
    wanted_[slot].order = next_order_++;
  }
  Contact& c = wanted_[slot];
  c.x = DeviceX(r.x, r.y);
  c.y = DeviceY(r.x, r.y);
  c.pressure = std::clamp(r.value, 0, axes_.pressure_max);
  c.seen_us = now_us;
}

void TouchTranslator::Idle(std::uint64_t now_us) {
  bool changed = false;
  for (int s = 0; s < axes_.slots; ++s) {
    Contact& c = wanted_[s];
    // Written as sums: a time from before the last message is no pause.
    if (c.tracking_id >= 0 && now_us >= c.seen_us + stale_us_) {
      c.tracking_id = -1;
      changed = true;
    }
  }
  if (changed || (frame_count_ > 0 && now_us >= last_message_us_ + frame_gap_us_)) EndFrame();
}

void TouchTranslator::ReleaseAll() {
  for (int s = 0; s < axes_.slots; ++s) wanted_[s].tracking_id = -1;
  EndFrame();
}

void TouchTranslator::Put(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  out_.push_back({type, code, value});
}

void TouchTranslator::PutSlot(int slot, std::uint16_t code, std::int32_t value, std::int32_t& emitted) {
  if (value == emitted) return;  // readers keep each slot's values; repeats carry nothing
  if (slot != emitted_slot_) {
    Put(EV_ABS, ABS_MT_SLOT, slot);
    emitted_slot_ = slot;
  }
  Put(EV_ABS, code, value);
  emitted = value;
}

void TouchTranslator::PutKeys(int contacts) {
  if ((contacts > 0) != (emitted_contacts_ > 0)) Put(EV_KEY, BTN_TOUCH, contacts > 0);
  const int was = ToolIndex(emitted_contacts_), now = ToolIndex(contacts);
  if (was != now) {
    if (was >= 0) Put(EV_KEY, kToolKeys[was], 0);
    if (now >= 0) Put(EV_KEY, kToolKeys[now], 1);
  }
  emitted_contacts_ = contacts;
}

// The single-touch axes follow the oldest contact, as the kernel's own
// multitouch drivers report them for programs that read only those.
void TouchTranslator::PutPointer() {
  const Contact* oldest = nullptr;
  for (int s = 0; s < axes_.slots; ++s) {
    const Contact& c = wanted_[s];
    if (c.tracking_id >= 0 && (oldest == nullptr || c.order < oldest->order)) oldest = &c;
  }
  if (oldest == nullptr) return;
  const std::uint16_t codes[] = {ABS_X, ABS_Y, ABS_PRESSURE};
  const std::int32_t values[] = {oldest->x, oldest->y, oldest->pressure};
  for (int i = 0; i < 3; ++i) {
    if (values[i] == emitted_pointer_[i]) continue;
    Put(EV_ABS, codes[i], values[i]);
    emitted_pointer_[i] = values[i];
  }
}

void TouchTranslator::EndFrame() {
  frame_count_ = 0;
  out_.clear();
  for (int s = 0; s < axes_.slots; ++s) {
    const Contact& want = wanted_[s];
    Contact& seen = emitted_[s];
    if (want.tracking_id != seen.tracking_id) PutSlot(s, ABS_MT_TRACKING_ID, want.tracking_id, seen.tracking_id);
    if (want.tracking_id < 0) continue;
    PutSlot(s, ABS_MT_POSITION_X, want.x, seen.x);
    PutSlot(s, ABS_MT_POSITION_Y, want.y, seen.y);
    PutSlot(s, ABS_MT_PRESSURE, want.pressure, seen.pressure);
  }
  PutKeys(active_contacts());
  PutPointer();
  if (out_.empty()) return;  // nothing changed: readers would drop an empty frame
  Put(EV_SYN, SYN_REPORT, 0);
  sink_.Frame(out_);
}

}  // namespace lumo_input
