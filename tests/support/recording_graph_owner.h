// A panel as the Graph Control dialog sees it: a recording graph and the
// arrow settings.
#pragma once

#include <cstdint>

#include "graph_control.h"
#include "recording_graph.h"

class RecordingGraphOwner : public nubrio::console::GraphOwner {
 public:
  nubrio::GraphSink& graph() override { return g; }
  void set_graph_arrow_enabled(bool on) override { enabled = on; }
  void set_graph_arrow_threshold(uint16_t t) override { threshold = t; }
  RecordingGraph g;
  bool enabled = false;
  uint16_t threshold = 0;
};
