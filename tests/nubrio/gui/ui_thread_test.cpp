// Calls carried over to the user-interface thread: posted ones run there,
// later, in their place among the waited-for ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <vector>

#include "framework/ui_thread.h"

namespace {

TEST(UiThread, PostedCallsRunOnTheUiThreadInOrderWithWaitedForOnes) {
  std::mutex mutex;  // guards ran and off_ui
  std::vector<int> ran;
  int off_ui = 0;
  auto note = [&](int n) {
    return [&, n] {
      std::lock_guard<std::mutex> g(mutex);
      ran.push_back(n);
      off_ui += QThread::currentThread() != QCoreApplication::instance()->thread();
    };
  };
  std::vector<int> seen_by_worker;
  framework::CallKeepingUiAlive([&] {
    framework::PostToUi(note(1));
    framework::PostToUi(note(2));
    framework::RunOnUi(note(3));  // returns once 1 and 2 have run too
    std::lock_guard<std::mutex> g(mutex);
    seen_by_worker = ran;
  });
  EXPECT_EQ(seen_by_worker, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(off_ui, 0);
  // On the UI thread a posted call runs at once.
  framework::PostToUi(note(4));
  EXPECT_EQ(ran.back(), 4);
}

}  // namespace
