// CGnuplotPipe: the graph object. It starts gnuplot's front end, feeds it
// command lines through a pipe and writes the plot data file it reads.
//
// Problem: gnuplot is another program. Its front end may be missing, may end
// at any time, and its folder (the program's own) may hold blanks or shell
// characters; two threads (the Graph Control dialog and the library's thread
// printing DC maps) send commands to the same graph.
// Solution: the front end "pgnuplot" is started from the program's folder
// with posix_spawn, no shell in between; commands go out with write(2) while
// SIGPIPE is held back, so a reader that has gone only loses them; one mutex
// makes every operation (for PlotXYZ: data file, "set hidden3d", "splot")
// reach the pipe whole.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "graph_sink.h"
#include "platform/files.h"

namespace nubrio {

class CGnuplotPipe final : public GraphSink {
 public:
  // A command is composed in a buffer of this many bytes, so it holds at
  // most kCommandSize - 1 characters; longer texts are cut.
  static constexpr size_t kCommandSize = 1028;
  // DumpToFile copies in blocks of this size.
  static constexpr size_t kDumpBlock = 4096;

  // Starts "pgnuplot" from the program's own folder.
  CGnuplotPipe();
  // Starts the front end at `front_end` (a path; no shell is involved).
  explicit CGnuplotPipe(const std::string& front_end);
  ~CGnuplotPipe() override;
  CGnuplotPipe(const CGnuplotPipe&) = delete;
  CGnuplotPipe& operator=(const CGnuplotPipe&) = delete;

  void SetView(int rot_x, int rot_z) override;
  void SetXRange(float low, float high) override;
  void SetYRange(float low, float high) override;
  void SetZRange(float low, float high) override;
  void FreeZRange() override;
  void SetMarker(const std::string& label, int x, int y, int z) override;
  void ClearMarker() override;
  void PlotXYZ(const float* x, const float* y, const float* z, int row_length,
               int count) override;
  void DumpToFile(const std::string& name) override;

  // Plots the points (x, y, z) taken from the three sequences together,
  // stopping at the end of the shortest; an empty line follows every
  // row_length-th point.
  template <class XIt, class YIt, class ZIt>
  void PlotXYZ(XIt x, XIt x_end, YIt y, YIt y_end, ZIt z, ZIt z_end, int row_length) {
    std::lock_guard<std::mutex> lock(mutex_);
    FILE* f = OpenDataFile();
    if (!f) return;
    long n = 0;
    for (; x != x_end && y != y_end && z != z_end; ++x, ++y, ++z) {
      WritePoint(f, static_cast<double>(*x), static_cast<double>(*y), static_cast<double>(*z));
      ++n;
      if (row_length > 0 && n % row_length == 0) std::fputc('\n', f);
    }
    FinishPlot(f);
  }

  // The plot data file: the prefix "C:\Temp" and number 1 as the Windows
  // name ("C:\Temp1.dat"), and where that lies on this machine.
  std::string DataFileWindowsName() const;
  const std::string& DataFilePath() const { return data_path_; }
  // True while a front end was started (it may have ended since).
  bool FrontEndStarted() const { return child_ > 0; }

 private:
  void Start(const std::string& front_end);
  // Composes one command and writes it with its line end. Caller holds mutex_.
  void Send(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void WriteWhole(const char* data, size_t size);
  // "set xrange [%f:%f]" and its y and z forms.
  void SendRange(char axis, float low, float high);
  // Caller holds mutex_. Null (after the error line) when it cannot be opened.
  FILE* OpenDataFile();
  static void WritePoint(FILE* f, double x, double y, double z);
  // Completes the data file, then "set hidden3d" and the plot command;
  // a file that could not be completed gives the error line instead.
  void FinishPlot(FILE* f);

  std::mutex mutex_;  // guards pipe_fd_ and the data file: one operation at a time
  int pipe_fd_ = -1;  // write end of the front end's standard input
  pid_t child_ = -1;
  const std::string file_prefix_ = "C:\\Temp";
  const uint32_t file_number_ = 1;
  std::string data_path_;
  std::unique_ptr<platform::ReplacementFile> data_file_;  // the plot being written
};

}  // namespace nubrio
