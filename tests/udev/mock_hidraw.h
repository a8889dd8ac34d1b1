// Mocked hidraw nodes of a umockdev test bed, laid out as the kernel and udev
// lay out a USB HID device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "testbed.h"

// What a mocked hidraw node does when the monitor opens it.
enum class Node {
  kAnswersIds,  // opens, and HIDIOCGRAWINFO gives the ids
  kNoIds,       // opens, but HIDIOCGRAWINFO fails
  kMissing,     // udev names it, but there is no /dev node to open
};

struct HidrawDevice {
  std::string syspath;  // "/sys/devices/.../hidraw/hidraw0"
  std::string devnode;  // "/dev/hidraw0"
};

inline std::string Hex4(uint16_t v) {
  char s[5];
  std::snprintf(s, sizeof s, "%04X", v);
  return s;
}

// Little-endian bytes of a 16-bit value, as the ioctl record writes memory.
inline std::string LeHex(uint16_t v) { return Hex4(static_cast<uint16_t>(v << 8 | v >> 8)); }

// A USB device with one HID interface and its hidraw node `index`, as the
// kernel lays them out; adding it sends the node's "add" uevent. `udev_ids`
// false leaves out HID_ID, which udev otherwise takes from the HID descriptor.
inline HidrawDevice AddHidraw(Testbed& bed, int index, uint16_t vendor, uint16_t product, Node node,
                       bool udev_ids = true) {
  const std::string n = std::to_string(index);
  const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + n;
  const std::string hid = usb + "/1-" + n + ":1.0/0003:" + Hex4(vendor) + ":" + Hex4(product) +
                          "." + Hex4(static_cast<uint16_t>(index + 1));
  HidrawDevice dev{"/sys" + hid + "/hidraw/hidraw" + n, "/dev/hidraw" + n};
  // struct hidraw_devinfo: bus type 3 (USB) as 32 bits, vendor, product.
  if (node == Node::kAnswersIds)
    bed.LoadIoctl(dev.devnode, "HIDIOCGRAWINFO 0 03000000" + LeHex(vendor) + LeHex(product));
  // The parents first, as the kernel and udev finish them before the node:
  // the monitor looks at them as soon as the node's "add" arrives.
  std::string parents = "P: " + hid + "\nE: SUBSYSTEM=hid\nE: DRIVER=hid-generic\n";
  if (udev_ids) parents += "E: HID_ID=0003:0000" + Hex4(vendor) + ":0000" + Hex4(product) + "\n";
  parents += "\nP: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" +
             Hex4(vendor) + "\nA: idProduct=" + Hex4(product) + "\n";
  bed.Add(parents);
  std::string node_text = "P: " + hid + "/hidraw/hidraw" + n + "\n";
  if (node != Node::kMissing) node_text += "N: hidraw" + n + "\n";
  node_text += "E: DEVNAME=" + dev.devnode + "\nE: SUBSYSTEM=hidraw\nE: MAJOR=243\nE: MINOR=" + n +
               "\nA: dev=243:" + n + "\n";
  bed.Add(node_text);
  return dev;
}
