// Controls: a dialog's controls reached by id, as the application's logic
// uses them (texts, check boxes and buttons, lists and their selection,
// progress bars, enable and show).
//
// No Qt here: the logic that works a page's controls (the console, the touch
// demo, the update workers and the report handler) is plain C++ over this
// role. DialogControls (dialog_controls.h) carries it out on a dialog; tests
// put a recorder in its place. Any thread may call a dialog's controls: the
// dialog carries the call over to the user-interface thread and waits for it.
#pragma once

#include <cstdint>
#include <string>

namespace framework {

class Controls {
 public:
  virtual ~Controls() = default;
  // Edit and static texts, button captions.
  virtual std::string GetText(int id) = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  // Check boxes and radio buttons; the pushed look of a push button.
  virtual bool IsChecked(int id) = 0;
  virtual void SetCheck(int id, bool on) = 0;
  virtual void SetPushed(int id, bool pushed) = 0;
  // Combo and list boxes: an item added at the end, the selection (-1: none).
  virtual void AddString(int id, const std::string& text) = 0;
  virtual int GetCurSel(int id) = 0;
  virtual void SetCurSel(int id, int index) = 0;
  // Progress bars: the position and the bar's colour (0x00BBGGRR).
  virtual void SetPos(int id, int pos) = 0;
  virtual void SetBarColor(int id, uint32_t rgb) = 0;
  virtual void Enable(int id, bool on) = 0;
  virtual void Show(int id, bool on) = 0;
};

}  // namespace framework
