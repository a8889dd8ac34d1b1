// Qt widgets that stand in for the controls without a direct Qt counterpart.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QTabBar>

namespace framework {

class CDialog;

// The dialog window: routes close, keys and posted events to its CDialog.
class DialogWidget : public QDialog {
 public:
  DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags);
  QWidget* client() const { return client_; }
  void Detach() { owner_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;
  // The window's system menu items (an appended About, say) on a right click,
  // as the title bar's menu offers them on Windows.
  void contextMenuEvent(QContextMenuEvent* e) override;
  void accept() override;
  bool event(QEvent* e) override;

 private:
  CDialog* owner_;
  QWidget* client_;
};

// A static control used as a drawing surface; keeps what was drawn.
class SurfaceWidget : public QFrame {
 public:
  explicit SurfaceWidget(QWidget* parent, bool white_frame);
  QImage image;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool white_frame_;
};

// A tab control: the tabs along the top and a frame around the display area.
class TabWidget : public QFrame {
 public:
  explicit TabWidget(QWidget* parent);
  QTabBar* bar() const { return bar_; }
  // The display area in this widget's co-ordinates.
  QRect DisplayRect() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QTabBar* bar_;
};

}  // namespace framework
