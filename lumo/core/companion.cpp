// Companion channel; see companion.h.
#include "companion.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace lumo {

// Packs messages into 12-byte datagrams and sends them over a non-blocking socket that is
// connected on demand. Send does nothing until Find has succeeded, and a refused send drops the
// connection so that the next Find tries again at once. Shifting out single bytes keeps the layout
// independent of the host's byte order.
std::array<std::uint8_t, kCompanionDatagram> EncodeCompanion(const CompanionMessage& m) {
  std::array<std::uint8_t, kCompanionDatagram> out{};
  const std::uint32_t values[3] = {m.message, m.wParam, m.lParam};
  for (int v = 0; v < 3; ++v) {
    for (int b = 0; b < 4; ++b) out[v * 4 + b] = static_cast<std::uint8_t>(values[v] >> (8 * b));
  }
  return out;
}

CompanionMessage DecodeCompanion(const std::uint8_t* bytes) {
  std::uint32_t values[3] = {};
  for (int v = 0; v < 3; ++v) {
    for (int b = 0; b < 4; ++b) values[v] |= static_cast<std::uint32_t>(bytes[v * 4 + b]) << (8 * b);
  }
  return CompanionMessage{values[0], values[1], values[2]};
}

DrovixSocket::DrovixSocket(std::string name) : name_(std::move(name)) {}

DrovixSocket::~DrovixSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool DrovixSocket::Find() {
  if (connected_) return true;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  // This attempt counts as one of the 16, so after a failure 15 lookups are skipped.
  skip_ = kRetryFinds - 1;
  if (fd_ < 0) fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t len = name_.size() < sizeof addr.sun_path - 1 ? name_.size() : sizeof addr.sun_path - 1;
  std::memcpy(addr.sun_path + 1, name_.data(), len);  // sun_path[0] = 0: abstract name
  // Every byte within the length is part of an abstract name, so the padding is left out: "Drovix"
  // counts 1 + 6 bytes.
  const auto addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), addr_len) == 0;
  if (connected_) skip_ = 0;
  return connected_;
}

void DrovixSocket::Send(const CompanionMessage& m) {
  if (!connected_) return;
  const auto bytes = EncodeCompanion(m);
  // A full queue fails here too, but loses just this message and keeps the connection.
  if (::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
      (errno == ECONNREFUSED || errno == ENOTCONN)) {
    connected_ = false;  // the companion went away; the next lookup looks for it again
  }
}

}  // namespace lumo
