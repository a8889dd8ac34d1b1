// CDialog's window and its life: creation (modal, modeless, child page),
// destruction, the window's place and size, data exchange, screenshots.
// Template building, controls, messages and timers have files of their own
// (dialog_build.cpp, dialog_controls.cpp, dialog_messages.cpp,
// dialog_timers.cpp).
#include "framework/dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <QIcon>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

#include "dialog_parts.h"
#include "framework/ui_thread.h"
#include "widgets.h"

namespace framework {

using detail::Q;

CDialog::CDialog(DialogTemplate tmpl) : tmpl_(std::move(tmpl)) {}

// After DoModal or DestroyWindow widget_ is already null and nothing is left to do. Otherwise the
// widget is deleted on the UI thread, the only one that may touch Qt widgets, and another thread
// waits for that.
CDialog::~CDialog() {
  if (widget_) {
    SetPostTarget(nullptr);
    widget_->Detach();
    if (OnUiThread()) {
      StopTimers();
      delete widget_;
    } else {
      DialogWidget* w = widget_;
      RunOnUi([this, w] {
        StopTimers();
        delete w;
      });
    }
  }
}

QWidget* CDialog::widget() const { return widget_; }

// Scales dialog units to pixels, rounding to the nearest: x counts quarters of base_x_, y eighths
// of base_y_. With base_x_ 6, 50 units give (300 + 2) / 4 = 75 pixels. The base units come from
// the font, so the window must have been created first.
QRect CDialog::MapDialogRect(int x, int y, int w, int h) const {
  auto mx = [&](int v) { return (v * base_x_ + 2) / 4; };
  auto my = [&](int v) { return (v * base_y_ + 4) / 8; };
  return QRect(mx(x), my(y), mx(w), my(h));
}

// Blocks in exec() until the window ends. It runs on the calling thread without a hand-over, so
// call it on the UI thread. The result is end_code_, which EndDialog sets, not the value exec()
// returns.
int CDialog::DoModal(CDialog* parent) {
  parent_ = parent;
  modal_ = true;
  Build(parent ? parent->widget() : nullptr);
  OnInitDialog();
  UpdateData(false);
  // OnInitDialog or the data exchange may have destroyed the window already.
  if (!widget_) return end_code_;
  widget_->setModal(true);
  ScheduleScreenshotFromEnvironment();
  widget_->exec();
  int result = end_code_;
  DialogWidget* w = widget_;
  widget_ = nullptr;
  SetPostTarget(nullptr);
  w->Detach();
  w->deleteLater();
  controls_.clear();
  StopTimers();
  return result;
}

// Unlike DoModal, this does no UpdateData(false). A top-level window stays hidden until
// ShowWindow; only a child page is shown at once.
bool CDialog::Create(CDialog* parent) {
  return OnUi([&] {
    parent_ = parent;
    modal_ = false;
    QWidget* pw = nullptr;
    // A child page sits in the parent's client area, below its menu bar; a top-level dialog
    // belongs to the parent window itself.
    if (parent && parent->widget_) pw = tmpl_.child ? parent->widget_->client() : parent->widget_;
    Build(pw);
    OnInitDialog();
    if (tmpl_.child) widget_->show();
    return true;
  });
}

// A second call finds widget_ null and returns. Deletion is deferred with deleteLater, so a
// handler running inside this window, such as a button's click, may call it.
void CDialog::DestroyWindow() {
  RunOnUi([&] {
    if (!widget_) return;
    StopTimers();
    DialogWidget* w = widget_;
    widget_ = nullptr;
    SetPostTarget(nullptr);
    controls_.clear();
    menu_actions_.clear();
    w->Detach();
    w->hide();
    w->deleteLater();
  });
}

void CDialog::EndDialog(int result) {
  RunOnUi([&] {
    // Stored before done(), because DoModal reads it as soon as exec() returns.
    end_code_ = result;
    if (!widget_) return;
    if (modal_)
      widget_->done(result);
    else
      widget_->hide();
  });
}

void CDialog::ShowWindow(bool show) {
  RunOnUi([&] {
    if (widget_) widget_->setVisible(show);
  });
}

bool CDialog::IsWindowVisible() {
  return OnUi([&] { return widget_ && widget_->isVisible(); });
}

void CDialog::MoveWindow(const QRect& rect) {
  RunOnUi([&] {
    if (!widget_) return;
    widget_->setGeometry(rect);
    // The client area can widen but never narrows here: 300 pixels wide, it stays 300 for a
    // 200-pixel rectangle and becomes 400 for a 400-pixel one. Its height is kept.
    widget_->client()->setGeometry(0, menu_height_, std::max(rect.width(), widget_->client()->width()),
                                   widget_->client()->height());
    widget_->update();
  });
}

QSize CDialog::ClientSize() {
  return OnUi([&] { return widget_ ? widget_->client()->size() : QSize(); });
}

// The menu's height comes on top for a top-level window: 300 x 200 under a 20-pixel menu makes a
// fixed 300 x 220 window.
void CDialog::SetClientSize(const QSize& size) {
  RunOnUi([&] {
    if (!widget_) return;
    widget_->client()->setGeometry(0, menu_height_, size.width(), size.height());
    if (tmpl_.child)
      widget_->resize(size);
    else
      widget_->setFixedSize(size.width(), size.height() + menu_height_);
    if (auto* bar = widget_->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
      bar->setGeometry(0, 0, size.width(), menu_height_);
  });
}

// In client-area coordinates, since the controls are children of that area; a null rectangle when
// there is no such control.
QRect CDialog::ControlRect(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    return w ? w->geometry() : QRect();
  });
}

void CDialog::MoveControl(int id, const QRect& rect) {
  RunOnUi([&] {
    if (QWidget* w = control(id)) w->setGeometry(rect);
  });
}

QRect CDialog::WindowRect() {
  return OnUi([&] { return widget_ ? widget_->geometry() : QRect(); });
}

void CDialog::SetWindowText(const std::string& text) {
  RunOnUi([&] {
    if (widget_) widget_->setWindowTitle(Q(text));
  });
}

std::string CDialog::WindowText() {
  return OnUi([&] { return widget_ ? widget_->windowTitle().toStdString() : std::string(); });
}

void CDialog::UpdateData(bool save) {
  RunOnUi([&] {
    CDataExchange dx{save, this};
    DoDataExchange(&dx);
  });
}

void CDialog::SetIcon(const QImage& icon) {
  RunOnUi([&] {
    if (widget_) widget_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  });
}

void CDialog::ScheduleScreenshotFromEnvironment() {
  // VELKA_SCREENSHOT=file.png saves the first modal window once it has been
  // shown for VELKA_SCREENSHOT_DELAY_MS (default 500 ms); with
  // VELKA_SCREENSHOT_CLOSE=1 the window is then closed as by its close box.
  static bool done = false;
  const char* path = std::getenv("VELKA_SCREENSHOT");
  // The flag is shared by all dialogs, so later modal windows schedule nothing.
  if (done || !path || !*path) return;
  done = true;
  const char* d = std::getenv("VELKA_SCREENSHOT_DELAY_MS");
  int delay = d && *d ? std::atoi(d) : 500;
  const char* c = std::getenv("VELKA_SCREENSHOT_CLOSE");
  bool close = c && std::strcmp(c, "1") == 0;
  std::string file = path;
  // With widget_ as the context, Qt drops the shot if the widget is deleted first.
  QTimer::singleShot(delay, widget_, [this, file, close] {
    SaveScreenshot(*this, file);
    if (close) HandleClose();
  });
}

// False when the dialog has no window or the file can't be written.
bool SaveScreenshot(CDialog& dialog, const std::string& path) {
  return OnUi([&] {
    QWidget* w = dialog.widget();
    if (!w) return false;
    return w->grab().save(QString::fromStdString(path), "PNG");
  });
}

}  // namespace framework
