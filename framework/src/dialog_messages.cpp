// Message routing: commands, clicks and selection changes to their
// handlers, posted user messages and device changes, the close message and
// keys, and the handlers' registration.
#include "framework/dialog.h"

#include <QCoreApplication>

#include "events.h"
#include "framework/ui_thread.h"
#include "widgets.h"

namespace framework {

// SendClose, PostClose and the close system command meet here, so one test of the flag covers
// them.
void CDialog::HandleClose() {
  if (!system_close_enabled_) return;
  OnClose();
}

void CDialog::SendCommand(int id) {
  RunOnUi([&] {
    if (auto it = commands_.find(id); it != commands_.end()) {
      // Runs a copy, since a handler that registers another for the same id would otherwise
      // destroy the function being run. A registered command also takes the place of OnOK or
      // OnCancel.
      auto fn = it->second;
      fn();
    } else if (id == kIdOkButton) {
      OnOK();
    } else if (id == kIdCancelButton) {
      OnCancel();
    }
  });
}

void CDialog::SendSysCommand(int id) {
  RunOnUi([&] {
    // A handler that returns true has dealt with the command, and the close below is skipped.
    if (sys_command_ && sys_command_(id)) return;
    // Windows keeps the low four bits of a system command for itself, so they are masked off
    // before comparing.
    if ((id & 0xFFF0) == kScClose) HandleClose();
  });
}

// SetCurSel serves combo boxes and lists, the cast below serves tabs. Dispatch comes last so that
// the handler sees the new selection.
void CDialog::SelectItem(int id, int index) {
  RunOnUi([&] {
    SetCurSel(id, index);
    if (auto* t = dynamic_cast<TabWidget*>(control(id))) t->bar()->setCurrentIndex(index);
    Dispatch(id, true);
  });
}

// OK and Cancel without a click handler go on to SendCommand; other ids without a handler are
// ignored.
void CDialog::Dispatch(int id, bool selchange) {
  auto& table = selchange ? selchange_ : clicked_;
  auto it = table.find(id);
  if (it != table.end()) {
    auto fn = it->second;
    fn();
  } else if (!selchange && (id == kIdOkButton || id == kIdCancelButton)) {
    SendCommand(id);
  }
}

// While the target is null, Post drops what it is given.
void CDialog::SetPostTarget(DialogWidget* w) {
  std::lock_guard<std::mutex> g(post_mutex_);
  post_target_ = w;
}

void CDialog::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(post_mutex_);
  // Under the lock the window cannot be deleted: it is cleared first.
  if (post_target_) QCoreApplication::postEvent(post_target_, new PostedEvent(std::move(fn)));
}

// The handler is looked up on arrival, not on posting, and its result is discarded because nobody
// waits for it.
void CDialog::PostMessage(int msg, intptr_t wparam, intptr_t lparam) {
  Post([this, msg, wparam, lparam] {
    if (auto it = messages_.find(msg); it != messages_.end()) {
      auto fn = it->second;
      fn(wparam, lparam);
    }
  });
}

void CDialog::PostDeviceChange(const DeviceChange& change) {
  Post([this, change] {
    if (device_change_) device_change_(change);
  });
}

void CDialog::PostClose() {
  Post([this] { HandleClose(); });
}

void CDialog::SendClose() { RunOnUi([&] { HandleClose(); }); }


// Registering an id again replaces its handler.
void CDialog::OnClicked(int id, std::function<void()> fn) { clicked_[id] = std::move(fn); }
void CDialog::OnSelChange(int id, std::function<void()> fn) { selchange_[id] = std::move(fn); }
void CDialog::OnCommand(int id, std::function<void()> fn) { commands_[id] = std::move(fn); }
void CDialog::OnTimer(int id, std::function<void()> fn) { timer_handlers_[id] = std::move(fn); }
void CDialog::OnMessage(int msg, std::function<intptr_t(intptr_t, intptr_t)> fn) {
  messages_[msg] = std::move(fn);
}
void CDialog::OnDeviceChange(std::function<void(const DeviceChange&)> fn) {
  device_change_ = std::move(fn);
}
void CDialog::OnSysCommand(std::function<bool(int)> fn) { sys_command_ = std::move(fn); }

}  // namespace framework
