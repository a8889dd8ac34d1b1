// Calls carried over to the user-interface thread: posted ones run there,
// later, in their place among the waited-for ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/ui_thread.h"

namespace {

// The numbers of the calls that ran, in the order they ran.
struct Record {
  std::function<void()> Note(int n) {
    return [this, n] {
      std::lock_guard<std::mutex> g(mutex);
      ran.push_back(n);
    };
  }
  std::mutex mutex;  // guards ran
  std::vector<int> ran;
};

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

// Joined calls keep the order they were posted in, among plain posted and
// waited-for calls too, and a reader on the UI thread can have them all
// carried out before it looks.
TEST(UiThread, JoinedCallsKeepTheirPlaceAndCanBeRunAtOnce) {
  Record record;
  auto note = [&](int n) { return record.Note(n); };
  std::vector<int>& ran = record.ran;
  framework::CallKeepingUiAlive([&] {
    framework::PostToUiJoined(note(1));
    framework::PostToUiJoined(note(2));
    framework::PostToUi(note(3));  // 4 may not join the run of 1 and 2
    framework::PostToUiJoined(note(4));
    framework::RunOnUi(note(5));
    framework::PostToUiJoined(note(6));
  });
  // The worker posted 7 and 8 while the UI thread did not serve its queue.
  std::thread worker([&] {
    framework::PostToUiJoined(note(7));
    framework::PostToUiJoined(note(8));
  });
  worker.join();
  framework::RunQueuedUiCalls();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A thread that holds PostedControlChanges posts its control changes (so it
// goes on while the UI thread is busy); once it lets go, they wait again.
TEST(UiThread, ControlChangesArePostedWhileAThreadPostsThem) {
  Record record;
  auto note = [&](int n) { return record.Note(n); };
  std::vector<int>& ran = record.ran;
  bool posting_inside = false, posting_after = true;
  // The UI thread serves nothing while the worker runs: a change it waited
  // for would never return.
  std::thread worker([&] {
    {
      framework::PostedControlChanges posted;
      framework::ChangeOnUi(note(1));
      framework::ChangeOnUi(note(2));
      posting_inside = framework::PostingControlChanges();
    }
    posting_after = framework::PostingControlChanges();
  });
  worker.join();
  EXPECT_TRUE(posting_inside);
  EXPECT_FALSE(posting_after);
  EXPECT_TRUE(ran.empty());
  framework::RunQueuedUiCalls();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  std::vector<int> seen_by_worker;
  framework::CallKeepingUiAlive([&] {
    framework::ChangeOnUi(note(3));  // waited for
    std::lock_guard<std::mutex> g(record.mutex);
    seen_by_worker = ran;
  });
  EXPECT_EQ(seen_by_worker, (std::vector<int>{1, 2, 3}));
}

}  // namespace
