// Fuzz target: the touch demo panel's handling of one LUMO message. The
// input's first bytes choose the message type and touch status and what the
// panel's edits say (Sense line, Drive line as typed text, "Dump Text", the
// mode); the rest fills the message's raw frame and map, so sample counts and
// map values are the fuzzer's.
//
//   byte 0 type, byte 1 status, byte 2 flags (bit 0 "Dump Text", bits 1-2 the
//   mode), bytes 3-6 the Sense line text, bytes 7-10 the Drive line text,
//   then up to 131,080 bytes of frame and map.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_target.h"
#include "recording_graph.h"
#include "touch_demo.h"
#include "touch_demo_fakes.h"
#include "touch_demo_ids.h"

namespace {

std::string Text(const std::uint8_t* p) {
  std::string s(reinterpret_cast<const char*>(p), 4);
  return s.substr(0, s.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 11;
  if (size < kHead) return 0;
  td_test::FakeControls controls;
  td_test::FakeLog log;
  td_test::FakeLumo lumo;
  RecordingGraph graph;
  nubrio::touchdemo::CTouchDemo demo(controls, lumo, graph);
  demo.set_log(&log);
  demo.Init();
  controls.SetCheck(nubrio::td::kDumpText, (data[2] & 1) != 0);
  controls.SetCurSel(nubrio::td::kMode, (data[2] >> 1) & 3);
  controls.SetText(nubrio::td::kSenseLine, Text(data + 3));
  controls.SetText(nubrio::td::kDriveLine, Text(data + 7));

  auto frame = std::make_unique<lumo::RawFrame>();
  auto mes = std::make_unique<LUMO_ASYNC_MES>();
  const std::size_t body = std::min(size - kHead, sizeof(lumo::RawFrame));
  std::memcpy(frame.get(), data + kHead, body);
  std::memcpy(mes->map, data + kHead, std::min(body, sizeof mes->map));
  mes->type = data[0] % 8;
  mes->status = data[1];
  mes->rawFrame = frame.get();
  // A plot comes with every 51st map: give a map message its 51 turns.
  const int turns = mes->type == LUMO_MES_MAP ? 51 : 1;
  for (int i = 0; i < turns; ++i) nubrio::touchdemo::CTouchDemo::Callback(mes.get(), &demo);
  return 0;
}
