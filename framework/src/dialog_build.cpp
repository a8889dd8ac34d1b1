// Building a dialog's window from its template: the window and its font,
// the menu bar, the client area, then each control made and placed.
#include "framework/dialog.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include "dialog_parts.h"
#include "widgets.h"

namespace framework {
namespace detail {

QFont DialogFont(const std::string& face, int points) {
  // The Windows dialog face is not on Linux; a metric-compatible sans face at
  // the pixel size Windows uses for it at 96 dpi keeps the layout.
  QFont f(face == "MS Shell Dlg" || face == "MS Sans Serif" ? QString("Liberation Sans")
                                                            : QString::fromStdString(face));
  f.setPixelSize(points * 96 / 72);
  return f;
}

std::function<QImage(int)>& IconResources() {
  static std::function<QImage(int)> lookup;  // set once at start-up, read on the UI thread
  return lookup;
}

}  // namespace detail

void SetIconResources(std::function<QImage(int)> lookup) { detail::IconResources() = std::move(lookup); }

namespace {

using detail::Q;
using Handler = std::function<void()>;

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

// ---- one maker per control kind; `context` ends the connections with the window ----

QWidget* MakeStatic(const ControlTemplate& c, QWidget* parent) {
  auto* l = new QLabel(Q(c.text), parent);
  if (c.style & kCentred) l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  if (c.style & kRightAlign) l->setAlignment(Qt::AlignRight | Qt::AlignTop);
  return l;
}

QWidget* MakeIcon(const ControlTemplate& c, QWidget* parent) {
  auto* l = new QLabel(parent);
  bool numbered = false;
  const int icon_id = Q(c.text).toInt(&numbered);
  if (numbered && detail::IconResources()) {
    const QImage icon = detail::IconResources()(icon_id);
    if (!icon.isNull()) l->setPixmap(QPixmap::fromImage(icon));
  }
  return l;
}

QWidget* MakeEdit(const ControlTemplate& c, QWidget* parent) {
  auto* e = new QLineEdit(Q(c.text), parent);
  if (c.style & kReadOnly) {
    e->setReadOnly(true);
    DrawAsReadOnly(e);
  }
  if (c.style & kCentred) e->setAlignment(Qt::AlignHCenter);
  if (c.style & kDigitsOnly) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
  return e;
}

QWidget* MakeButton(const ControlTemplate& c, QWidget* parent, QObject* context, Handler clicked) {
  auto* b = new QPushButton(Q(c.text), parent);
  b->setAutoDefault(false);
  b->setDefault(c.style & kDefaultButton);
  QObject::connect(b, &QPushButton::clicked, context, std::move(clicked));
  return b;
}

QWidget* MakeCheckBox(const ControlTemplate& c, QWidget* parent, QObject* context, Handler clicked) {
  auto* b = new QCheckBox(Q(c.text), parent);
  b->setChecked(c.style & kChecked);
  QObject::connect(b, &QCheckBox::clicked, context, std::move(clicked));
  return b;
}

// A radio button joins the group of the one before it unless it starts a
// group; `group` carries the current group from one radio to the next.
QWidget* MakeRadioButton(const ControlTemplate& c, QWidget* parent, QObject* context, Handler clicked,
                         QButtonGroup*& group) {
  auto* b = new QRadioButton(Q(c.text), parent);
  if (!group || (c.style & kGroupStart)) {
    group = new QButtonGroup(context);
    group->setExclusive(true);
  }
  group->addButton(b);
  b->setChecked(c.style & kChecked);
  QObject::connect(b, &QRadioButton::clicked, context, std::move(clicked));
  return b;
}

QWidget* MakeGroupBox(const ControlTemplate& c, QWidget* parent) {
  auto* g = new QGroupBox(Q(c.text), parent);
  if (QStyle* st = GroupBoxStyle()) g->setStyle(st);
  return g;
}

QWidget* MakeListBox(const ControlTemplate& c, QWidget* parent, QObject* context, Handler selchange) {
  auto* l = new QListWidget(parent);
  l->setVerticalScrollBarPolicy((c.style & kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  // No template here asks for a horizontal scroll bar; one would take
  // a row's height from the list.
  l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  l->setUniformItemSizes(true);
  l->setItemDelegate(new LineRowDelegate(l));
  QObject::connect(l, &QListWidget::currentRowChanged, context, [selchange = std::move(selchange)](int) { selchange(); });
  return l;
}

QWidget* MakeComboBox(QWidget* parent, QObject* context, Handler selchange) {
  auto* cb = new QComboBox(parent);
  QObject::connect(cb, QOverload<int>::of(&QComboBox::activated), context,
                   [selchange = std::move(selchange)](int) { selchange(); });
  return cb;
}

QWidget* MakeProgressBar(QWidget* parent) {
  auto* p = new QProgressBar(parent);
  p->setTextVisible(false);
  p->setRange(0, 100);
  p->setValue(0);
  return p;
}

QWidget* MakeTabControl(QWidget* parent, QObject* context, Handler selchange) {
  auto* t = new TabWidget(parent);
  QObject::connect(t->bar(), &QTabBar::tabBarClicked, context, [t, selchange = std::move(selchange)](int index) {
    // Selecting a tab, even the one already selected, shows its page.
    t->bar()->setCurrentIndex(index);
    selchange();
  });
  return t;
}

}  // namespace

void CDialog::Build(QWidget* parent_widget) {
  CreateWindowWidget(parent_widget);
  BuildMenuBar();
  SizeToTemplate();
  QButtonGroup* radio_group = nullptr;
  for (const ControlTemplate& c : tmpl_.controls) PlaceControl(c, CreateControl(c, radio_group));
}

void CDialog::CreateWindowWidget(QWidget* parent_widget) {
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
  QFont font = detail::DialogFont(tmpl_.font, tmpl_.font_size);
  widget_->setFont(font);
  // Base units as Windows takes them: the average width of the alphabet and
  // the font height.
  QFontMetrics fm(font);
  base_x_ = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  base_y_ = fm.height();
  if (!tmpl_.child) widget_->setWindowTitle(Q(tmpl_.caption));
}

void CDialog::BuildMenuBar() {
  if (tmpl_.menu.empty()) return;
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

void CDialog::SizeToTemplate() {
  QRect client = MapDialogRect(0, 0, tmpl_.w, tmpl_.h);
  widget_->client()->setGeometry(0, menu_height_, client.width(), client.height());
  if (tmpl_.child)
    widget_->resize(client.size());
  else
    widget_->setFixedSize(client.width(), client.height() + menu_height_);
}

QWidget* CDialog::CreateControl(const ControlTemplate& c, QButtonGroup*& radio_group) {
  QWidget* parent = widget_->client();
  const int id = c.id;
  auto clicked = [this, id] { Dispatch(id, false); };
  auto selchange = [this, id] { Dispatch(id, true); };
  switch (c.kind) {
    case ControlKind::kStatic:
      return MakeStatic(c, parent);
    case ControlKind::kIcon:
      return MakeIcon(c, parent);
    case ControlKind::kFrame:
      return new SurfaceWidget(parent, c.style & kWhiteFrame);
    case ControlKind::kEdit:
      return MakeEdit(c, parent);
    case ControlKind::kButton:
      return MakeButton(c, parent, widget_, clicked);
    case ControlKind::kCheckBox:
      return MakeCheckBox(c, parent, widget_, clicked);
    case ControlKind::kRadioButton:
      return MakeRadioButton(c, parent, widget_, clicked, radio_group);
    case ControlKind::kGroupBox:
      return MakeGroupBox(c, parent);
    case ControlKind::kListBox:
      return MakeListBox(c, parent, widget_, selchange);
    case ControlKind::kComboBox:
      return MakeComboBox(parent, widget_, selchange);
    case ControlKind::kProgressBar:
      return MakeProgressBar(parent);
    case ControlKind::kTabControl:
      return MakeTabControl(parent, widget_, selchange);
  }
  return nullptr;
}

void CDialog::PlaceControl(const ControlTemplate& c, QWidget* w) {
  if (!w) return;
  QRect r = MapDialogRect(c.x, c.y, c.w, c.h);
  // A drop-down list's template height is that of its open list; closed it
  // is one line high.
  if (c.kind == ControlKind::kComboBox) r.setHeight(w->sizeHint().height());
  if (c.kind == ControlKind::kListBox) {
    auto* l = static_cast<QListWidget*>(w);
    r.setHeight(WholeRowsHeight(r.height(), l->frameWidth(), ListRowHeight(widget_->font())));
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
  if (c.kind == ControlKind::kStatic || c.kind == ControlKind::kIcon || c.kind == ControlKind::kGroupBox) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (c.style & kHidden) w->hide();
  if (c.style & kDisabled) w->setEnabled(false);
  if (c.id >= 0) {
    w->setObjectName(QString::number(c.id));
    controls_[c.id] = w;
  }
}

}  // namespace framework
