// What stands behind the CMD_ functions.
//
// Each CMD_ call becomes one Call handed to the backend in use: the simulated
// controller by default (VELKA_CMD_BACKEND unset or "sim"), or whatever a test
// installs. The backend owns report delivery to the registered handler.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "cmd.h"
#include "cmdlib/commands.h"

namespace cmdlib {

struct Call {
  Command command;
  std::vector<int64_t> args;    // integer arguments in declaration order
  std::vector<double> reals;    // real arguments in declaration order
  std::vector<uint8_t> data;    // bytes the call carries (a flash chunk)
  // Out parameters; null in recorded copies.
  uint8_t* out_byte = nullptr;  // CMD_ReadReg
  char* out_text = nullptr;     // CMD_GetAPIInfo, 255 bytes
  // CMD_SetCallbackAsyncMes.
  CMD_AsyncMesCallback handler = nullptr;
  void* user = nullptr;

  const CommandInfo& info() const { return Info(command); }
  std::string_view name() const { return info().name; }  // "CMD_DriverStart"
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Carries out one CMD_ call. CMD_SetCallbackAsyncMes with a null handler
  // returns only once no report is being delivered to the old one, so that
  // a host may go away right after it.
  virtual int32_t Handle(Call& call) = 0;
};

// Makes the call the CMD_ entry point of `command` makes, for callers that
// hold their arguments as data (the console's command list): `ints` and
// `reals` are its integer and real arguments in order, each integer cut to
// its argument's width as the C signature would; `data` is what a pointer
// argument points to (a 32-byte chunk travels with the call, an image the
// board reads itself as nothing). CMD_INVALID_PARAM when the values do not fit the row or the
// command takes out parameters or a handler.
int32_t Invoke(Command command, std::span<const int64_t> ints, std::span<const double> reals,
               const uint8_t* data = nullptr);

// Installs a backend for all CMD_ calls of the process; nullptr restores the
// default. Tests install a fresh simulated controller per test.
void SetBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> CurrentBackend();
// The backend named by `name` (VELKA_CMD_BACKEND; null or "" for the
// default), or nullptr when there is none of that name. Defined where the
// library is assembled, which knows the backends.
std::shared_ptr<Backend> DefaultBackend(const char* name);

}  // namespace cmdlib
