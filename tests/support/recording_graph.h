// A graph that records the operations it is asked for, one text each.
#pragma once

#include <string>
#include <vector>

#include "log_format.h"
#include "graph_sink.h"

// Turns the graph calls it receives into lines of text appended to ops in call order, so a test
// can compare a whole sequence as strings. A plot's line carries only its row length and count,
// while the samples themselves go to points. There is no lock here, so calls and reads from
// different threads must not overlap.
class RecordingGraph : public nubrio::GraphSink {
 public:
  void SetView(int x, int z) override { Add(nubrio::Format("view %d,%d", x, z)); }
  void SetXRange(float l, float h) override { Add(nubrio::Format("xrange %f:%f", l, h)); }
  void SetYRange(float l, float h) override { Add(nubrio::Format("yrange %f:%f", l, h)); }
  void SetZRange(float l, float h) override { Add(nubrio::Format("zrange %f:%f", l, h)); }
  void FreeZRange() override { Add("zrange free"); }
  void SetMarker(const std::string& label, int x, int y, int z) override {
    Add(nubrio::Format("marker %s %d,%d,%d", label.c_str(), x, y, z));
  }
  void ClearMarker() override { Add("no marker"); }
  void PlotXYZ(const float* x, const float* y, const float* z, int row_length,
               int count) override {
    Add(nubrio::Format("plot row %d count %d", row_length, count));
    // Each plot replaces the points of the one before, so a count of 0 leaves points empty while
    // ops still gains its line.
    points.clear();
    for (int i = 0; i < count; ++i) points.push_back({x[i], y[i], z[i]});
  }
  void DumpToFile(const std::string& name) override { Add("dump " + name); }

  struct Point {
    float x, y, z;
    bool operator==(const Point&) const = default;
  };
  std::vector<std::string> ops;
  std::vector<Point> points;  // of the last plot

 private:
  void Add(std::string op) { ops.push_back(std::move(op)); }
};
