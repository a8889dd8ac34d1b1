/*
 * Shows message boxes and file dialogs through replaceable presenters, and turns MFC filter
 * strings into Qt's form. A request takes a shared pointer to the current presenter under one
 * mutex, which creates the default when none is set, then runs it on the UI thread and waits for
 * the answer. The defaults open Qt dialogs, or print a line and answer by themselves when the
 * program runs offscreen. The title is copied into each message request, so changing it does not
 * alter a box already open.
 */
#include "framework/presenters.h"

#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>
#include <mutex>

#include "framework/app.h"
#include "framework/ui_thread.h"

namespace framework {
namespace {

const char* IconName(MbIcon icon) {
  switch (icon) {
    case MbIcon::kNone: return "";
    case MbIcon::kStop: return "stop";
    case MbIcon::kExclamation: return "exclamation";
    case MbIcon::kInformation: return "information";
    case MbIcon::kQuestion: return "question";
  }
  return "";
}

class DefaultMessagePresenter : public MessagePresenter {
 public:
  int Show(QWidget* parent, const MessageRequest& r) override {
    // The offscreen answer: a Yes/No box has no OK button, so it gets kIdYes.
    int answer = r.buttons == MbButtons::kYesNo ? kIdYes : kIdOk;
    if (IsOffscreen()) {
      // Nobody can click: print it and answer as OK would.
      std::printf("[message box%s%s] %s: %s\n", *IconName(r.icon) ? ", " : "", IconName(r.icon),
                  r.caption.c_str(), r.text.c_str());
      // A piped stdout is buffered in blocks; flushing makes the line appear at once.
      std::fflush(stdout);
      return answer;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(r.caption));
    box.setText(QString::fromStdString(r.text));
    switch (r.icon) {
      case MbIcon::kNone: box.setIcon(QMessageBox::NoIcon); break;
      case MbIcon::kStop: box.setIcon(QMessageBox::Critical); break;
      case MbIcon::kExclamation: box.setIcon(QMessageBox::Warning); break;
      case MbIcon::kInformation: box.setIcon(QMessageBox::Information); break;
      case MbIcon::kQuestion: box.setIcon(QMessageBox::Question); break;
    }
    switch (r.buttons) {
      case MbButtons::kOk: box.setStandardButtons(QMessageBox::Ok); break;
      case MbButtons::kOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case MbButtons::kYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    }
    // exec runs its own event loop until the box closes, so calls queued for the UI thread still
    // run meanwhile.
    switch (box.exec()) {
      case QMessageBox::Cancel: return kIdCancel;
      case QMessageBox::Yes: return kIdYes;
      case QMessageBox::No: return kIdNo;
      // Covers OK and whatever has no case of its own.
      default: return kIdOk;
    }
  }
};

class DefaultFilePresenter : public FilePresenter {
 public:
  // An empty result means nothing was chosen, by cancelling or because there is no display.
  std::optional<std::string> Choose(QWidget* parent, const FileRequest& r) override {
    if (IsOffscreen()) {
      std::printf("[file dialog] %s %s: cancelled (no display)\n", r.save ? "save" : "open",
                  r.default_name.c_str());
      std::fflush(stdout);
      return std::nullopt;
    }
    QFileDialog dlg(parent);
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save may name a new file; opening insists on an existing one only when the request says
    // so.
    dlg.setFileMode(r.save ? QFileDialog::AnyFile
                           : (r.file_must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    dlg.setNameFilter(QString::fromStdString(QtFilterFromMfc(r.filter)));
    // Qt adds this to a name typed without a suffix: "data" with "bin" becomes "data.bin".
    dlg.setDefaultSuffix(QString::fromStdString(r.default_ext));
    // The directory is set before the name, because a bare name is looked up in the dialog's
    // current directory.
    if (!r.initial_dir.empty()) dlg.setDirectory(QString::fromStdString(r.initial_dir));
    if (!r.default_name.empty()) dlg.selectFile(QString::fromStdString(r.default_name));
    if (!r.overwrite_prompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
  }
};

std::mutex g_mutex;  // guards the presenters and the title
std::shared_ptr<MessagePresenter> g_message;
std::shared_ptr<FilePresenter> g_file;
std::string g_title;

// Creating under the lock gives two threads the same default. The caller's shared pointer keeps a
// presenter alive if it is replaced while its box is open.
std::shared_ptr<MessagePresenter> Message() {
  std::lock_guard<std::mutex> g(g_mutex);
  if (!g_message) g_message = std::make_shared<DefaultMessagePresenter>();
  return g_message;
}
std::shared_ptr<FilePresenter> File() {
  std::lock_guard<std::mutex> g(g_mutex);
  if (!g_file) g_file = std::make_shared<DefaultFilePresenter>();
  return g_file;
}

}  // namespace

// A null pointer brings back the default, made at the next request.
void SetMessagePresenter(std::shared_ptr<MessagePresenter> p) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_message = std::move(p);
}
void SetFilePresenter(std::shared_ptr<FilePresenter> p) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_file = std::move(p);
}
void SetAppTitle(const std::string& title) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_title = title;
}
std::string AppTitle() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_title;
}

int MessageBox(QWidget* parent, const std::string& text, MbIcon icon, MbButtons buttons) {
  MessageRequest r{text, AppTitle(), icon, buttons};
  // The lock is released before the box opens, so other threads, or a box opened from within this
  // one, can still reach the presenters.
  auto presenter = Message();
  return OnUi([&] { return presenter->Show(parent, r); });
}

std::optional<std::string> ChooseFile(QWidget* parent, const FileRequest& request) {
  auto presenter = File();
  std::optional<std::string> out;
  // RunOnUi returns only after the presenter has answered, so the result can be captured by
  // reference.
  RunOnUi([&] { out = presenter->Choose(parent, request); });
  return out;
}

// "Images|*.png;*.bmp|All|*.*||" becomes "Images (*.png *.bmp);;All (*.*)".
std::string QtFilterFromMfc(const std::string& mfc) {
  // Pairs of "description|pattern", ended by an empty field.
  std::vector<std::string> parts;
  std::string cur;
  for (char c : mfc) {
    if (c == '|') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Keeps a last field that has no bar after it.
  if (!cur.empty()) parts.push_back(cur);
  std::string out;
  // Takes two fields at a time; a last description without a pattern is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    const std::string& mfc_pattern = parts[i + 1];
    std::string pattern = mfc_pattern;
    for (char& c : pattern)
      if (c == ';') c = ' ';
    if (!out.empty()) out += ";;";
    // A caption that already ends in its pattern ("LUMO(*.bin)") shows it
    // once; Qt takes the patterns from the last parentheses.
    std::string caption = parts[i];
    // Compared with its semicolons intact, as a caption would repeat it: "Data(*.a;*.b)" with
    // "*.a;*.b" becomes "Data(*.a *.b)".
    const std::string shown = "(" + mfc_pattern + ")";
    if (caption.size() >= shown.size() &&
        caption.compare(caption.size() - shown.size(), shown.size(), shown) == 0) {
      caption.resize(caption.size() - shown.size());
      out += caption + "(" + pattern + ")";
    } else {
      out += caption + " (" + pattern + ")";
    }
  }
  return out;
}

}  // namespace framework
