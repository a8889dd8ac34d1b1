/*
 * Turns a fault script, a text of entries parted by ';', into a FaultScript. ParseFaultScript cuts
 * off one entry at a time and hands it to ParseEntry, which splits it into target, action and
 * optional value and writes into the script being built. The first bad entry ends the parse: the
 * caller gets nullopt, with the entry and the reason in `error`, and never a half-filled script.
 */
#include "sim/fault_script.h"

#include <charconv>
#include <string_view>

#include "cmd.h"
#include "cmdlib/commands.h"

namespace sim {
namespace {

constexpr int64_t kMaxDelayMs = 10 * 60 * 1000;  // a fault longer than any wait of the tool
constexpr uint64_t kMaxDriveSize = uint64_t{1} << 40;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// A whole decimal number within [lo, hi].
std::optional<int64_t> Number(std::string_view s, int64_t lo, int64_t hi) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that is no digit, so the end check is what rejects
  // "12ms"; empty text and overflow come back in `ec`.
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// One entry into `script`; "" or what is wrong with it.
std::string ParseEntry(std::string_view entry, FaultScript& script) {
  const size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return "no '=' in it";
  const std::string_view target = Trim(entry.substr(0, eq));
  std::string_view action = Trim(entry.substr(eq + 1));
  std::optional<std::string_view> value;
  // A colon with nothing after it still sets `value`, to empty text that Number rejects. So
  // "refuse" takes the default CMD_FAILURE, while "refuse:" is an error.
  if (const size_t colon = action.find(':'); colon != std::string_view::npos) {
    value = Trim(action.substr(colon + 1));
    action = Trim(action.substr(0, colon));
  }
  auto number = [&](int64_t lo, int64_t hi, int64_t dflt, bool needed) -> std::optional<int64_t> {
    if (!value) return needed ? std::nullopt : std::optional<int64_t>(dflt);
    return Number(*value, lo, hi);
  };

  if (target == "boot-drive") {
    if (action == "size") {
      auto v = number(1, static_cast<int64_t>(kMaxDriveSize), 0, true);
      if (!v) return "size needs a byte count from 1 to 2^40";
      // A repeated boot-drive setting overwrites the earlier one, whereas command faults add up in
      // script order, even for the same command.
      script.drive_size = static_cast<uint64_t>(*v);
      return {};
    }
    if (action == "delay") {
      auto v = number(0, kMaxDelayMs, 0, true);
      if (!v) return "delay needs milliseconds from 0 to 600000";
      script.drive_delay_ms = static_cast<uint32_t>(*v);
      return {};
    }
    return "boot-drive takes size or delay";
  }
  if (!cmdlib::ByName(target)) return "no command of the library is named so";
  CommandFault f{std::string(target)};
  std::optional<int64_t> v;
  if (action == "refuse") {
    f.kind = CommandFault::kRefuse;
    if (!(v = number(INT32_MIN, -1, CMD_FAILURE, false))) return "refuse takes a negative result code";
  } else if (action == "error") {
    f.kind = CommandFault::kError;
    if (!(v = number(1, 255, 1, false))) return "error takes a result byte from 1 to 255";
  } else if (action == "silent") {
    f.kind = CommandFault::kSilent;
    if (value) return "silent takes no value";
    v = 0;
  } else if (action == "delay") {
    f.kind = CommandFault::kDelay;
    if (!(v = number(0, kMaxDelayMs, 0, true))) return "delay needs milliseconds from 0 to 600000";
  } else {
    return "the action is none of refuse, error, silent, delay";
  }
  f.value = *v;
  script.commands.push_back(std::move(f));
  return {};
}

}  // namespace

std::optional<FaultScript> ParseFaultScript(const std::string& text, std::string& error) {
  FaultScript script;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    // Without a further ';', `semi` is npos and substr takes all that is left; `rest` then becomes
    // empty, which ends the loop.
    const std::string_view entry = Trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Blank entries are skipped, so a trailing ';' does no harm and an empty text gives a default
    // script.
    if (entry.empty()) continue;
    if (std::string why = ParseEntry(entry, script); !why.empty()) {
      error = "\"" + std::string(entry) + "\": " + why;
      return std::nullopt;
    }
  }
  return script;
}

}  // namespace sim
