/*
 * Turns a copied raw frame into a CSV file and a copied map into text lines or a surface plot.
 * Sizes that come from outside are clamped before they index anything, while the "Num" headers
 * print the figures as given.
 */
#include "map_output.h"

#include <algorithm>
#include <cstdio>

#include "log_format.h"
#include "platform/files.h"

namespace nubrio::touchdemo {

std::string RawRowLine(int first, int count) {
  // The last row may be short: first 204 of count 250 gives min(306, 250) - 1, so "row 3: samples
  // 204 to 249 of 250".
  const int last = std::min(first + kSamplesPerRow, count) - 1;
  return Format("ADC_DUMP row %d: samples %d to %d of %d", first / kSamplesPerRow + 1, first, last,
                count);
}

std::string WriteRawFrameCsv(const std::string& path, const lumo::RawFrame& frame,
                             const std::function<void(const std::string&)>& row_started) {
  platform::ReplacementFile out(path);
  std::FILE* f = out.get();
  if (f == nullptr) return out.error();
  // The count comes from the device: never more samples than the record holds.
  const int count = std::clamp<int32_t>(frame.count, 0, lumo::kRawFrameSamples);
  std::fprintf(f, "\nNum,%d", frame.count);
  for (int i = 0; i < count; ++i) {
    if (i % kSamplesPerRow == 0) {
      row_started(RawRowLine(i, count));
      std::fprintf(f, "\n%6d,", frame.samples[i]);
    } else {
      std::fprintf(f, "%6d,", frame.samples[i]);
    }
  }
  return out.Commit() ? std::string() : out.error();
}

std::vector<std::string> MapTextLines(const Map& map, int sense, int drive) {
  std::vector<std::string> lines;
  lines.push_back(Format("Num,%d", 2 * drive * sense));
  // The edits may say more than a map holds.
  const int rows = std::clamp(2 * sense, 0, lumo::kMapSize);
  // At least one column, because each row starts with element 0 before the loop; a sense of 0
  // gives no rows at all.
  const int columns = std::clamp(drive, 1, lumo::kMapSize);
  for (int j = 0; j < rows; ++j) {
    std::string line = Format("%6d", map[j][0]);
    for (int i = 1; i < columns; ++i) line += Format(", %6d", map[j][i]);
    lines.push_back(std::move(line));
  }
  return lines;
}

void MapPlotter::Plot(GraphSink& graph, const Map& map) {
  const bool phase0 = map[0][0] == 0;
  int n = 0;
  for (int m = 0; m < kPlotRows; ++m) {
    for (int l = 0; l < kPlotColumns; ++l, ++n) {
      x_[n] = static_cast<float>(l);
      y_[n] = static_cast<float>(m);
      // Both index orders stay inside the map, since l ends at 63 and m at 37; n counts the points
      // row by row up to 2432.
      z_[n] = static_cast<float>(phase0 ? map[m][l] : map[l][m]);
    }
  }
  graph.SetYRange(0, kPlotRows - 1);
  graph.SetXRange(0, kPlotColumns - 1);
  graph.PlotXYZ(x_, y_, z_, kPlotColumns, n);
  graph.DumpToFile(kPlotCopy);
}

}  // namespace nubrio::touchdemo
