// The companion window that receives touch notifications.
//
// Problem: a companion program wants up to four contacts per frame as window
// messages; it may not be running, and the frame thread must never stall on
// it.
// Solution: CompanionWindow is looked up once per frame and then sent the
// messages. DrovixSocket reaches it through a Unix datagram socket in the
// abstract namespace ("Drovix" by default): each message is one datagram of
// three little-endian 32-bit values (message, wParam, lParam). No socket bound
// under the name means no window. Sending never blocks: a companion that does
// not keep up loses messages instead of stalling acquisition. A lookup costs
// a system call, so a companion found stays until a send finds it gone, and
// an absent one is looked for again every kRetryFinds lookups, not on each.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lumo {

struct CompanionMessage {
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
};

inline constexpr std::uint32_t kCompanionMessage = 1025;  // WM_USER + 1
inline constexpr std::size_t kCompanionDatagram = 12;

std::array<std::uint8_t, kCompanionDatagram> EncodeCompanion(const CompanionMessage& m);
CompanionMessage DecodeCompanion(const std::uint8_t* bytes);

class CompanionWindow {
 public:
  virtual ~CompanionWindow() = default;
  // True when the window exists; the messages that follow go to it.
  virtual bool Find() = 0;
  virtual void Send(const CompanionMessage& m) = 0;
};

class DrovixSocket final : public CompanionWindow {
 public:
  explicit DrovixSocket(std::string name = "Drovix");
  ~DrovixSocket() override;
  DrovixSocket(const DrovixSocket&) = delete;
  DrovixSocket& operator=(const DrovixSocket&) = delete;

  // Lookups an absent companion is skipped for before it is looked for again
  // (at the device's 120 frames a second, a companion started later is
  // found within 0.14 s).
  static constexpr int kRetryFinds = 16;

  bool Find() override;
  void Send(const CompanionMessage& m) override;

 private:
  std::string name_;
  int fd_ = -1;
  bool connected_ = false;
  int skip_ = 0;  // lookups still to skip while the companion is absent
};

}  // namespace lumo
