/*
 * Turns the controller's map reports into log lines or a surface plot. A descriptor reply is
 * stored and, when its start flag is 1 and its size fits the tables, followed by a dump request
 * whose value count is remembered. Each map data report first renews the scan control, is then
 * checked against that count, the tables and its own length, and goes to either the plot or the
 * text. These steps share the descriptor, the tables and the line buffer without a lock, so calls
 * on one object must not overlap.
 */
#include "dc_map_output.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <optional>

#include "cmdlib/commands.h"
#include "cmdlib/mes_reader.h"

namespace nubrio::console {
namespace {

// The descriptor in an opcode-71 reply, as the command table lays it out.
constexpr auto kDescriptor = cmdlib::Info(cmdlib::Command::kScanControl).reply;
// Indexes into kDescriptor, so the order must be that of the reply's fields in the command table.
// The assertion after it checks just the count; two swapped names would still compile.
enum DescriptorField { kStartFlag, kDataType, kSpotS1, kSpotS2, kSpotD1, kSpotD2, kSense, kDrive };
static_assert(std::size(kDescriptor) == kDrive + 1);
constexpr uint32_t kDescriptorEnd = cmdlib::FieldsEnd(kDescriptor);
// Map data: signed 16-bit values from the payload on, drive line by drive line.
constexpr uint32_t kOffMap = CMD_MES_OFF_PAYLOAD;
// The data type whose graph is laid out sense line by sense line.
constexpr uint8_t kSenseMajor = 2;

bool FitsTables(uint32_t sense, uint32_t drive) {
  return sense <= CDcMapOutput::kMaxLines && drive <= CDcMapOutput::kMaxLines &&
         sense * drive <= CDcMapOutput::kMaxCells;
}

void AppendInt(std::string& out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// "%7d"
void AppendInt7(std::string& out, int v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const size_t len = static_cast<size_t>(r.ptr - buf);
  if (len < 7) out.append(7 - len, ' ');
  out.append(buf, len);
}

}  // namespace

struct CDcMapOutput::Tables {
  int32_t text[kMaxLines][kMaxLines];  // by sense line, then drive line
  float x[kMaxCells], y[kMaxCells], z[kMaxCells];
};

// One map data report with the descriptor it is read by.
struct CDcMapOutput::Report {
  const cmdlib::MesReader& rec;
  uint8_t kind;
  int sense, drive, s1, s2, d1, d2, type;
  // The value of sense line s and drive line d; callers keep s >= s1, d >= d1.
  int32_t Cell(int s, int d) const {
    // The payload starts at the spot's first cell, (s1, d1), yet successive drive lines lie a full
    // `sense` values apart. With sense=10, s1=2 and d1=1, cell (4, 3) is value 2 * 10 + 2 = 22, at
    // byte 44 of the payload.
    const size_t off = kOffMap + 2 * (static_cast<size_t>(d - d1) * sense + (s - s1));
    return rec.S16(off);
  }
  // Bytes [0, end) the output reads: the last cell of the spot, whose upper
  // sense bound is excluded in the text and in a sense-major graph and
  // included in the other graphs.
  uint32_t End(bool sense_bound_included) const {
    // For the spot s1=2, s2=5, d1=1, d2=3 in a map of 10 x 8 lines, an excluded bound makes (4, 3)
    // the last cell, value 22, so 46 bytes are needed after kOffMap; an included one makes it (5,
    // 3) and 48 bytes. Both ends are clamped to the map because the output loops stop there too.
    const int s_last = std::min(sense_bound_included ? s2 : s2 - 1, sense - 1);
    const int d_last = std::min(d2, drive - 1);
    if (s_last < s1 || d_last < d1) return kOffMap;
    return kOffMap + 2 * static_cast<uint32_t>((d_last - d1) * sense + (s_last - s1)) + 2;
  }
};

CDcMapOutput::CDcMapOutput(DcMapOwner& owner)
    : owner_(owner), tables_(std::make_unique<Tables>()) {
  line_.reserve(kMaxLines * 9 + 1);  // ", %7d" for every sense line
}

CDcMapOutput::~CDcMapOutput() = default;

const std::string& CDcMapOutput::Compose(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the full length even when it cuts the text, so the length is held to the 255
  // characters buf can carry; an error gives an empty line. The returned reference is line_
  // itself, so its text lasts only until the next composition.
  line_.assign(buf, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1) : 0);
  return line_;
}

const std::string& CDcMapOutput::TooLarge() {
  return Compose("ASYNC : ** Map too large : Sense=%d, Drive=%d (at most %d lines, %d values) **",
                 descriptor_.sense_lines, descriptor_.drive_lines, kMaxLines, kMaxCells);
}

void CDcMapOutput::DescriptorReply(const CMD_ASYNC_MES* mes) {
  const cmdlib::MesReader rec(mes);
  const uint32_t length = rec.length();
  if (!rec.Holds(kDescriptor)) {
    owner_.LogQueued(Compose("ASYNC : ** Short map descriptor : %u bytes, %u needed **", length,
                            kDescriptorEnd),
                     platform::LocalNow());
    return;
  }
  MapDescriptor& m = descriptor_;
  auto field = [&](DescriptorField f) { return static_cast<uint8_t>(rec.Get(kDescriptor[f])); };
  // Stored before the start flag and the size are checked, so descriptor_ can describe a map for
  // which no dump was asked; expected_count then still belongs to the last request.
  m.sense_lines = field(kSense);
  m.drive_lines = field(kDrive);
  m.spot_s1 = field(kSpotS1);
  m.spot_s2 = field(kSpotS2);
  m.spot_d1 = field(kSpotD1);
  m.spot_d2 = field(kSpotD2);
  m.data_type = field(kDataType);
  const bool traditional = owner_.traditional_format();
  if (!traditional) {
    owner_.LogQueuedRaw(Compose("Sense=%d, Drive=%d, SpotS1=%d, SpotD1=%d, SpotS2=%d, SpotD2=%d, "
                               "DataType=%d",
                               m.sense_lines, m.drive_lines, m.spot_s1, m.spot_d1, m.spot_s2,
                               m.spot_d2, m.data_type));
  }
  if (field(kStartFlag) != 1) return;
  if (!FitsTables(m.sense_lines, m.drive_lines)) {
    // No dump is asked for a map the console cannot hold.
    owner_.LogQueued(TooLarge(), platform::LocalNow());
    return;
  }
  m.expected_count = uint32_t{m.sense_lines} * m.drive_lines;
  const int32_t rc = owner_.GetDcDump(kDumpType, m.expected_count);
  if (!traditional) {
    owner_.LogQueuedRaw(Compose("CMD_GetDcDump(Start MaxOffset=0x%X, Sense=%d, Drive=%d",
                               m.expected_count, m.sense_lines, m.drive_lines));
  }
  if (rc != 0) owner_.LogQueuedRaw("CMD_GetDcDump Err");
}

void CDcMapOutput::MapData(const CMD_ASYNC_MES* mes) {
  // Sent before the checks, so that a refused report does not stop the cycle; with the map flag
  // down it sends 0.
  owner_.ScanControl(owner_.dc_map_on() ? 1 : 0);
  const MapDescriptor& m = descriptor_;
  const uint32_t count = uint32_t{m.sense_lines} * m.drive_lines;
  if (m.expected_count != count) {
    owner_.LogQueuedRaw(Compose("Num, %d", count));
    return;
  }
  std::optional<platform::LocalTime> time;
  auto timed = [&](const std::string& text) {
    if (!time) time = platform::LocalNow();
    owner_.LogQueued(text, *time);
  };
  const cmdlib::MesReader rec(mes);
  const uint8_t kind = rec.Kind();
  // Needed besides the count: after a request for 200 x 200, a descriptor of 250 x 160 also makes
  // 40000 values but has too many sense lines for the tables.
  if (!FitsTables(m.sense_lines, m.drive_lines)) {
    timed(TooLarge());
    return;
  }
  const Report r{rec,        kind,      m.sense_lines, m.drive_lines, m.spot_s1,
                 m.spot_s2,  m.spot_d1, m.spot_d2,     m.data_type};
  GraphSink* graph = owner_.graph_on() ? owner_.graph() : nullptr;
  // Must use the same sense bound as the output chosen below, otherwise Cell could read values
  // that the length check did not cover.
  const uint32_t needed = r.End(graph && r.type != kSenseMajor);
  const uint32_t length = rec.length();
  if (!rec.Holds(needed)) {
    timed(Compose("ASYNC : ** Short map data [0x%02X] : %u bytes, %u needed **", kind, length,
                 needed));
    return;
  }
  if (graph) {
    timed(Compose("Num=%d, Sense=%d, Drive=%d, DSrev=%d", count, r.sense, r.drive, r.type));
    GraphOutput(r, *graph);
  } else {
    if (owner_.traditional_format()) {
      owner_.LogQueuedRaw(Compose("Num,%d", count));
    } else {
      owner_.LogQueuedRaw(Compose("%s", ""));
      timed(Compose("Num=%d", count));
    }
    TextOutput(r);
  }
  if (kind == CMD_KIND_MAP_DATA_LAST && !owner_.traditional_format())
    timed(Compose("ASYNC : Finished reading Map Data"));
}

void CDcMapOutput::TextOutput(const Report& r) {
  if (r.sense == 0 || r.drive == 0) return;  // a map without values has no rows
  auto& t = tables_->text;
  for (int s = 0; s < r.sense; ++s) {
    const bool s_in = r.s1 <= s && s < r.s2;
    for (int d = 0; d < r.drive; ++d)
      t[s][d] = s_in && r.d1 <= d && d <= r.d2 ? r.Cell(s, d) : 0;
  }
  // The table is filled once by sense line and then written either way round: a row for each sense
  // line in the traditional format, a row for each drive line otherwise.
  if (owner_.traditional_format()) {
    for (int s = 0; s < r.sense; ++s) {
      line_.clear();
      AppendInt(line_, t[s][0]);
      for (int d = 1; d < r.drive; ++d) {
        line_ += ',';
        AppendInt(line_, t[s][d]);
      }
      owner_.LogQueuedRaw(line_);
    }
  } else {
    for (int d = 0; d < r.drive; ++d) {
      line_.clear();
      AppendInt7(line_, t[0][d]);
      for (int s = 1; s < r.sense; ++s) {
        line_ += ", ";
        AppendInt7(line_, t[s][d]);
      }
      owner_.LogQueuedRaw(line_);
    }
  }
}

void CDcMapOutput::GraphOutput(const Report& r, GraphSink& graph) {
  float* x = tables_->x;
  float* y = tables_->y;
  float* z = tables_->z;
  const int count = r.sense * r.drive;
  // The peak starts at 0 and moves only for a larger value, so the first of equal maxima wins, and
  // a map without a positive value leaves it at 0, 0, 0.
  int max_x = 0, max_y = 0, max_z = 0;
  auto take = [&](int i, int xv, int yv, int32_t zv) {
    x[i] = static_cast<float>(xv);
    y[i] = static_cast<float>(yv);
    z[i] = static_cast<float>(zv);
    if (zv > max_z) {
      max_x = xv;
      max_y = yv;
      max_z = zv;
    }
  };
  if (r.type == kSenseMajor) {
    for (int s = 0; s < r.sense; ++s) {
      const bool s_in = r.s1 <= s && s < r.s2;
      for (int d = 0; d < r.drive; ++d)
        take(s * r.drive + d, d, s, s_in && r.d1 <= d && d <= r.d2 ? r.Cell(s, d) : 0);
    }
    graph.SetYRange(0, static_cast<float>(r.sense - 1));
    graph.SetXRange(0, static_cast<float>(r.drive - 1));
    graph.PlotXYZ(x, y, z, r.drive, count);
    // Set after the plot, the marker shows on the next one.
    Marker(graph, max_x, max_y, max_z);
  } else {
    // Here x is the sense line and the rows are drive lines: s=2, d=3 with 10 sense lines goes to
    // index 3 * 10 + 2 = 32. In the sense-major layout, with 8 drive lines, the same cell goes to
    // 2 * 8 + 3 = 19.
    for (int d = 0; d < r.drive; ++d) {
      const bool d_in = r.d1 <= d && d <= r.d2;
      for (int s = 0; s < r.sense; ++s)
        take(d * r.sense + s, s, d, d_in && r.s1 <= s && s <= r.s2 ? r.Cell(s, d) : 0);
    }
    graph.SetYRange(0, static_cast<float>(r.drive - 1));
    graph.SetXRange(0, static_cast<float>(r.sense - 1));
    Marker(graph, max_x, max_y, max_z);
    graph.PlotXYZ(x, y, z, r.sense, count);
    graph.DumpToFile("kinoko");
  }
}

// z is the map's peak, and a peak equal to the threshold is still marked. Otherwise the marker is
// cleared, so that one from an earlier map does not stay.
void CDcMapOutput::Marker(GraphSink& graph, int x, int y, int z) {
  if (owner_.graph_arrow_enabled() && owner_.graph_arrow_threshold() <= z)
    graph.SetMarker("Max Z", x, y, z);
  else
    graph.ClearMarker();
}

}  // namespace nubrio::console
