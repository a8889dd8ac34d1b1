// DialogControls: the Controls role carried out on a dialog's own controls.
//
// `Role` is Controls or a page's role that extends it with what else the
// page's logic asks of its window (timers, message boxes, ...): the page
// derives from DialogControls<Role> and adds only those.
#pragma once

#include <string>
#include <type_traits>

#include "framework/controls.h"
#include "framework/dialog.h"

namespace framework {

template <class Role = Controls>
class DialogControls : public Role {
  static_assert(std::is_base_of_v<Controls, Role>, "the role extends Controls");

 public:
  explicit DialogControls(CDialog& dialog) : dialog_(dialog) {}

  std::string GetText(int id) override { return dialog_.GetText(id); }
  void SetText(int id, const std::string& text) override { dialog_.SetText(id, text); }
  bool IsChecked(int id) override { return dialog_.IsChecked(id); }
  void SetCheck(int id, bool on) override { dialog_.SetCheck(id, on); }
  void SetPushed(int id, bool pushed) override { dialog_.SetPushed(id, pushed); }
  void AddString(int id, const std::string& text) override { dialog_.AddString(id, text); }
  int GetCurSel(int id) override { return dialog_.GetCurSel(id); }
  void SetCurSel(int id, int index) override { dialog_.SetCurSel(id, index); }
  void SetPos(int id, int pos) override { dialog_.SetPos(id, pos); }
  void SetBarColor(int id, uint32_t rgb) override { dialog_.SetBarColor(id, rgb); }
  void Enable(int id, bool on) override { dialog_.Enable(id, on); }
  void Show(int id, bool on) override { dialog_.Show(id, on); }

 protected:
  CDialog& dialog() { return dialog_; }

 private:
  CDialog& dialog_;
};

}  // namespace framework
