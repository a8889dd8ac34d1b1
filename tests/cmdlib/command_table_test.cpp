/*
 * Checks the command table's lookups by opcode and by name, and the limit that the record reader
 * takes from the length a record claims.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmdlib/commands.h"
#include "cmdlib/mes_reader.h"

namespace {

using cmdlib::Command;

TEST(CommandTable, EachDecoderNamesTheRepliesItKnows) {
  struct Case {
    uint8_t opcode;
    const char* console;
    const char* script;
  } cases[] = {
      {0, "unknown0", "unknown0"},
      {1, "CMD_Init()", "CMD_Init()"},
      {7, "unknown1", "unknown1"},
      {16, "CMD_SoftReset()", "CMD_SoftReset()"},
      {17, "CMD_SetScanConfig", "CMD_SetScanConfig"},
      {70, "CMD_GetTouchIDParam()", "unknown1"},
      {73, "unknown1", "CMD_SetTouchIdMaxNum()"},
      {225, "unknown1", "CMD_EnterFlashUpdata()"},
      {228, "unknown1", "CMD_WriteVerifyData()"},
      {229, "unknown1", "unknown1"},
      {255, "unknown1", "unknown1"},
  };
  // Both decoders are asked about each opcode because they know different sets: 70 has a name only
  // for the console, 73 only for the script.
  for (const Case& c : cases) {
    // The unary plus prints the opcode as a number; a uint8_t would be streamed as a character.
    EXPECT_STREQ(cmdlib::ReplyName(c.opcode, cmdlib::kNamedByConsole), c.console) << +c.opcode;
    EXPECT_STREQ(cmdlib::ReplyName(c.opcode, cmdlib::kNamedByScript), c.script) << +c.opcode;
  }
  // The older write-verify answers with the code of the ARM one; the ARM row comes first.
  EXPECT_EQ(cmdlib::ByOpcode(228)->command, Command::kWriteVerifyDataARM);
  EXPECT_EQ(cmdlib::ByName("CMD_GetVersion")->opcode, CMD_OP_GET_VERSION);
  EXPECT_EQ(cmdlib::ByName("CMD_Nothing"), nullptr);
}

TEST(MesReader, ReadsNothingAtOrPastTheRecordsLength) {
  // The buffer is longer than the claimed 30 bytes and full of 0xAB, so a read that went past the
  // length would show 0xAB where 0 is expected.
  std::vector<uint8_t> bytes(64, 0xAB);
  const uint32_t length = 30;
  std::memcpy(&bytes[CMD_MES_OFF_LENGTH], &length, 4);
  const cmdlib::MesReader r(reinterpret_cast<const CMD_ASYNC_MES*>(bytes.data()));
  EXPECT_TRUE(r.Holds(30));
  EXPECT_FALSE(r.Holds(31));
  EXPECT_EQ(r.U8(29), 0xAB);
  EXPECT_EQ(r.U8(30), 0);
  EXPECT_EQ(r.U16(29), 0x00AB);  // the byte at 30 is outside
  EXPECT_EQ(r.U32(1000000), 0u);
  // The version reply's fields end at 46: a 30-byte record does not hold them.
  EXPECT_FALSE(r.Holds(cmdlib::Info(Command::kGetVersion).reply));
  EXPECT_TRUE(r.Holds(cmdlib::Info(Command::kGetVersion).reply, 1));
}

}  // namespace
