// The exported records: same layout from C and C++, byte for byte as hosts
// expect.
#include <gtest/gtest.h>

#include <cstddef>

#include "lumo.h"

extern "C" {
// These four are defined in header_c_check.c, so their values come from the C compiler; C linkage
// keeps the names unmangled for the linker.
std::size_t lumo_c_params_size(void);
std::size_t lumo_c_offset_calibrate(void);
std::size_t lumo_c_offset_divn(void);
std::size_t lumo_c_mes_map_offset(void);
}

TEST(LumoHeader, ParamsLayoutIsPackedAndSameInCAndCpp) {
  EXPECT_EQ(sizeof(LUMO_PARAMS), 64u);
  EXPECT_EQ(lumo_c_params_size(), 64u);
  EXPECT_EQ(offsetof(LUMO_PARAMS, codeLength), 12u);
  EXPECT_EQ(offsetof(LUMO_PARAMS, divN), 34u);
  EXPECT_EQ(lumo_c_offset_divn(), 34u);
  EXPECT_EQ(offsetof(LUMO_PARAMS, calibrate), 36u);
  EXPECT_EQ(lumo_c_offset_calibrate(), 36u);
  EXPECT_EQ(offsetof(LUMO_PARAMS, reserved), 44u);
  // Unlike the offsets above, this one has no fixed number: only C and C++ must agree.
  EXPECT_EQ(offsetof(LUMO_ASYNC_MES, map), lumo_c_mes_map_offset());
}

// Hosts are compiled with these numbers, so renumbering a code breaks hosts that are already
// built.
TEST(LumoHeader, CodesHaveTheirValues) {
  EXPECT_EQ(LUMO_SUCCESS, 0);
  EXPECT_EQ(LUMO_FAILURE, -1);
  EXPECT_EQ(LUMO_ALREADY_OPENED, -2);
  EXPECT_EQ(LUMO_INVALID_PARAM, -3);
  EXPECT_EQ(LUMO_MES_TOUCH, 5);
  EXPECT_EQ(LUMO_MES_CALIBRATED, 6);
  EXPECT_EQ(LUMO_STATUS_HOLD, 2);
}
