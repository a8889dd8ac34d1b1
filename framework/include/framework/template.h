// Dialog templates as data: what a dialog resource holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace framework {

enum class ControlKind {
  kStatic,       // a text label
  kFrame,        // a static frame; also a drawing surface
  kEdit,
  kButton,
  kCheckBox,
  kRadioButton,
  kGroupBox,
  kListBox,
  kComboBox,     // drop-down list
  kProgressBar,
  kTabControl,
  kIcon,         // a static icon; its text is the icon resource's number
};

// Style bits that change behaviour or look.
enum ControlStyle : uint32_t {
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kReadOnly = 1u << 2,
  kCentred = 1u << 3,
  kGroupStart = 1u << 4,  // starts a radio group (and a tab group)
  kDigitsOnly = 1u << 5,
  kVScroll = 1u << 6,
  kBorder = 1u << 7,
  kNotify = 1u << 8,
  kDefaultButton = 1u << 9,
  kChecked = 1u << 10,   // a check box or radio button checked in the template
  kWhiteFrame = 1u << 11,
  kRightAlign = 1u << 12,
};

struct ControlTemplate {
  int id;  // -1 for controls without an id
  ControlKind kind;
  int x, y, w, h;  // dialog units
  std::string text;
  uint32_t style = 0;
};

struct MenuItem {
  int id;  // 0: separator
  std::string text;
  // A toggle: drawn with a check box whose mark follows CheckMenuItem. Other
  // items are plain commands and draw none (their check state is still kept).
  bool toggle = false;
};

struct MenuTemplate {
  std::string title;
  std::vector<MenuItem> items;
};

struct DialogTemplate {
  int id;
  std::string caption;
  int w, h;  // dialog units
  std::string font = "MS Shell Dlg";
  int font_size = 8;
  bool child = false;        // a page without frame inside another window
  bool system_menu = true;
  bool minimize_box = false;
  std::vector<MenuTemplate> menu;  // empty: no menu bar
  std::vector<ControlTemplate> controls;
};

}  // namespace framework
