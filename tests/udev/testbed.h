// A umockdev test bed: a mocked /sys, /dev and uevent stream that the real
// libudev paths of the platform layer read, for tests run under
// umockdev-wrapper (which preloads the library that redirects them).
#pragma once

#include <gtest/gtest.h>
#include <umockdev.h>

#include <fstream>
#include <string>

class Testbed {
 public:
  Testbed() : bed_(umockdev_testbed_new()) {}
  ~Testbed() { g_object_unref(bed_); }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Only meaningful once a test bed exists (it sets UMOCKDEV_DIR).
  static bool Active() { return umockdev_in_mock_environment(); }

  // Devices in umockdev-record's text form, one paragraph each, the device
  // before its parents. A /dev node exists only for a device with an "N:" line.
  void Add(const std::string& description) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_, description.c_str(), &error)) {
      ADD_FAILURE() << "umockdev: " << (error ? error->message : "?") << "\n" << description;
      if (error) g_error_free(error);
    }
  }

  // What `devnode` answers to ioctls, in umockdev-record's ioctl form; load it
  // before the node is added.
  void LoadIoctl(const std::string& devnode, const std::string& record) {
    gchar* root = umockdev_testbed_get_root_dir(bed_);
    const std::string file = std::string(root) + "/ioctl-" + std::to_string(++ioctl_files_);
    g_free(root);
    std::ofstream(file) << "@DEV " << devnode << "\n" << record << "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_load_ioctl(bed_, devnode.c_str(), file.c_str(), &error)) {
      ADD_FAILURE() << "umockdev ioctl: " << (error ? error->message : "?");
      if (error) g_error_free(error);
    }
  }

  // `action` is "add", "remove" or "change"; `syspath` starts with "/sys/".
  void Uevent(const std::string& syspath, const char* action) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), action);
  }

 private:
  UMockdevTestbed* bed_;
  int ioctl_files_ = 0;
};

// For a fixture's SetUp, once its test bed exists.
#define SKIP_OUTSIDE_MOCK_ENVIRONMENT()                                   \
  do {                                                                    \
    if (!Testbed::Active()) GTEST_SKIP() << "not run under umockdev-wrapper"; \
  } while (0)
