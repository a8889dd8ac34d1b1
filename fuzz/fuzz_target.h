// The entry point every fuzz target defines. libFuzzer calls it with each
// input; in a normal build replay_main.cpp calls it with the files of the
// target's seed corpus and regression cases, so every build replays them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
