// Message boxes and file dialogs go through presenters that tests replace.
#pragma once

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace framework {

enum class MbIcon { kNone, kStop, kExclamation, kInformation, kQuestion };
enum class MbButtons { kOk, kOkCancel, kYesNo };
enum MbResult { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct MessageRequest {
  std::string text;
  std::string caption;
  MbIcon icon = MbIcon::kNone;
  MbButtons buttons = MbButtons::kOk;
};

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Called on the user-interface thread; returns an MbResult.
  virtual int Show(QWidget* parent, const MessageRequest& request) = 0;
};

struct FileRequest {
  bool save = false;
  std::string default_ext;   // "txt"
  std::string default_name;  // "log.txt"
  std::string filter;        // MFC form: "LogFile(*.txt)|*.txt|All(*.*)|*.*||"
  std::string initial_dir;
  bool overwrite_prompt = false;
  bool file_must_exist = false;
};

class FilePresenter {
 public:
  virtual ~FilePresenter() = default;
  // The chosen path, or nullopt when the user cancels.
  virtual std::optional<std::string> Choose(QWidget* parent, const FileRequest& request) = 0;
};

// Installs presenters (nullptr: the default ones). Default message boxes are
// QMessageBox, or, on the offscreen platform, a line on standard output
// answered OK; default file dialogs are QFileDialog, or cancelled offscreen.
void SetMessagePresenter(std::shared_ptr<MessagePresenter> p);
void SetFilePresenter(std::shared_ptr<FilePresenter> p);

// The application's title, the caption of every message box.
void SetAppTitle(const std::string& title);
std::string AppTitle();

// Shows a message box from any thread; a worker blocks until it is answered.
int MessageBox(QWidget* parent, const std::string& text, MbIcon icon,
               MbButtons buttons = MbButtons::kOk);
std::optional<std::string> ChooseFile(QWidget* parent, const FileRequest& request);

// "LUMO(*.bin)|*.bin|All(*.*)|*.*||" -> "LUMO(*.bin);;All(*.*)";
// "Images|*.bmp;*.png||" -> "Images (*.bmp *.png)"
std::string QtFilterFromMfc(const std::string& mfc);

}  // namespace framework
