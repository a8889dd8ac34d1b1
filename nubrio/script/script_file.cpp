#include "script_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace nubrio {
namespace {

// 0x17 where a line would begin ends the script text.
constexpr unsigned char kEndOfText = 0x17;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

CScriptFile::CScriptFile(std::string path) : path_(std::move(path)) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "rb"));
  if (!file) return;
  // Only regular files have a length worth trusting; a directory or a pipe
  // counts as a file that cannot be opened.
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return;
  size_t length = static_cast<size_t>(st.st_size);
  text_.reset(new (std::nothrow) char[length + 1]);
  if (!text_) return;
  if (std::fread(text_.get(), 1, length, file.get()) != length) {
    // A short read: the script is not loaded, but still gets its closing record.
    text_.reset();
    Close();
    return;
  }
  Split(length);
}

std::unique_ptr<CScriptFile> CScriptFile::FromBytes(std::string path, const std::string& bytes) {
  std::unique_ptr<CScriptFile> f(new CScriptFile(std::move(path), Unloaded{}));
  f->text_.reset(new char[bytes.size() + 1]);
  std::memcpy(f->text_.get(), bytes.data(), bytes.size());
  f->Split(bytes.size());
  return f;
}

// Cuts the buffer into line records. CR, LF and CR LF each end one line. Other
// control bytes (form feed, 0x1A, ...) stay inside their line, so line numbers
// match what an editor shows; a 0x17 inside a line ends both that line and the
// script text, as one where a line would begin does.
void CScriptFile::Split(size_t length) {
  char* p = text_.get();
  char* const end = p + length;
  *end = '\0';
  uint32_t line = 1;
  while (p < end && static_cast<unsigned char>(*p) != kEndOfText) {
    lines_.push_back(ScriptData{static_cast<int32_t>(line & 0xFFFF), p});
    while (*p != '\0' && *p != '\r' && *p != '\n' &&
           static_cast<unsigned char>(*p) != kEndOfText)
      ++p;
    if (*p == '\0') break;
    if (static_cast<unsigned char>(*p) == kEndOfText) {
      *p = '\0';
      break;
    }
    if (*p == '\r') *p++ = '\0';
    if (*p == '\n') *p++ = '\0';
    ++line;
  }
  Close();
}

const char* CScriptFile::FetchNext() {
  if (cursor_ < 0 || static_cast<size_t>(cursor_) >= lines_.size()) return nullptr;
  return lines_[static_cast<size_t>(cursor_++)].text;
}

int32_t CScriptFile::CurrentLine() const {
  int32_t i = cursor_ - 1;
  if (i < 0 || static_cast<size_t>(i) >= lines_.size()) return 0;
  return lines_[static_cast<size_t>(i)].line;
}

}  // namespace nubrio
