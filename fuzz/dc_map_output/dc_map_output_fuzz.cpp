// Fuzz target: the DC map output, fed a map descriptor and then a map data
// report. Input: one settings byte (bit 0 Traditional Format, bit 1 "Graph"
// checked, bit 2 the "Max Z" arrow enabled, bit 3 the last part of the map,
// kind 255 instead of 32), the eight descriptor bytes (start flag, data
// type, SpotS1, SpotS2, SpotD1, SpotD2, sense lines, drive lines), then the
// map data report from its first byte, given its true length as
// report_record.h does.
// The commands of the cycle and the graph go nowhere.
#include <cstring>

#include "dc_map_output.h"
#include "fuzz_target.h"
#include "report_record.h"

namespace {

class NullGraph : public nubrio::GraphSink {
 public:
  void SetView(int, int) override {}
  void SetXRange(float, float) override {}
  void SetYRange(float, float) override {}
  void SetZRange(float, float) override {}
  void FreeZRange() override {}
  void SetMarker(const std::string&, int, int, int) override {}
  void ClearMarker() override {}
  void PlotXYZ(const float* x, const float* y, const float* z, int row_length, int count) override {
    // Touch every point the map output claims to hand over.
    float sum = 0;
    for (int i = 0; i < count; ++i) sum += x[i] + y[i] + z[i];
    (void)row_length;
    sink_ = sum;
  }
  void DumpToFile(const std::string&) override {}

 private:
  volatile float sink_ = 0;
};

class Owner : public nubrio::console::DcMapOwner {
 public:
  explicit Owner(uint8_t settings) : settings_(settings) {}
  void LogQueued(const std::string&, const platform::LocalTime&) override {}
  void LogQueuedRaw(const std::string&) override {}
  bool traditional_format() override { return settings_ & 1; }
  bool graph_on() override { return settings_ & 2; }
  bool dc_map_on() override { return true; }
  bool graph_arrow_enabled() override { return settings_ & 4; }
  uint16_t graph_arrow_threshold() override { return 100; }
  nubrio::GraphSink* graph() override { return &graph_; }
  int32_t GetDcDump(uint8_t, uint32_t) override { return 0; }
  void ScanControl(uint8_t) override {}

 private:
  uint8_t settings_;
  NullGraph graph_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const uint8_t settings = data[0];
  // The opcode-71 reply carrying the descriptor at bytes 26 to 33.
  std::vector<uint8_t> descriptor(34, 0);
  descriptor[CMD_MES_OFF_KIND] = CMD_KIND_REPLY;
  descriptor[CMD_MES_OFF_LENGTH] = 34;
  descriptor[22] = CMD_OP_SCAN_CONTROL;
  std::memcpy(descriptor.data() + 26, data + 1, 8);
  // ReadReportInput takes the byte before the record for settings; these
  // come from the first byte instead.
  fuzzing::ReportInput map = fuzzing::ReadReportInput(data + 8, size - 8);
  map.record[CMD_MES_OFF_KIND] = settings & 8 ? CMD_KIND_MAP_DATA_LAST : CMD_KIND_MAP_DATA;

  static Owner* owners[16];
  Owner*& owner = owners[settings & 15];
  if (!owner) owner = new Owner(settings & 15);  // kept: the map output's tables are large
  nubrio::console::CDcMapOutput out(*owner);
  out.DescriptorReply(reinterpret_cast<const CMD_ASYNC_MES*>(descriptor.data()));
  out.MapData(map.mes());
  return 0;
}
