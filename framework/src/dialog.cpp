#include "framework/dialog.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QKeyEvent>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "events.h"
#include "framework/ui_thread.h"
#include "platform/clock.h"
#include "widgets.h"

namespace framework {
namespace {

std::atomic<bool> g_manual_timers{false};
std::atomic<bool> g_timer_fails{false};
std::mutex g_live_mutex;  // guards g_live
std::set<CDialog*> g_live;

QFont DialogFont(const std::string& face, int points) {
  // The Windows dialog face is not on Linux; a metric-compatible sans face at
  // the pixel size Windows uses for it at 96 dpi keeps the layout.
  QFont f(face == "MS Shell Dlg" || face == "MS Sans Serif" ? QString("Liberation Sans")
                                                            : QString::fromStdString(face));
  f.setPixelSize(points * 96 / 72);
  return f;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::function<QImage(int)>& IconResources() {
  static std::function<QImage(int)> lookup;  // set once at start-up, read on the UI thread
  return lookup;
}

// List box rows one font line high (the font's line spacing), with no
// margin, as the platform draws them: descenders and underscores stay inside
// their row. (Qt's styles would add a margin above and below each row.)
int ListRowHeight(const QFont& font) { return QFontMetrics(font).lineSpacing(); }

class LineRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), ListRowHeight(option.font));
  }
};

// The height a list box takes: whole rows, as many as come nearest to what
// its template height holds. The platform sizes list boxes to whole rows the
// same way, so the last visible row is never cut; rounding to the nearest
// (not down) keeps the rows its template was drawn for where our line is a
// little taller than the platform's: the log's 73 units hold nine lines.
int WholeRowsHeight(int template_height, int frame, int row) {
  const int inner = std::max(template_height - 2 * frame, row);
  const int rows = (inner + row / 2) / row;
  return rows * row + 2 * frame;
}

// Read-only edits drawn as the platform draws them: on the dialog's face
// colour instead of the edit's white, so they do not look editable.
void DrawAsReadOnly(QLineEdit* e) {
  QPalette p = e->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  e->setPalette(p);
}

// The style that draws a group box's title inside its top border line, as
// the platform's group boxes look (Fusion puts the title above the frame).
QStyle* GroupBoxStyle() {
  static QStyle* style = [] {
    QStyle* st = QStyleFactory::create("Windows");
    if (st) st->setParent(qApp);
    return st;
  }();
  return style;
}

QColor FromRgb(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

}  // namespace

CDialog::CDialog(DialogTemplate tmpl) : tmpl_(std::move(tmpl)) {
  std::lock_guard<std::mutex> g(g_live_mutex);
  g_live.insert(this);
}

CDialog::~CDialog() {
  {
    std::lock_guard<std::mutex> g(g_live_mutex);
    g_live.erase(this);
  }
  if (widget_) {
    SetPostTarget(nullptr);
    widget_->Detach();
    if (OnUiThread()) {
      delete widget_;
    } else {
      DialogWidget* w = widget_;
      RunOnUi([w] { delete w; });
    }
  }
}

QWidget* CDialog::widget() const { return widget_; }

QRect CDialog::MapDialogRect(int x, int y, int w, int h) const {
  auto mx = [&](int v) { return (v * base_x_ + 2) / 4; };
  auto my = [&](int v) { return (v * base_y_ + 4) / 8; };
  return QRect(mx(x), my(y), mx(w), my(h));
}

void CDialog::Build(QWidget* parent_widget) {
  Qt::WindowFlags flags;
  if (tmpl_.child) {
    flags = Qt::Widget;
  } else {
    flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tmpl_.system_menu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tmpl_.minimize_box) flags |= Qt::WindowMinimizeButtonHint;
  }
  widget_ = new DialogWidget(this, parent_widget, flags);
  SetPostTarget(widget_);
  QFont font = DialogFont(tmpl_.font, tmpl_.font_size);
  widget_->setFont(font);
  {
    // Base units as Windows takes them: the average width of the alphabet and
    // the font height.
    QFontMetrics fm(font);
    base_x_ = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    base_y_ = fm.height();
  }
  if (!tmpl_.child) widget_->setWindowTitle(Q(tmpl_.caption));

  if (!tmpl_.menu.empty()) {
    auto* bar = new QMenuBar(widget_);
    for (const MenuTemplate& m : tmpl_.menu) {
      QMenu* menu = bar->addMenu(Q(m.title));
      for (const MenuItem& item : m.items) {
        if (item.id == 0) {
          menu->addSeparator();
          continue;
        }
        QAction* a = menu->addAction(Q(item.text));
        a->setCheckable(item.toggle);
        a->setChecked(menu_checks_[item.id]);
        int id = item.id;
        QObject::connect(a, &QAction::triggered, widget_, [this, id, a] {
          a->setChecked(menu_checks_[id]);  // only CheckMenuItem changes the mark
          SendCommand(id);
        });
        menu_actions_[item.id] = a;
      }
    }
    menu_height_ = bar->sizeHint().height();
    bar->setGeometry(0, 0, MapDialogRect(0, 0, tmpl_.w, 0).width(), menu_height_);
  }
  QRect client = MapDialogRect(0, 0, tmpl_.w, tmpl_.h);
  widget_->client()->setGeometry(0, menu_height_, client.width(), client.height());
  if (tmpl_.child)
    widget_->resize(client.size());
  else
    widget_->setFixedSize(client.width(), client.height() + menu_height_);

  QButtonGroup* radio_group = nullptr;
  QWidget* parent = widget_->client();
  for (const ControlTemplate& c : tmpl_.controls) {
    QWidget* w = nullptr;
    const QString text = Q(c.text);
    switch (c.kind) {
      case ControlKind::kStatic: {
        auto* l = new QLabel(text, parent);
        if (c.style & kCentred) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        if (c.style & kRightAlign) l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        w = l;
        break;
      }
      case ControlKind::kIcon: {
        auto* l = new QLabel(parent);
        bool numbered = false;
        const int icon_id = text.toInt(&numbered);
        if (numbered && IconResources()) {
          const QImage icon = IconResources()(icon_id);
          if (!icon.isNull()) l->setPixmap(QPixmap::fromImage(icon));
        }
        w = l;
        break;
      }
      case ControlKind::kFrame:
        w = new SurfaceWidget(parent, c.style & kWhiteFrame);
        break;
      case ControlKind::kEdit: {
        auto* e = new QLineEdit(text, parent);
        if (c.style & kReadOnly) {
          e->setReadOnly(true);
          DrawAsReadOnly(e);
        }
        if (c.style & kCentred) e->setAlignment(Qt::AlignHCenter);
        if (c.style & kDigitsOnly)
          e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        w = e;
        break;
      }
      case ControlKind::kButton: {
        auto* b = new QPushButton(text, parent);
        b->setAutoDefault(false);
        b->setDefault(c.style & kDefaultButton);
        int id = c.id;
        QObject::connect(b, &QPushButton::clicked, widget_, [this, id] { Dispatch(id, false); });
        w = b;
        break;
      }
      case ControlKind::kCheckBox: {
        auto* b = new QCheckBox(text, parent);
        b->setChecked(c.style & kChecked);
        int id = c.id;
        QObject::connect(b, &QCheckBox::clicked, widget_, [this, id] { Dispatch(id, false); });
        w = b;
        break;
      }
      case ControlKind::kRadioButton: {
        auto* b = new QRadioButton(text, parent);
        if (!radio_group || (c.style & kGroupStart)) {
          radio_group = new QButtonGroup(widget_);
          radio_group->setExclusive(true);
        }
        radio_group->addButton(b);
        b->setChecked(c.style & kChecked);
        int id = c.id;
        QObject::connect(b, &QRadioButton::clicked, widget_, [this, id] { Dispatch(id, false); });
        w = b;
        break;
      }
      case ControlKind::kGroupBox: {
        auto* g = new QGroupBox(text, parent);
        if (QStyle* st = GroupBoxStyle()) g->setStyle(st);
        w = g;
        break;
      }
      case ControlKind::kListBox: {
        auto* l = new QListWidget(parent);
        l->setVerticalScrollBarPolicy((c.style & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                           : Qt::ScrollBarAsNeeded);
        // No template here asks for a horizontal scroll bar; one would take
        // a row's height from the list.
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->setUniformItemSizes(true);
        l->setItemDelegate(new LineRowDelegate(l));
        int id = c.id;
        QObject::connect(l, &QListWidget::currentRowChanged, widget_, [this, id](int) {
          Dispatch(id, true);
        });
        w = l;
        break;
      }
      case ControlKind::kComboBox: {
        auto* cb = new QComboBox(parent);
        int id = c.id;
        QObject::connect(cb, QOverload<int>::of(&QComboBox::activated), widget_,
                         [this, id](int) { Dispatch(id, true); });
        w = cb;
        break;
      }
      case ControlKind::kProgressBar: {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        w = p;
        break;
      }
      case ControlKind::kTabControl: {
        auto* t = new TabWidget(parent);
        int id = c.id;
        QObject::connect(t->bar(), &QTabBar::tabBarClicked, widget_, [this, id](int index) {
          // Selecting a tab, even the one already selected, shows its page.
          auto* tw = static_cast<TabWidget*>(controls_[id]);
          tw->bar()->setCurrentIndex(index);
          Dispatch(id, true);
        });
        w = t;
        break;
      }
    }
    QRect r = MapDialogRect(c.x, c.y, c.w, c.h);
    // A drop-down list's template height is that of its open list; closed it
    // is one line high.
    if (c.kind == ControlKind::kComboBox) r.setHeight(w->sizeHint().height());
    if (c.kind == ControlKind::kListBox) {
      auto* l = static_cast<QListWidget*>(w);
      r.setHeight(WholeRowsHeight(r.height(), l->frameWidth(), ListRowHeight(font)));
    }
    // A static icon takes its icon's size, whatever the template says.
    if (c.kind == ControlKind::kIcon) {
      const QPixmap icon = static_cast<QLabel*>(w)->pixmap();
      if (!icon.isNull()) r.setSize(icon.size());
    }
    w->setGeometry(r);
    // Stacking as the platform stacks a dialog's controls: a template entry
    // lies above every later one where they overlap (Qt puts the newest
    // child on top, so each one goes to the bottom as it is made). Labels,
    // icons and group boxes let clicks through to what lies below them, as
    // the platform's static controls do.
    w->lower();
    if (c.kind == ControlKind::kStatic || c.kind == ControlKind::kIcon ||
        c.kind == ControlKind::kGroupBox) {
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (c.style & kHidden) w->hide();
    if (c.style & kDisabled) w->setEnabled(false);
    if (c.id >= 0) {
      w->setObjectName(QString::number(c.id));
      controls_[c.id] = w;
    }
  }
}

int CDialog::DoModal(CDialog* parent) {
  parent_ = parent;
  modal_ = true;
  Build(parent ? parent->widget() : nullptr);
  OnInitDialog();
  UpdateData(false);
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
  timers_.clear();
  return result;
}

bool CDialog::Create(CDialog* parent) {
  return OnUi([&] {
    parent_ = parent;
    modal_ = false;
    QWidget* pw = nullptr;
    if (parent && parent->widget_) pw = tmpl_.child ? parent->widget_->client() : parent->widget_;
    Build(pw);
    OnInitDialog();
    if (tmpl_.child) widget_->show();
    return true;
  });
}

void CDialog::DestroyWindow() {
  RunOnUi([&] {
    if (!widget_) return;
    for (auto& [id, t] : timers_)
      if (t.qt) t.qt->stop();
    timers_.clear();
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
    end_code_ = result;
    if (!widget_) return;
    if (modal_)
      widget_->done(result);
    else
      widget_->hide();
  });
}

void CDialog::HandleClose() {
  if (!system_close_enabled_) return;
  OnClose();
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
    widget_->client()->setGeometry(0, menu_height_, std::max(rect.width(), widget_->client()->width()),
                                   widget_->client()->height());
    widget_->update();
  });
}

QSize CDialog::ClientSize() {
  return OnUi([&] { return widget_ ? widget_->client()->size() : QSize(); });
}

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

namespace {
std::mutex g_missing_mutex;  // guards g_missing
MissingControlHandler g_missing;
}  // namespace

void SetMissingControlHandler(MissingControlHandler handler) {
  std::lock_guard<std::mutex> g(g_missing_mutex);
  g_missing = std::move(handler);
}

QWidget* CDialog::control(int id) {
  auto it = controls_.find(id);
  if (it != controls_.end()) return it->second;
  const bool in_template = std::any_of(tmpl_.controls.begin(), tmpl_.controls.end(),
                                       [&](const ControlTemplate& c) { return c.id == id; });
  if (!in_template) {
    MissingControlHandler handler;
    {
      std::lock_guard<std::mutex> g(g_missing_mutex);
      handler = g_missing;
    }
    if (handler)
      handler(tmpl_.id, id);
    else
      std::fprintf(stderr, "framework: dialog %d has no control %d\n", tmpl_.id, id);
  }
  return nullptr;
}

bool CDialog::HasControl(int id) {
  return OnUi([&] { return controls_.count(id) > 0; });
}

std::string CDialog::GetText(int id) {
  return OnUi([&]() -> std::string {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
    return {};
  });
}

void CDialog::SetText(int id, const std::string& text) {
  RunOnUi([&] {
    QWidget* w = control(id);
    const QString t = Q(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  });
}

void CDialog::Enable(int id, bool on) {
  RunOnUi([&] {
    if (QWidget* w = control(id)) w->setEnabled(on);
  });
}

bool CDialog::IsEnabled(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    return w && w->isEnabled();
  });
}

void CDialog::Show(int id, bool on) {
  RunOnUi([&] {
    if (QWidget* w = control(id)) w->setVisible(on);
  });
}

bool CDialog::IsVisible(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    return w && !w->isHidden();
  });
}

void CDialog::SetCheck(int id, bool on) {
  RunOnUi([&] {
    if (auto* b = qobject_cast<QAbstractButton*>(control(id))) {
      if (auto* g = b->group(); g && !on && b->isChecked()) {
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(true);
      } else {
        b->setChecked(on);
      }
    }
  });
}

bool CDialog::IsChecked(int id) {
  return OnUi([&] {
    auto* b = qobject_cast<QAbstractButton*>(control(id));
    return b && b->isChecked();
  });
}

void CDialog::CheckRadioButton(int first_id, int last_id, int id) {
  RunOnUi([&] {
    for (auto& [cid, w] : controls_)
      if (cid >= first_id && cid <= last_id && cid != id) SetCheck(cid, false);
    SetCheck(id, true);
  });
}

void CDialog::ResetContent(int id) {
  RunOnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) c->clear();
    else if (auto* l = qobject_cast<QListWidget*>(w)) l->clear();
  });
}

int CDialog::AddString(int id, const std::string& text) {
  return OnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      c->addItem(Q(text));
      return c->count() - 1;
    }
    if (auto* l = qobject_cast<QListWidget*>(w)) {
      l->addItem(Q(text));
      return l->count() - 1;
    }
    return -1;
  });
}

int CDialog::GetCount(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->count();
    if (auto* l = qobject_cast<QListWidget*>(w)) return l->count();
    return -1;
  });
}

std::string CDialog::GetItemText(int id, int index) {
  return OnUi([&]() -> std::string {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->itemText(index).toStdString();
    if (auto* l = qobject_cast<QListWidget*>(w))
      if (auto* item = l->item(index)) return item->text().toStdString();
    return {};
  });
}

int CDialog::GetCurSel(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
    if (auto* l = qobject_cast<QListWidget*>(w)) return l->currentRow();
    return -1;
  });
}

void CDialog::SetCurSel(int id, int index) {
  RunOnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      if (index >= -1 && index < c->count()) c->setCurrentIndex(index);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
      QSignalBlocker block(l);
      l->setCurrentRow(index);
    }
  });
}

int CDialog::GetTopIndex(int id) {
  return OnUi([&] {
    auto* l = qobject_cast<QListWidget*>(control(id));
    if (!l || l->count() == 0) return 0;
    QListWidgetItem* item = l->itemAt(2, 2);
    return item ? l->row(item) : 0;
  });
}

void CDialog::SetTopIndex(int id, int index) {
  RunOnUi([&] {
    auto* l = qobject_cast<QListWidget*>(control(id));
    if (!l || index < 0 || index >= l->count()) return;
    l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
  });
}

void CDialog::InitStorage(int id, int items, int bytes) {
  // Qt's list grows as needed; the reservation only matters to Windows.
  (void)id, (void)items, (void)bytes;
}

void CDialog::SetRange(int id, int low, int high) {
  RunOnUi([&] {
    if (auto* p = qobject_cast<QProgressBar*>(control(id))) p->setRange(low, high);
  });
}

void CDialog::SetPos(int id, int pos) {
  RunOnUi([&] {
    if (auto* p = qobject_cast<QProgressBar*>(control(id))) p->setValue(pos);
  });
}

int CDialog::GetPos(int id) {
  return OnUi([&] {
    auto* p = qobject_cast<QProgressBar*>(control(id));
    return p ? p->value() : 0;
  });
}

void CDialog::SetBarColor(int id, uint32_t rgb) {
  RunOnUi([&] {
    auto* p = qobject_cast<QProgressBar*>(control(id));
    if (!p) return;
    bar_colors_[id] = rgb;
    QPalette pal = p->palette();
    pal.setColor(QPalette::Highlight, FromRgb(rgb));
    p->setPalette(pal);
  });
}

uint32_t CDialog::BarColor(int id) {
  return OnUi([&]() -> uint32_t {
    auto it = bar_colors_.find(id);
    return it == bar_colors_.end() ? 0xFFFFFFFFu : it->second;
  });
}

void CDialog::SetPushed(int id, bool pushed) {
  RunOnUi([&] {
    if (auto* b = qobject_cast<QPushButton*>(control(id))) b->setDown(pushed);
  });
}

void CDialog::SetControlFont(int id, const FontSpec& layout) {
  RunOnUi([&] {
    QWidget* w = control(id);
    if (!w) return;
    QFont f = DialogFont(layout.face.empty() ? tmpl_.font : layout.face, tmpl_.font_size);
    if (layout.height > 0) f.setPixelSize(layout.height);
    f.setWeight(layout.weight >= 700 ? QFont::Bold : QFont::Normal);
    w->setFont(f);
  });
}

int CDialog::InsertTab(int id, int index, const std::string& text) {
  return OnUi([&] {
    auto* t = dynamic_cast<TabWidget*>(control(id));
    return t ? t->bar()->insertTab(index, Q(text)) : -1;
  });
}

void CDialog::DeleteTab(int id, int index) {
  RunOnUi([&] {
    if (auto* t = dynamic_cast<TabWidget*>(control(id))) t->bar()->removeTab(index);
  });
}

int CDialog::TabCount(int id) {
  return OnUi([&] {
    auto* t = dynamic_cast<TabWidget*>(control(id));
    return t ? t->bar()->count() : 0;
  });
}

std::string CDialog::TabText(int id, int index) {
  return OnUi([&] {
    auto* t = dynamic_cast<TabWidget*>(control(id));
    return t ? t->bar()->tabText(index).toStdString() : std::string();
  });
}

int CDialog::GetCurTab(int id) {
  return OnUi([&] {
    auto* t = dynamic_cast<TabWidget*>(control(id));
    return t ? t->bar()->currentIndex() : -1;
  });
}

void CDialog::SetCurTab(int id, int index) {
  RunOnUi([&] {
    if (auto* t = dynamic_cast<TabWidget*>(control(id))) t->bar()->setCurrentIndex(index);
  });
}

QRect CDialog::TabDisplayRect(int id) {
  return OnUi([&] {
    auto* t = dynamic_cast<TabWidget*>(control(id));
    if (!t) return QRect();
    return t->DisplayRect().translated(t->pos());
  });
}

void CDialog::PaintSurface(int id, uint32_t fill_rgb, const QImage& image, int x, int y, int w,
                           int h) {
  RunOnUi([&] {
    auto* s = dynamic_cast<SurfaceWidget*>(control(id));
    if (!s) return;
    QImage canvas(s->size(), QImage::Format_RGB32);
    canvas.fill(FromRgb(fill_rgb));
    QPainter p(&canvas);
    // Source copy of the bitmap: pixels outside it keep the fill.
    p.drawImage(QPoint(x, y), image, QRect(0, 0, std::min(w, image.width()), std::min(h, image.height())));
    p.end();
    s->image = canvas;
    s->update();
  });
}

QImage CDialog::SurfaceImage(int id) {
  return OnUi([&] {
    auto* s = dynamic_cast<SurfaceWidget*>(control(id));
    return s ? s->image : QImage();
  });
}

void CDialog::UpdateData(bool save) {
  RunOnUi([&] {
    CDataExchange dx{save, this};
    DoDataExchange(&dx);
  });
}

void CDialog::CheckMenuItem(int id, bool checked) {
  RunOnUi([&] {
    menu_checks_[id] = checked;
    if (auto it = menu_actions_.find(id); it != menu_actions_.end()) it->second->setChecked(checked);
  });
}

bool CDialog::IsMenuItemChecked(int id) {
  return OnUi([&] { return menu_checks_[id]; });
}

bool CDialog::HasMenuItem(int id) {
  return OnUi([&] { return menu_actions_.count(id) > 0; });
}

void CDialog::AppendSystemMenuItem(int id, const std::string& text) {
  RunOnUi([&] {
    system_menu_.push_back({0, ""});
    system_menu_.push_back({id, text});
  });
}

std::vector<std::pair<int, std::string>> CDialog::SystemMenuItems() {
  return OnUi([&] { return system_menu_; });
}

void CDialog::EnableSystemClose(bool on) {
  RunOnUi([&] {
    system_close_enabled_ = on;
    if (widget_ && !tmpl_.child) {
      widget_->setWindowFlag(Qt::WindowCloseButtonHint, on);
    }
  });
}

bool CDialog::SystemCloseEnabled() {
  return OnUi([&] { return system_close_enabled_; });
}

void SetIconResources(std::function<QImage(int)> lookup) { IconResources() = std::move(lookup); }

void CDialog::SetIcon(const QImage& icon) {
  RunOnUi([&] {
    if (widget_) widget_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  });
}

void CDialog::SendCommand(int id) {
  RunOnUi([&] {
    if (auto it = commands_.find(id); it != commands_.end()) {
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
    if (sys_command_ && sys_command_(id)) return;
    if ((id & 0xFFF0) == kScClose) HandleClose();
  });
}

void CDialog::Click(int id) {
  RunOnUi([&] {
    QWidget* w = control(id);
    if (!w || !w->isEnabled()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->click();  // toggles check boxes and radios, then runs the handler
    } else {
      Dispatch(id, false);
    }
  });
}

void CDialog::SelectItem(int id, int index) {
  RunOnUi([&] {
    SetCurSel(id, index);
    if (auto* t = dynamic_cast<TabWidget*>(control(id))) t->bar()->setCurrentIndex(index);
    Dispatch(id, true);
  });
}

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

void CDialog::SetPostTarget(DialogWidget* w) {
  std::lock_guard<std::mutex> g(post_mutex_);
  post_target_ = w;
}

void CDialog::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(post_mutex_);
  // Under the lock the window cannot be deleted: it is cleared first.
  if (post_target_) QCoreApplication::postEvent(post_target_, new PostedEvent(std::move(fn)));
}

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

void CDialog::PressKey(int qt_key) {
  RunOnUi([&] {
    if (!widget_) return;
    QWidget* target = widget_->focusWidget() ? widget_->focusWidget() : widget_;
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (!press.isAccepted() && target != widget_) QApplication::sendEvent(widget_, &press);
  });
}

bool CDialog::SetTimer(int id, uint32_t ms) {
  return OnUi([&] {
    if (g_timer_fails || !widget_) return false;
    Timer& t = timers_[id];
    t.period_ms = ms;
    t.due_ms = platform::clock().NowMs() + ms;
    if (!g_manual_timers) {
      if (!t.qt) {
        t.qt = new QTimer(widget_);
        QObject::connect(t.qt, &QTimer::timeout, widget_, [this, id] { FireTimer(id); });
      }
      t.qt->start(static_cast<int>(ms));
    } else {
      t.qt = nullptr;
    }
    return true;
  });
}

void CDialog::KillTimer(int id) {
  RunOnUi([&] {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.qt) {
      it->second.qt->stop();
      it->second.qt->deleteLater();
    }
    timers_.erase(it);
  });
}

bool CDialog::HasTimer(int id) {
  return OnUi([&] { return timers_.count(id) > 0; });
}

void CDialog::FireTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.due_ms = platform::clock().NowMs() + it->second.period_ms;
  if (auto h = timer_handlers_.find(id); h != timer_handlers_.end()) {
    auto fn = h->second;
    fn();
  }
}

void CDialog::SetManualTimers(bool manual) { g_manual_timers = manual; }
void CDialog::SetTimerCreationFails(bool fails) { g_timer_fails = fails; }

void CDialog::ProcessDueTimers() {
  RunOnUi([] {
    std::vector<std::pair<CDialog*, int>> due;
    {
      std::lock_guard<std::mutex> g(g_live_mutex);
      uint64_t now = platform::clock().NowMs();
      for (CDialog* d : g_live)
        for (auto& [id, t] : d->timers_)
          if (t.due_ms <= now) due.push_back({d, id});
    }
    for (auto& [d, id] : due) {
      bool live;
      {
        std::lock_guard<std::mutex> g(g_live_mutex);
        live = g_live.count(d) > 0;
      }
      if (live) d->FireTimer(id);
    }
  });
}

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

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  if (dx->save)
    value = dx->dlg->GetText(id);
  else
    dx->dlg->SetText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->save)
    value = std::atoi(dx->dlg->GetText(id).c_str());
  else
    dx->dlg->SetText(id, std::to_string(value));
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->save)
    value = dx->dlg->IsChecked(id) ? 1 : 0;
  else
    dx->dlg->SetCheck(id, value == 1);
}

void DDX_Radio(CDataExchange* dx, int first_id, int& value) {
  // The group runs from `first_id` through the following radio buttons up to
  // the next group start.
  const auto& controls = dx->dlg->dialog_template().controls;
  std::vector<int> group;
  bool in = false;
  for (const ControlTemplate& c : controls) {
    if (c.id == first_id) in = true;
    else if (in && (c.kind != ControlKind::kRadioButton || (c.style & kGroupStart))) break;
    if (in) group.push_back(c.id);
  }
  if (dx->save) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (dx->dlg->IsChecked(group[i])) value = static_cast<int>(i);
  } else {
    for (size_t i = 0; i < group.size(); ++i) dx->dlg->SetCheck(group[i], static_cast<int>(i) == value);
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  if (dx->save)
    value = dx->dlg->GetCurSel(id);
  else
    dx->dlg->SetCurSel(id, value);
}

void CDialog::ScheduleScreenshotFromEnvironment() {
  // VELKA_SCREENSHOT=file.png saves the first modal window once it has been
  // shown for VELKA_SCREENSHOT_DELAY_MS (default 500 ms); with
  // VELKA_SCREENSHOT_CLOSE=1 the window is then closed as by its close box.
  static bool done = false;
  const char* path = std::getenv("VELKA_SCREENSHOT");
  if (done || !path || !*path) return;
  done = true;
  const char* d = std::getenv("VELKA_SCREENSHOT_DELAY_MS");
  int delay = d && *d ? std::atoi(d) : 500;
  const char* c = std::getenv("VELKA_SCREENSHOT_CLOSE");
  bool close = c && std::strcmp(c, "1") == 0;
  std::string file = path;
  QTimer::singleShot(delay, widget_, [this, file, close] {
    SaveScreenshot(*this, file);
    if (close) HandleClose();
  });
}

bool SaveScreenshot(CDialog& dialog, const std::string& path) {
  return OnUi([&] {
    QWidget* w = dialog.widget();
    if (!w) return false;
    return w->grab().save(QString::fromStdString(path), "PNG");
  });
}

}  // namespace framework
