// The loaded script: the whole file in one buffer, cut into line records.
//
// Problem: the interpreter jumps back and forth between lines (labels, goto,
// gosub, return) and re-reads lines many times per run.
// Solution: read the file once, overwrite every line end with NUL and keep one
// record per line pointing into that buffer; a cursor says which record runs
// next. A closing record "end" (line 0) makes every script finish through the
// end statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nubrio {

struct ScriptData {
  int32_t line = 0;            // line number in the file, from 1, modulo 65536; 0 = closing record
  const char* text = nullptr;  // NUL-terminated, inside the owning CScriptFile
};

class CScriptFile {
 public:
  // Loads `path`. Never throws: a file that cannot be opened, is not a
  // regular file or cannot be read whole leaves the object unloaded.
  explicit CScriptFile(std::string path);
  // Builds a script from bytes in memory, by the same rules (tests, tools).
  static std::unique_ptr<CScriptFile> FromBytes(std::string path, const std::string& bytes);

  CScriptFile(const CScriptFile&) = delete;
  CScriptFile& operator=(const CScriptFile&) = delete;

  bool IsLoaded() const { return text_ != nullptr; }
  // The next record's text, advancing the cursor; nullptr past the last record.
  const char* FetchNext();
  // Line number of the record most recently fetched (the one before the cursor).
  int32_t CurrentLine() const;
  int32_t Cursor() const { return cursor_; }
  void SetCursor(int32_t index) { cursor_ = index; }
  const std::string& Path() const { return path_; }
  const std::vector<ScriptData>& Lines() const { return lines_; }

 private:
  struct Unloaded {};
  CScriptFile(std::string path, Unloaded) : path_(std::move(path)) {}
  void Split(size_t length);
  void Close() { lines_.push_back(ScriptData{0, "end"}); }

  std::string path_;
  std::vector<ScriptData> lines_;
  std::unique_ptr<char[]> text_;  // file length + 1 bytes; present = loaded
  int32_t cursor_ = 0;
};

}  // namespace nubrio
