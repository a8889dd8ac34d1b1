// libusb backend; see usb_backend.h.
#include "usb_backend.h"

#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumo {
namespace {

// Finds the acquisition device by its vendor and product ids, opens it and carries the library's
// I/O control calls to it as libusb transfers. OpenUsbDevice reads the settings, tries the
// matching devices, claims the interface and hands context and handle to a UsbDevice, which owns
// them until its destructor. IoControl then either decodes a request block and sends it as the
// control transfer ToUsbControl describes, or runs a bulk read on the configured endpoint.
constexpr unsigned kTimeoutMs = 1000;  // a block takes well under a millisecond at 480 Mbit/s
constexpr int kInterface = 0;

// The whole text must be hexadecimal and at most `max`, or the fallback stands: with max 0xFF,
// "86" gives 0x86, while "86h" and "1FF" are ignored.
std::uint32_t Hex(const char* name, std::uint32_t fallback, std::uint32_t max) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 16);
  return end != v && *end == '\0' && n <= max ? static_cast<std::uint32_t>(n) : fallback;
}

// Four digits on each side, as in "04b4:1004", keep the colon at position 4; OpenUsbDevice cuts
// the text there for its udev hint.
std::string Ids(const UsbSettings& s) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", s.vendor, s.product);
  return text;
}

class UsbDevice final : public device::DeviceIo {
 public:
  UsbDevice(libusb_context* ctx, libusb_device_handle* handle, std::uint8_t endpoint)
      : ctx_(ctx), handle_(handle), endpoint_(endpoint),
        bus_(libusb_get_bus_number(libusb_get_device(handle))),
        address_(libusb_get_device_address(libusb_get_device(handle))) {}
  ~UsbDevice() override {
    // The order matters: the interface is released through the open handle, and the context goes
    // last because the handle belongs to it.
    libusb_release_interface(handle_, kInterface);
    libusb_close(handle_);
    libusb_exit(ctx_);
  }

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                 std::uint32_t out_len, std::uint32_t& returned) override {
    returned = 0;
    if (code == device::kIoControlRequest) {
      device::ControlRequest r;
      if (!device::DecodeRequest(in, in_len, r)) return false;
      const UsbControl c = ToUsbControl(r);
      // An IN transfer may write up to c.length bytes into `out`, so a missing or shorter buffer
      // is refused before anything is sent.
      if (c.length > 0 && (out == nullptr || out_len < c.length) && r.direction == device::kDirectionIn)
        return false;
      unsigned char none = 0;
      // Requests that are not IN go out with length 0, without a data stage, whatever length the
      // block holds.
      const int n = libusb_control_transfer(handle_, c.requestType, c.request, c.value, c.index,
                                            out != nullptr ? static_cast<unsigned char*>(out) : &none,
                                            r.direction == device::kDirectionIn ? c.length : 0, kTimeoutMs);
      if (n < 0) return false;
      returned = static_cast<std::uint32_t>(n);
      return true;
    }
    if (code == device::kIoBulkRead) {
      // The input must be 4 bytes long, but its content is not read; out_len alone sets how much
      // is asked for.
      if (in_len != 4 || out == nullptr) return false;
      int got = 0;
      const int rc = libusb_bulk_transfer(handle_, endpoint_, static_cast<unsigned char*>(out),
                                          static_cast<int>(out_len), &got, kTimeoutMs);
      // A transfer that ends in an error after some bytes arrived still succeeds with that count:
      // 512 bytes and then a timeout return 512.
      if (rc != 0 && got == 0) return false;
      returned = static_cast<std::uint32_t>(got);
      return true;
    }
    return false;
  }

  int bus() const { return bus_; }
  int address() const { return address_; }

 private:
  libusb_context* ctx_;
  libusb_device_handle* handle_;
  std::uint8_t endpoint_;
  int bus_;
  int address_;
};

}  // namespace

bool UsbBusAddress(const device::DeviceIo& io, int& bus, int& address) {
  const auto* usb = dynamic_cast<const UsbDevice*>(&io);
  if (usb == nullptr) return false;
  bus = usb->bus();
  address = usb->address();
  return true;
}

UsbSettings ReadUsbSettings() {
  UsbSettings s;
  s.vendor = static_cast<std::uint16_t>(Hex("VELKA_LUMO_USB_VENDOR", s.vendor, 0xFFFF));
  s.product = static_cast<std::uint16_t>(Hex("VELKA_LUMO_USB_PRODUCT", s.product, 0xFFFF));
  s.endpoint = static_cast<std::uint8_t>(Hex("VELKA_LUMO_USB_ENDPOINT", s.endpoint, 0xFF));
  return s;
}

// An IN request gets type 0xC0 (vendor 0x40, device 0, IN 0x80); any other direction gets 0x40.
UsbControl ToUsbControl(const device::ControlRequest& r) {
  const std::uint8_t dir = r.direction == device::kDirectionIn ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT;
  return UsbControl{static_cast<std::uint8_t>(static_cast<int>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<int>(LIBUSB_RECIPIENT_DEVICE) | dir),
                    r.request, r.value, r.index, r.length};
}

std::shared_ptr<device::DeviceIo> OpenUsbDevice(std::string& why) {
  const UsbSettings s = ReadUsbSettings();
  const std::string ids = Ids(s);
  const std::string settings = " (VELKA_LUMO_USB_VENDOR, VELKA_LUMO_USB_PRODUCT)";
  libusb_context* ctx = nullptr;
  if (int rc = libusb_init(&ctx); rc != 0) {
    why = "no USB device " + ids + settings + ": libusb cannot start (" + libusb_error_name(rc) + ")";
    return nullptr;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &list);
  libusb_device_handle* handle = nullptr;
  // Stays at this value when no device matches. After a failed open the loop goes on to the next
  // match, so the code and `where` describe the last one tried.
  int open_rc = LIBUSB_ERROR_NO_DEVICE;
  char where[64] = "";
  for (ssize_t i = 0; i < count && handle == nullptr; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    if (d.idVendor != s.vendor || d.idProduct != s.product) continue;
    std::snprintf(where, sizeof where, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(list[i]),
                  libusb_get_device_address(list[i]));
    open_rc = libusb_open(list[i], &handle);
  }
  // The list's device references can be dropped here, since an open handle keeps its own.
  if (count >= 0) libusb_free_device_list(list, 1);
  if (handle == nullptr) {
    if (open_rc == LIBUSB_ERROR_ACCESS) {
      why = "USB device " + ids + " at " + where +
            " may not be opened: grant this user read and write access to it: install the "
            "udev rule 70-velka.rules (udev/ of the sources, or lib/udev/rules.d of the "
            "installed tree) in /etc/udev/rules.d/, run udevadm control --reload-rules && "
            "udevadm trigger and plug the device in again (the rule names the default ids; for "
            "others, edit its line or use SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" +
            ids.substr(0, 4) + "\", ATTR{idProduct}==\"" + ids.substr(5) + "\", TAG+=\"uaccess\")";
      // The operator must learn why, whatever the diagnostics setting says.
      std::fprintf(stderr, "lumo: %s\n", why.c_str());
    } else if (open_rc == LIBUSB_ERROR_NO_DEVICE) {
      why = "no USB device " + ids + settings + " is attached";
    } else {
      why = "USB device " + ids + " at " + where + " cannot be opened (" + libusb_error_name(open_rc) + ")";
    }
    libusb_exit(ctx);
    return nullptr;
  }
  // Must precede the claim, which then detaches a kernel driver bound to the interface; releasing
  // the interface attaches it again.
  libusb_set_auto_detach_kernel_driver(handle, 1);
  if (int rc = libusb_claim_interface(handle, kInterface); rc != 0) {
    why = "USB device " + ids + ": interface 0 cannot be claimed (" + libusb_error_name(rc) +
          "); another program may hold it";
    // No UsbDevice owns the handle and context yet, so they are closed by hand.
    libusb_close(handle);
    libusb_exit(ctx);
    return nullptr;
  }
  why.clear();
  return std::make_shared<UsbDevice>(ctx, handle, s.endpoint);
}

}  // namespace lumo
