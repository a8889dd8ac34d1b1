// The version-up panel hearing the controller through the real udev path:
// the board's hidraw node arriving after Reset, and the kernel announcing it
// twice.
// GLib's headers before Qt's, whose keyword macros ("signals") they trip on.
#include "mock_hidraw.h"
#include "testbed.h"

#include "../nubrio/gui/gui_fixture.h"
#include "tab2_dialog.h"
#include "update_state.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;

namespace {

class PanelUdevTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_MOCK_ENVIRONMENT();
    unsetenv("VELKA_HID_VENDOR");
    unsetenv("VELKA_HID_PRODUCTS");
    GuiTest::SetUp();
    nubrio::SharedUpdateState().Reset();
    set_up_ = true;
  }
  void TearDown() override {
    if (!set_up_) return;
    CloseMainWindow();
    GuiTest::TearDown();
  }
  std::string LastLogText() {
    // The text after the time stamp.
    const auto lines = dlg_->LogLines();
    return lines.empty() || lines.back().size() <= 26 ? "" : lines.back().substr(26);
  }

  Testbed bed_;  // before the panel, whose monitor connects to its uevent stream
  bool set_up_ = false;
};

// A repeated "add" without a removal between (a driver rebind, "udevadm
// trigger") counts like any two arrivals in a row: the first is the board's
// return, the second is ignored, the third counts again.
TEST_F(PanelUdevTest, BoardReturnAfterResetAndARepeatedAdd) {
  // The simulated board's own return after its reset stays out of the way:
  // here the mocked node is the board.
  sim_->SetResetAbsenceMs(3600 * 1000);
  nubrio::CTab2Dialog& p = OpenMainWindow().version_up_panel();
  auto& toggle = nubrio::SharedUpdateState().device_toggle;
  Click(p, nubrio::ids::kReset);
  ASSERT_TRUE(p.reset_pending());

  const HidrawDevice board = AddHidraw(bed_, 0, 0x1FC9, 0x0100, Node::kAnswersIds);
  ASSERT_TRUE(PumpUntil([&] { return !p.reset_pending(); }));
  EXPECT_EQ(LastLogText(), "Reset OK");
  EXPECT_EQ(toggle, 1);
  const size_t lines = dlg_->LogLines().size();

  bed_.Uevent(board.syspath, "add");
  ASSERT_TRUE(PumpUntil([&] { return toggle == 0; }));
  EXPECT_EQ(dlg_->LogLines().size(), lines);  // ignored: nothing logged

  bed_.Uevent(board.syspath, "add");
  ASSERT_TRUE(PumpUntil([&] { return toggle == 1; }));
}

}  // namespace
