// What the pages' plotting code asks of a graph (the console's DC maps and
// Graph Control, the touch demo's delta maps).
//
// CGnuplotPipe implements it for gnuplot; tests put a recorder in its place,
// so the plotting code is checked by the operations it makes, not by parsing
// gnuplot's command text.
#pragma once

#include <string>

namespace nubrio {

class GraphSink {
 public:
  virtual ~GraphSink() = default;
  // Rotation about the x axis and about the z axis, in degrees.
  virtual void SetView(int rot_x, int rot_z) = 0;
  virtual void SetXRange(float low, float high) = 0;
  virtual void SetYRange(float low, float high) = 0;
  virtual void SetZRange(float low, float high) = 0;
  virtual void FreeZRange() = 0;
  // An arrow from the top of the window to (x, y, z) labelled "<label>(x,y,z)".
  virtual void SetMarker(const std::string& label, int x, int y, int z) = 0;
  virtual void ClearMarker() = 0;
  // Plots the first `count` entries of the three tables as a surface whose
  // rows hold `row_length` points.
  virtual void PlotXYZ(const float* x, const float* y, const float* z, int row_length,
                       int count) = 0;
  // Copies the current plot data file to `name` (a Windows-style or local path).
  virtual void DumpToFile(const std::string& name) = 0;
};

}  // namespace nubrio
