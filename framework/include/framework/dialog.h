// CDialog: a dialog built from a template, with its controls reached by id.
//
// Every public operation may be called from any thread (see ui_thread.h).
// Handlers (clicks, selection changes, timers, posted messages, device
// changes) always run on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QRect>

#include "framework/template.h"

class QWidget;
class QDialog;
class QImage;
class QMenuBar;
class QFont;
class QAction;
class QButtonGroup;

namespace framework {

class DialogWidget;
struct DialogTestPeer;

inline constexpr int kIdOkButton = 1;
inline constexpr int kIdCancelButton = 2;
inline constexpr int kWmUser = 0x0400;
inline constexpr int kScClose = 0xF060;

struct FontStyle {
  int height = 0;  // pixels, as a logical font height
  int width = 0;   // average character width, 0: by the face
  int weight = 400;
  std::string face;
};

// A device-change notification as the panels see it.
struct DeviceChange {
  enum Kind { kArrival, kRemoveComplete } kind;
  std::string path;  // device interface path (the hidraw node)
  // Arrival: the node could be opened read/write and its HID attributes read.
  bool opened = false;
  uint16_t vendor = 0, product = 0;
};

class CDialog;

// The application's icon resources by number: a static icon control of a
// template names its icon in its text ("132"). Set once at start-up.
void SetIconResources(std::function<QImage(int)> lookup);

// Data exchange between controls and members (UpdateData).
struct CDataExchange {
  bool save;  // true: controls -> members
  CDialog* dlg;
};
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// Index of the checked button in the radio group starting at `first_id`; -1 none.
void DDX_Radio(CDataExchange* dx, int first_id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);

// Called when a dialog is asked for a control its template does not have, a
// programming error: the default writes it to standard error; tests make it
// fail the test. Null restores the default.
using MissingControlHandler = std::function<void(int dialog_id, int control_id)>;
void SetMissingControlHandler(MissingControlHandler handler);

class CDialog {
 public:
  explicit CDialog(DialogTemplate tmpl);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Modal: creates the window, runs OnInitDialog and returns the end code.
  int DoModal(CDialog* parent = nullptr);
  // Modeless, or a child page of `parent` when the template says child.
  bool Create(CDialog* parent);
  void DestroyWindow();
  void EndDialog(int result);
  bool IsCreated() const { return widget_ != nullptr; }
  QWidget* widget() const;
  const DialogTemplate& dialog_template() const { return tmpl_; }
  CDialog* parent_dialog() const { return parent_; }

  void ShowWindow(bool show);
  bool IsWindowVisible();
  void MoveWindow(const QRect& rect);
  QRect WindowRect();  // in the parent's client co-ordinates
  void SetWindowText(const std::string& text);
  std::string WindowText();

  // The client area in pixels (below the menu bar); resizing a window moves
  // nothing inside it, and the menu bar follows the new width.
  QSize ClientSize();
  void SetClientSize(const QSize& size);
  // A control's place (pixels, in this dialog's client co-ordinates).
  QRect ControlRect(int id);
  void MoveControl(int id, const QRect& rect);

  // Dialog units to pixels, with the dialog font's base units.
  QRect MapDialogRect(int x, int y, int w, int h) const;

  // ---- controls by id ----
  bool HasControl(int id);
  std::string GetText(int id);
  void SetText(int id, const std::string& text);
  void Enable(int id, bool on);
  bool IsEnabled(int id);
  void Show(int id, bool on);
  bool IsVisible(int id);  // the control's own show state
  void SetCheck(int id, bool on);
  bool IsChecked(int id);
  void CheckRadioButton(int first_id, int last_id, int id);
  // Combo boxes and list boxes.
  void ResetContent(int id);
  int AddString(int id, const std::string& text);
  int GetCount(int id);
  std::string GetItemText(int id, int index);
  int GetCurSel(int id);
  void SetCurSel(int id, int index);
  int GetTopIndex(int id);
  void SetTopIndex(int id, int index);
  void InitStorage(int id, int items, int bytes);
  // Progress bars.
  void SetRange(int id, int low, int high);
  void SetPos(int id, int pos);
  int GetPos(int id);
  void SetBarColor(int id, uint32_t rgb);  // 0x00BBGGRR
  uint32_t BarColor(int id);
  // Buttons.
  void SetPushed(int id, bool pushed);
  void SetControlFont(int id, const FontStyle& font);
  // Tab controls.
  int InsertTab(int id, int index, const std::string& text);
  void DeleteTab(int id, int index);
  int TabCount(int id);
  std::string TabText(int id, int index);
  int GetCurTab(int id);
  void SetCurTab(int id, int index);
  // The display area of a tab control, in this dialog's client co-ordinates.
  QRect TabDisplayRect(int id);
  // Drawing surface of a static control: fill it, then copy `image` to (x, y, w, h).
  void PaintSurface(int id, uint32_t fill_rgb, const QImage& image, int x, int y, int w, int h);
  QImage SurfaceImage(int id);
  // The control's widget; null before the window exists. An id the template
  // does not have goes to the missing-control handler.
  QWidget* control(int id);

  void UpdateData(bool save);
  virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }

  // ---- menus ----
  void CheckMenuItem(int id, bool checked);
  bool IsMenuItemChecked(int id);
  bool HasMenuItem(int id);
  // The system menu: a separator and an item with `id` appended; the Close item greyed.
  void AppendSystemMenuItem(int id, const std::string& text);
  std::vector<std::pair<int, std::string>> SystemMenuItems();
  void EnableSystemClose(bool on);
  bool SystemCloseEnabled();
  void SetIcon(const QImage& icon);

  // ---- messages ----
  // Sends a command as a menu item or accelerator would (synchronously on the UI thread).
  void SendCommand(int id);
  void SendSysCommand(int id);
  void SelectItem(int id, int index);  // selection change by the user
  // Posts a user message; the handler runs later on the UI thread.
  void PostMessage(int msg, intptr_t wparam = 0, intptr_t lparam = 0);
  void PostDeviceChange(const DeviceChange& change);
  // The close message (close box, or WM_CLOSE from a worker: posted).
  void PostClose();
  void SendClose();

  // ---- timers (through the timer service in use, timer_service.h) ----
  bool SetTimer(int id, uint32_t ms);
  void KillTimer(int id);
  bool HasTimer(int id);

 protected:
  // Handler registration, used by derived dialogs in their constructor.
  void OnClicked(int id, std::function<void()> fn);
  void OnSelChange(int id, std::function<void()> fn);
  void OnCommand(int id, std::function<void()> fn);
  void OnTimer(int id, std::function<void()> fn);
  void OnMessage(int msg, std::function<intptr_t(intptr_t, intptr_t)> fn);
  void OnDeviceChange(std::function<void(const DeviceChange&)> fn);
  void OnSysCommand(std::function<bool(int id)> fn);  // true: handled

  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(kIdOkButton); }
  virtual void OnCancel() { EndDialog(kIdCancelButton); }
  virtual void OnClose() { OnCancel(); }
  // The key filter: true stops Enter and Escape from dialog-key processing.
  virtual bool FiltersDialogKeys() { return false; }

 private:
  friend class DialogWidget;
  // Tests drive controls as a user does (framework/testing).
  friend struct DialogTestPeer;
  // Building from the template, in its steps (dialog_build.cpp).
  void Build(QWidget* parent_widget);
  void CreateWindowWidget(QWidget* parent_widget);
  void BuildMenuBar();
  void SizeToTemplate();
  QWidget* CreateControl(const ControlTemplate& c, QButtonGroup*& radio_group);
  void PlaceControl(const ControlTemplate& c, QWidget* w);
  void Dispatch(int id, bool selchange);
  void FireTimer(int id);
  void StopTimers();  // every timer of this dialog, as its window goes
  void HandleClose();
  void ScheduleScreenshotFromEnvironment();
  // Queues `fn` for the window's event loop without waiting for it; dropped
  // when there is no window.
  void Post(std::function<void()> fn);
  // The window posted calls go to, set and cleared on the UI thread with
  // widget_. Posting never waits for the UI thread: a device monitor posting
  // while the UI thread joins it in a destructor must not deadlock.
  void SetPostTarget(DialogWidget* w);

  DialogTemplate tmpl_;
  DialogWidget* widget_ = nullptr;
  std::mutex post_mutex_;  // guards post_target_
  DialogWidget* post_target_ = nullptr;
  CDialog* parent_ = nullptr;
  int end_code_ = 0;
  bool modal_ = false;
  std::map<int, QWidget*> controls_;
  std::map<int, std::function<void()>> clicked_, selchange_, commands_, timer_handlers_;
  std::map<int, std::function<intptr_t(intptr_t, intptr_t)>> messages_;
  std::function<void(const DeviceChange&)> device_change_;
  std::function<bool(int)> sys_command_;
  std::map<int, bool> menu_checks_;
  std::map<int, QAction*> menu_actions_;
  std::vector<std::pair<int, std::string>> system_menu_;
  bool system_close_enabled_ = true;
  std::set<int> timers_;  // the ids of the running timers
  std::map<int, uint32_t> bar_colors_;
  int base_x_ = 6, base_y_ = 13;  // dialog base units of the font
  int menu_height_ = 0;
};

// Saves a PNG of a dialog's window (works on the offscreen platform).
bool SaveScreenshot(CDialog& dialog, const std::string& path);

}  // namespace framework
