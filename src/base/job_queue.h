#pragma once
// One long-lived thread that runs posted jobs in order: for work that waits on the disk and so
// must not run on the network thread or the page server's thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

class JobQueue {
 public:
  JobQueue();
  // Runs the jobs already posted, then stops.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vesk
