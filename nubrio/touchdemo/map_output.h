// What the touch demo panel makes of LUMO's raw frames and delta maps: the
// raw-frame CSV, the map as text lines, and the map as a 38 x 64 surface.
//
// Problem: a raw frame's sample count and the Sense / Drive edits come from
// outside; taken as they stand they would read past the frame record or the
// 128 x 128 map.
// Solution: the count is held to the samples a frame record has, the text
// dump to the map's rows and columns; the functions take the frame or map
// the callback copied, so they run (and are tested) without LUMO.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lumo.h"
#include "lumo_frame.h"
#include "graph_sink.h"
#include "touch_roles.h"

namespace nubrio::touchdemo {

// Where the raw-frame dump goes (through the drive mapping).
inline constexpr const char kAdcDumpPath[] = "c:\\ADC_DUMP.csv";
// Samples per row of the raw-frame dump.
inline constexpr int kSamplesPerRow = 102;
// The plotted surface: the 20-inch panel's 38 map rows by 64 columns.
inline constexpr int kPlotRows = 38;
inline constexpr int kPlotColumns = 64;
// Every this-many-th map is plotted.
inline constexpr int kPlotEvery = 51;
// Where the plot data is copied after each plot.
inline constexpr const char kPlotCopy[] = "kinoko";

using Map = int32_t[lumo::kMapSize][lumo::kMapSize];

// Writes `frame` to `path` (a local path): "\nNum,<count>", then the samples,
// 102 to a row, each followed by a comma. `row_started` gets a line for the
// log at the start of each row. The file is replaced whole, never written
// through (platform::ReplacementFile). "" when it was written, otherwise the
// reason ("<path>: No space left on device"), the old file left as it was.
std::string WriteRawFrameCsv(const std::string& path, const lumo::RawFrame& frame,
                             const std::function<void(const std::string&)>& row_started);

// The line for the log at the row that starts with sample `first`.
std::string RawRowLine(int first, int count);

// The map as text: "Num,<2 x D x S>", then 2 x S rows of D values.
std::vector<std::string> MapTextLines(const Map& map, int sense, int drive);

// Plots the 38 x 64 surface of `map` (read transposed when its scan phase,
// element 0, is not 0) and copies the plot data to "kinoko".
class MapPlotter {
 public:
  void Plot(GraphSink& graph, const Map& map);

 private:
  float x_[kPlotRows * kPlotColumns], y_[kPlotRows * kPlotColumns], z_[kPlotRows * kPlotColumns];
};

}  // namespace nubrio::touchdemo
