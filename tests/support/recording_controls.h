// A page's controls for tests: records what the logic does to them and
// answers from the record. `Role` is framework::Controls or a page's role
// that extends it; a test recorder of such a role derives from this and adds
// the rest. Safe to call from any thread (workers, the command library's
// thread, LUMO's display thread); a test reads the maps directly once those
// threads are quiet, or through the accessors meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls.h"

namespace testing_controls {

template <class Role = framework::Controls>
class RecordingControls : public Role {
 public:
  RecordingControls() = default;
  // Takes over another record (a test that starts a case afresh).
  RecordingControls& operator=(const RecordingControls& other) {
    if (this == &other) return *this;
    std::scoped_lock g(mutex, other.mutex);
    texts = other.texts;
    text_history = other.text_history;
    checks = other.checks;
    pushed = other.pushed;
    enabled = other.enabled;
    shown = other.shown;
    lists = other.lists;
    selections = other.selections;
    positions = other.positions;
    colours = other.colours;
    return *this;
  }

  std::string GetText(int id) override {
    std::lock_guard g(mutex);
    return texts[id];
  }
  void SetText(int id, const std::string& text) override {
    std::lock_guard g(mutex);
    texts[id] = text;
    text_history.emplace_back(id, text);
  }
  bool IsChecked(int id) override {
    std::lock_guard g(mutex);
    return checks[id];
  }
  void SetCheck(int id, bool on) override {
    std::lock_guard g(mutex);
    checks[id] = on;
  }
  void SetPushed(int id, bool on) override {
    std::lock_guard g(mutex);
    pushed[id] = on;
  }
  void AddString(int id, const std::string& text) override {
    std::lock_guard g(mutex);
    lists[id].push_back(text);
  }
  int GetCurSel(int id) override {
    std::lock_guard g(mutex);
    auto it = selections.find(id);
    return it == selections.end() ? -1 : it->second;
  }
  void SetCurSel(int id, int index) override {
    std::lock_guard g(mutex);
    selections[id] = index;
  }
  void SetPos(int id, int pos) override {
    std::lock_guard g(mutex);
    positions.emplace_back(id, pos);
  }
  void SetBarColor(int id, uint32_t rgb) override {
    std::lock_guard g(mutex);
    colours.emplace_back(id, rgb);
  }
  void Enable(int id, bool on) override {
    std::lock_guard g(mutex);
    enabled[id] = on;
  }
  void Show(int id, bool on) override {
    std::lock_guard g(mutex);
    shown[id] = on;
  }

  // Copies taken under the lock.
  std::string Text(int id) { return GetText(id); }
  std::vector<std::pair<int, std::string>> TextHistory() { return Copy(text_history); }
  std::map<int, bool> Checks() { return Copy(checks); }
  std::map<int, int> Selections() { return Copy(selections); }
  std::vector<std::pair<int, int>> Positions() { return Copy(positions); }
  std::vector<std::pair<int, uint32_t>> Colours() { return Copy(colours); }
  // Forgets the histories (texts and states stay).
  void ClearHistory() {
    std::lock_guard g(mutex);
    text_history.clear();
    positions.clear();
    colours.clear();
  }

  mutable std::mutex mutex;  // guards every member below
  std::map<int, std::string> texts;
  std::vector<std::pair<int, std::string>> text_history;
  std::map<int, bool> checks, pushed, enabled, shown;
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selections;
  std::vector<std::pair<int, int>> positions;
  std::vector<std::pair<int, uint32_t>> colours;

 private:
  template <class T>
  T Copy(const T& v) {
    std::lock_guard g(mutex);
    return v;
  }
};

}  // namespace testing_controls
