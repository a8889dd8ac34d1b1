// The thread rule: any thread may call a dialog or control operation; off the
// user-interface thread the call is carried out on it and waited for.
#pragma once

#include <functional>
#include <type_traits>

namespace framework {

bool OnUiThread();
// Runs `f` on the user-interface thread and waits for it (at once when called
// there, or when there is no application object).
void RunOnUi(const std::function<void()>& f);

// Runs `f` on the user-interface thread without waiting for it (at once when
// called there, or when there is no application object). It keeps its place
// among the calls of RunOnUi: a later waited-for call from the same thread
// runs after it.
void PostToUi(std::function<void()> f);

// As PostToUi, but a call that finds the one posted just before it (by any
// thread, through this function) still waiting joins it: the UI thread then
// carries out the whole run in one go, in the order they were posted. For
// frequent small calls (log lines) whose one-by-one hand-over would cost more
// than the work.
void PostToUiJoined(std::function<void()> f);

// While one lives on a thread other than the UI thread, the control changes
// a dialog is asked for there (SetText, Enable, Show, SetPos, ...: the calls
// that return nothing) are posted in joined runs instead of waited for; a
// call that returns an answer still waits, and so runs after them. For a
// worker that changes many controls and reads few: it needs the UI thread
// only where it needs an answer. Before the dialog may go, the thread must
// wait for the UI thread once (RunOnUi), which carries out what it posted.
class PostedControlChanges {
 public:
  PostedControlChanges();
  ~PostedControlChanges();
  PostedControlChanges(const PostedControlChanges&) = delete;
  PostedControlChanges& operator=(const PostedControlChanges&) = delete;

 private:
  bool outer_;
};

// Whether this thread holds a PostedControlChanges.
bool PostingControlChanges();

// A control change: posted (PostToUiJoined) on a thread that holds a
// PostedControlChanges, otherwise run as RunOnUi. `f` must own what it uses.
void ChangeOnUi(std::function<void()> f);

// On the UI thread: carries out now, in order, every call queued so far
// (waited-for and posted alike), so that a reader sees what the workers have
// handed over. Elsewhere it does nothing.
void RunQueuedUiCalls();

// Waits until `done()`; on the user-interface thread it keeps carrying out
// the calls other threads send meanwhile, so a worker that waits for the UI
// thread can finish.
void WaitKeepingUiAlive(const std::function<bool()>& done);

// Runs `f`, which may block until other threads have had the UI thread carry
// out their calls; on the UI thread it runs on a thread of its own while the
// UI thread goes on serving them, and returns when `f` has.
void CallKeepingUiAlive(const std::function<void()>& f);

template <class F>
auto OnUi(F&& f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    RunOnUi(std::function<void()>(f));
  } else {
    R result{};
    RunOnUi([&] { result = f(); });
    return result;
  }
}

}  // namespace framework
