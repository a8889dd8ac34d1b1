// The DC map output: the map descriptor, the dump request, and every map
// printed into the log or drawn as a surface.
//
// Problem: while the console's DC map mode is on, the controller sends a map
// descriptor (the opcode-71 reply) and then the map as map data reports, on
// the command library's thread, over and over. A map of up to 200 x 200
// values must be printed or drawn in the handler's call without allocating,
// and the report's line counts and spot values are outside input: a
// descriptor larger than the tables or a report shorter than its map must
// not make the output read past either.
// Solution: CDcMapOutput keeps the descriptor and its working tables (about
// 640 KB, allocated once with the object, since the library's thread's stack
// is not ours to size) and reaches its panel only through DcMapOwner. Every
// map is checked against the tables' size and the record's length field
// before a value is read; a map that fails is refused with one log line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmd.h"
#include "graph_sink.h"
#include "platform/clock.h"

namespace nubrio::console {

// What the map output asks of the panel whose console shows it.
class DcMapOwner {
 public:
  virtual ~DcMapOwner() = default;
  // Timestamped and untimed log lines (queued: this runs on the library's thread).
  virtual void LogQueued(const std::string& text, const platform::LocalTime& t) = 0;
  virtual void LogQueuedRaw(const std::string& text) = 0;
  virtual bool traditional_format() = 0;
  virtual bool graph_on() = 0;     // the "Graph" check box: draw instead of print
  virtual bool dc_map_on() = 0;    // the DC map flag: keep the scan cycle running
  virtual bool graph_arrow_enabled() = 0;
  virtual uint16_t graph_arrow_threshold() = 0;
  virtual GraphSink* graph() = 0;  // null: nothing is drawn
  // The controller commands of the cycle; by default the command library's.
  virtual int32_t GetDcDump(uint8_t type, uint32_t count) { return CMD_GetDcDump(type, count); }
  virtual void ScanControl(uint8_t on) { (void)CMD_ScanControl(on); }
};

// The last descriptor the controller sent.
struct MapDescriptor {
  uint8_t sense_lines = 0, drive_lines = 0;
  uint8_t spot_s1 = 0, spot_s2 = 0, spot_d1 = 0, spot_d2 = 0;
  uint8_t data_type = 0;
  // sense lines x drive lines at the last dump request; 0 before the first.
  uint32_t expected_count = 0;
};

class CDcMapOutput {
 public:
  // Lines of either kind and cells the tables hold.
  static constexpr int kMaxLines = 200;
  static constexpr int kMaxCells = 40000;
  // The dump request's map type.
  static constexpr uint8_t kDumpType = 8;

  explicit CDcMapOutput(DcMapOwner& owner);
  ~CDcMapOutput();
  CDcMapOutput(const CDcMapOutput&) = delete;
  CDcMapOutput& operator=(const CDcMapOutput&) = delete;

  // An opcode-71 reply, after its result line.
  void DescriptorReply(const CMD_ASYNC_MES* mes);
  // A map data report (kind 32 or 255).
  void MapData(const CMD_ASYNC_MES* mes);

  const MapDescriptor& descriptor() const { return descriptor_; }

 private:
  struct Tables;
  struct Report;
  void TextOutput(const Report& r);
  void GraphOutput(const Report& r, GraphSink& graph);
  void Marker(GraphSink& graph, int x, int y, int z);
  // A log text composed in line_ (no allocation once line_ has grown).
  const std::string& Compose(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  const std::string& TooLarge();

  DcMapOwner& owner_;
  MapDescriptor descriptor_;
  std::unique_ptr<Tables> tables_;
  std::string line_;  // the log line being composed; its capacity is kept between maps
};

}  // namespace nubrio::console
