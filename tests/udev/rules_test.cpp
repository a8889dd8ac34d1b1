// The udev rules must give access to the very ids the programs look for by
// default; a changed default without a changed rule locks the operator out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <set>
#include <sstream>
#include <string>

#include "platform/hid_monitor.h"

namespace {

std::string Hex4(uint16_t v) {
  char s[5];
  std::snprintf(s, sizeof s, "%04x", v);
  return s;
}

// The rule lines, comments and blank lines left out.
std::vector<std::string> RuleLines() {
  std::ifstream in(std::string(VELKA_UDEV_DIR) + "/" + platform::kUdevRulesFile);
  EXPECT_TRUE(in) << "no " << platform::kUdevRulesFile << " in " << VELKA_UDEV_DIR;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// "a|b|c" of a match key of `line`, e.g. ATTRS{idProduct}.
std::set<std::string> Alternatives(const std::string& line, const std::string& key) {
  std::set<std::string> values;
  const size_t at = line.find(key + "==\"");
  if (at == std::string::npos) return values;
  std::stringstream list(line.substr(at + key.size() + 3, line.find('"', at + key.size() + 3) -
                                                               (at + key.size() + 3)));
  for (std::string v; std::getline(list, v, '|');) values.insert(v);
  return values;
}

TEST(UdevRulesTest, TheControllersHidrawNodesGoToTheSeatUser) {
  unsetenv("VELKA_HID_VENDOR");
  unsetenv("VELKA_HID_PRODUCTS");
  const platform::UsbIds ids = platform::ControllerUsbIds();
  const std::set<std::string> products{Hex4(ids.products[0]), Hex4(ids.products[1]),
                                       Hex4(ids.products[2])};
  int hidraw_rules = 0;
  for (const std::string& line : RuleLines()) {
    EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
    if (line.find("SUBSYSTEM==\"hidraw\"") == std::string::npos) continue;
    ++hidraw_rules;
    EXPECT_EQ(Alternatives(line, "ATTRS{idVendor}"), std::set<std::string>{Hex4(ids.vendor)});
    EXPECT_EQ(Alternatives(line, "ATTRS{idProduct}"), products);
  }
  EXPECT_EQ(hidraw_rules, 1);
}

}  // namespace
