// Controls reached by id: text, checks, lists, bars, tabs, surfaces, the
// menus' check marks and the system menu, and data exchange with members.
#include "framework/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include "dialog_parts.h"
#include "framework/ui_thread.h"
#include "widgets.h"

namespace framework {

using detail::FromRgb;
using detail::Q;

namespace {
std::mutex g_missing_mutex;  // guards g_missing
MissingControlHandler g_missing;
}  // namespace

// An empty handler brings back the line on stderr that control() writes by default.
void SetMissingControlHandler(MissingControlHandler handler) {
  std::lock_guard<std::mutex> g(g_missing_mutex);
  g_missing = std::move(handler);
}

// Finds the built widget for an id. A miss gives null, silently when the template lists the id but
// no widget is in the map, and with a report when the template lacks it too. Callers pass the
// result straight to a cast, which turns null into null, or test it first.
QWidget* CDialog::control(int id) {
  auto it = controls_.find(id);
  if (it != controls_.end()) return it->second;
  const bool in_template = std::any_of(tmpl_.controls.begin(), tmpl_.controls.end(),
                                       [&](const ControlTemplate& c) { return c.id == id; });
  if (!in_template) {
    // Copied out so that the handler runs without the lock. A handler that called
    // SetMissingControlHandler would otherwise deadlock, as the mutex is not recursive.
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

// Asks the map rather than control(), so probing for an absent id is not reported.
bool CDialog::HasControl(int id) {
  return OnUi([&] { return controls_.count(id) > 0; });
}

// The first matching widget type decides. An absent control or a type not tried here gives an
// empty string, just like a control without text.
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

// The closure captures by value because ChangeOnUi may queue it and return; a reference to the
// caller's text could be dead by the time it runs.
void CDialog::SetText(int id, const std::string& text) {
  ChangeOnUi([this, id, text] {
    QWidget* w = control(id);
    const QString t = Q(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  });
}

void CDialog::Enable(int id, bool on) {
  ChangeOnUi([this, id, on] {
    if (QWidget* w = control(id)) w->setEnabled(on);
  });
}

// An absent control counts as disabled. Qt also answers false for a control whose parent is
// disabled.
bool CDialog::IsEnabled(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    return w && w->isEnabled();
  });
}

void CDialog::Show(int id, bool on) {
  ChangeOnUi([this, id, on] {
    if (QWidget* w = control(id)) w->setVisible(on);
  });
}

bool CDialog::IsVisible(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    // isHidden asks about the control itself, where isVisible would also need its parents on
    // screen. A control shown inside a window that is not up yet therefore counts as visible.
    return w && !w->isHidden();
  });
}

void CDialog::SetCheck(int id, bool on) {
  ChangeOnUi([this, id, on] {
    if (auto* b = qobject_cast<QAbstractButton*>(control(id))) {
      // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
      // for that one change. The group may then have no button checked, which DDX_Radio saves as
      // -1.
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

// Clears the range, both ends included, before checking the one button: with 10, 12 and 11,
// buttons 10 and 12 are cleared, then 11 is checked. Walking the map skips gaps between the ids
// without reporting them. The inner SetCheck calls are already on the UI thread, so they run at
// once and in this order.
void CDialog::CheckRadioButton(int first_id, int last_id, int id) {
  ChangeOnUi([this, first_id, last_id, id] {
    for (auto& [cid, w] : controls_)
      if (cid >= first_id && cid <= last_id && cid != id) SetCheck(cid, false);
    SetCheck(id, true);
  });
}

// Waits for the UI thread, so the closure may capture by reference. Changes this thread posted
// earlier are ahead in the same queue and are applied first.
void CDialog::ResetContent(int id) {
  RunOnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) c->clear();
    else if (auto* l = qobject_cast<QListWidget*>(w)) l->clear();
  });
}

// Appends, so the new index is the count less one: the third item gets 2. -1 means the id is
// neither a combo box nor a list.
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

// -1 tells an absent or unsuitable control from an empty one, which gives 0.
int CDialog::GetCount(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->count();
    if (auto* l = qobject_cast<QListWidget*>(w)) return l->count();
    return -1;
  });
}

// An index out of range gives an empty string: itemText returns one itself, and a list's item()
// returns null.
std::string CDialog::GetItemText(int id, int index) {
  return OnUi([&]() -> std::string {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->itemText(index).toStdString();
    if (auto* l = qobject_cast<QListWidget*>(w))
      if (auto* item = l->item(index)) return item->text().toStdString();
    return {};
  });
}

// -1 means either that nothing is selected or that the id is no combo box or list.
int CDialog::GetCurSel(int id) {
  return OnUi([&] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentIndex();
    if (auto* l = qobject_cast<QListWidget*>(w)) return l->currentRow();
    return -1;
  });
}

void CDialog::SetCurSel(int id, int index) {
  ChangeOnUi([this, id, index] {
    QWidget* w = control(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      // -1 clears the selection. Other indexes out of range leave it alone: with three entries, 3
      // is ignored.
      if (index >= -1 && index < c->count()) c->setCurrentIndex(index);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
      // setCurrentRow emits change signals. Blocking them keeps a selection made by code from
      // reaching whatever is connected to the list; SelectItem calls the handler itself.
      QSignalBlocker block(l);
      l->setCurrentRow(index);
    }
  });
}

int CDialog::GetTopIndex(int id) {
  return OnUi([&] {
    auto* l = qobject_cast<QListWidget*>(control(id));
    if (!l || l->count() == 0) return 0;
    // Two pixels inside the viewport lies the topmost visible item, even when it is partly
    // scrolled out. If no item is there, row 0 is reported.
    QListWidgetItem* item = l->itemAt(2, 2);
    return item ? l->row(item) : 0;
  });
}

// An index out of range is ignored. Near the end of the list the scroll range may stop the row
// short of the top, and GetTopIndex then gives a smaller index.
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
  ChangeOnUi([this, id, low, high] {
    if (auto* p = qobject_cast<QProgressBar*>(control(id))) p->setRange(low, high);
  });
}

// QProgressBar ignores a value outside its range: with 0 to 100, a position of 150 changes
// nothing. Call SetRange first when a position needs the new range.
void CDialog::SetPos(int id, int pos) {
  ChangeOnUi([this, id, pos] {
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
  ChangeOnUi([this, id, rgb] {
    auto* p = qobject_cast<QProgressBar*>(control(id));
    if (!p) return;
    // Recorded only after the bar is found, so BarColor reports no colour for an id without a bar.
    bar_colors_[id] = rgb;
    QPalette pal = p->palette();
    pal.setColor(QPalette::Highlight, FromRgb(rgb));
    p->setPalette(pal);
  });
}

uint32_t CDialog::BarColor(int id) {
  return OnUi([&]() -> uint32_t {
    auto it = bar_colors_.find(id);
    // Stands for no colour set. A 0x00BBGGRR value has a zero top byte and so cannot equal it.
    return it == bar_colors_.end() ? 0xFFFFFFFFu : it->second;
  });
}

// setDown changes only how the button looks; no pressed or clicked signal follows, so no handler
// runs.
void CDialog::SetPushed(int id, bool pushed) {
  ChangeOnUi([this, id, pushed] {
    if (auto* b = qobject_cast<QPushButton*>(control(id))) b->setDown(pushed);
  });
}

// Builds on the template's font: an empty face keeps its face, and a height of zero or less keeps
// its size. Weight has two steps only, so 600 gives normal and 700 bold.
void CDialog::SetControlFont(int id, const FontStyle& layout) {
  RunOnUi([&] {
    QWidget* w = control(id);
    if (!w) return;
    QFont f = detail::DialogFont(layout.face.empty() ? tmpl_.font : layout.face, tmpl_.font_size);
    if (layout.height > 0) f.setPixelSize(layout.height);
    f.setWeight(layout.weight >= 700 ? QFont::Bold : QFont::Normal);
    w->setFont(f);
  });
}

// QTabBar appends when the index is out of range, so use the returned index: inserting at 9 into a
// bar of two tabs gives 2. -1 means there is no such tab control.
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
    // Shifts the rectangle by the tab control's place in its parent: one at (4, 24) in a control
    // at (10, 10) moves to (14, 34).
    return t->DisplayRect().translated(t->pos());
  });
}

void CDialog::PaintSurface(int id, uint32_t fill_rgb, const QImage& image, int x, int y, int w,
                           int h) {
  // The image is shared, not copied, into the posted change.
  ChangeOnUi([this, id, fill_rgb, image, x, y, w, h] {
    auto* s = dynamic_cast<SurfaceWidget*>(control(id));
    if (!s) return;
    // A fresh canvas covers the whole surface, so nothing of the previous picture remains. Its
    // size is read when the change runs, which may be after it was posted.
    QImage canvas(s->size(), QImage::Format_RGB32);
    canvas.fill(FromRgb(fill_rgb));
    QPainter p(&canvas);
    // Source copy of the bitmap: pixels outside it keep the fill.
    p.drawImage(QPoint(x, y), image, QRect(0, 0, std::min(w, image.width()), std::min(h, image.height())));
    // Painting must end before the assignment below, so that both images can share pixels; Qt
    // makes a full copy of an image still being painted on.
    p.end();
    s->image = canvas;
    s->update();
  });
}

// The result shares its pixels with the surface. PaintSurface replaces the surface's image instead
// of drawing into it, so an image already returned keeps its content.
QImage CDialog::SurfaceImage(int id) {
  return OnUi([&] {
    auto* s = dynamic_cast<SurfaceWidget*>(control(id));
    return s ? s->image : QImage();
  });
}

void CDialog::CheckMenuItem(int id, bool checked) {
  RunOnUi([&] {
    // Kept even when no menu action has this id, so IsMenuItemChecked can still answer for it.
    menu_checks_[id] = checked;
    if (auto it = menu_actions_.find(id); it != menu_actions_.end()) it->second->setChecked(checked);
  });
}

bool CDialog::IsMenuItemChecked(int id) {
  // An id not seen before is added as unchecked and gives false.
  return OnUi([&] { return menu_checks_[id]; });
}

bool CDialog::HasMenuItem(int id) {
  return OnUi([&] { return menu_actions_.count(id) > 0; });
}

// Adds two entries a call, the first with id 0, so SystemMenuItems grows by two for each item.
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
    // HandleClose tests this flag, so clearing it also stops closes requested by code, even while
    // there is no window.
    system_close_enabled_ = on;
    if (widget_ && !tmpl_.child) {
      widget_->setWindowFlag(Qt::WindowCloseButtonHint, on);
    }
  });
}

bool CDialog::SystemCloseEnabled() {
  return OnUi([&] { return system_close_enabled_; });
}

// With save set, data goes from the control to the member, otherwise from the member to the
// control. The other DDX functions follow the same rule.
void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  if (dx->save)
    value = dx->dlg->GetText(id);
  else
    dx->dlg->SetText(id, value);
}

// atoi reads leading digits and reports no error: "12ab" gives 12, while "ab" or an absent control
// gives 0.
void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->save)
    value = std::atoi(dx->dlg->GetText(id).c_str());
  else
    dx->dlg->SetText(id, std::to_string(value));
}

// Only 1 checks the button; a 2 or -1 unchecks it. Saving gives 0 or 1.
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
    // This test comes first so that the group start flag on the first button does not end its own
    // group. Template order counts, not the ids: radio buttons 10, 11 and 12 followed by a 13 that
    // starts a group give 10, 11, 12.
    if (c.id == first_id) in = true;
    else if (in && (c.kind != ControlKind::kRadioButton || (c.style & kGroupStart))) break;
    if (in) group.push_back(c.id);
  }
  if (dx->save) {
    // Stays -1 when no button is checked; were several checked, the last would win.
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (dx->dlg->IsChecked(group[i])) value = static_cast<int>(i);
  } else {
    // The value is a position in the group, not an id. With -1 no position matches and every
    // button is cleared, which SetCheck manages even in an exclusive group.
    for (size_t i = 0; i < group.size(); ++i) dx->dlg->SetCheck(group[i], static_cast<int>(i) == value);
  }
}

// On loading, -1 clears the selection and an index past the end of a combo box leaves it
// unchanged.
void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  if (dx->save)
    value = dx->dlg->GetCurSel(id);
  else
    dx->dlg->SetCurSel(id, value);
}

}  // namespace framework
