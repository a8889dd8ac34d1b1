#include "widgets.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

#include "framework/dialog.h"
#include "events.h"

namespace framework {

DialogWidget::DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), owner_(owner), client_(new QWidget(this)) {
  // QDialog turns a plain widget into a window; a page must stay a child.
  if ((flags & Qt::WindowType_Mask) == Qt::Widget) setWindowFlags(Qt::Widget);
}

void DialogWidget::closeEvent(QCloseEvent* e) {
  // The owner decides; the window goes only through EndDialog/DestroyWindow.
  e->ignore();
  if (owner_) owner_->HandleClose();
}

void DialogWidget::keyPressEvent(QKeyEvent* e) {
  const bool dialog_key = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
                          e->key() == Qt::Key_Escape;
  if (dialog_key && owner_ && owner_->FiltersDialogKeys()) {
    e->accept();  // the focused control had its chance; no dialog-key processing
    return;
  }
  QDialog::keyPressEvent(e);
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* e) {
  if (!owner_) return;
  QMenu menu(this);
  for (const auto& [id, text] : owner_->SystemMenuItems()) {
    if (id == 0) {
      menu.addSeparator();
      continue;
    }
    int command = id;  // "&" marks the mnemonic in Qt as on Windows
    menu.addAction(QString::fromStdString(text), [this, command] {
      if (owner_) owner_->SendSysCommand(command);
    });
  }
  if (menu.actions().isEmpty()) return;
  menu.exec(e->globalPos());
}

void DialogWidget::reject() {
  if (owner_) owner_->OnCancel();
}

void DialogWidget::accept() {
  if (owner_) owner_->OnOK();
}

bool DialogWidget::event(QEvent* e) {
  // A posted event was made on another thread and reached us through Qt's
  // queue, whose lock ThreadSanitizer cannot see: read its type under the
  // hand-over lock its constructor took.
  bool posted;
  {
    std::lock_guard<std::mutex> g(HandoverMutex());
    posted = e->type() == PostedEvent::kType;
  }
  if (owner_ && posted) {
    static_cast<PostedEvent*>(e)->Run();
    return true;
  }
  return QDialog::event(e);
}

SurfaceWidget::SurfaceWidget(QWidget* parent, bool white_frame)
    : QFrame(parent), white_frame_(white_frame) {}

void SurfaceWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!image.isNull()) p.drawImage(0, 0, image);
  if (white_frame_) {
    p.setPen(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

TabWidget::TabWidget(QWidget* parent) : QFrame(parent), bar_(new QTabBar(this)) {
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
}

void TabWidget::resizeEvent(QResizeEvent*) {
  bar_->setGeometry(2, 0, width() - 4, bar_->sizeHint().height());
}

QRect TabWidget::DisplayRect() const {
  int top = bar_->sizeHint().height();
  return QRect(4, top + 2, width() - 8, height() - top - 6);
}

void TabWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionTabWidgetFrame opt;
  opt.initFrom(this);
  int top = bar_->sizeHint().height() - 1;
  opt.rect = QRect(0, top, width(), height() - top);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

}  // namespace framework
