// A script owner for the fuzz targets: the run loop of the command-line
// runner with the log, the monitor and the message boxes thrown away (a
// fuzz run makes millions of lines).
#pragma once

#include <string>

#include "run_loop.h"

namespace fuzzing {

class NullScriptOwner final : public nubrio::CLoopOwner {
 public:
  void MonitorEcho(const std::string&) override {}
  void AppendLogLine(const std::string&) override {}
  void QueueLogLine(const std::string&) override {}
  void ClearLog() override {}
  void ShowMessage(const std::string&) override {}
};

}  // namespace fuzzing
