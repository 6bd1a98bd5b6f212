#pragma once
// Work done beside the calling thread: a task started on a second thread and joined before its
// results are used. When no thread can be started the task runs at once on the calling thread,
// so a caller gets the same results either way.
//
// The task must not touch what the calling thread changes until the join, and must not poll
// for interrupts: only the calling thread stops a call. Unwinding joins the task before its
// captures and whatever it refers to go away.

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace kiv {

class Concurrent {
 public:
  // Runs `task` on the calling thread at once when `beside` is false: for work too small to pay
  // for starting a thread.
  explicit Concurrent(std::function<void()> task, bool beside = true) : task_(std::move(task)) {
    if (!beside) {
      run();
      return;
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      run();
    }
  }
  ~Concurrent() {
    if (thread_.joinable()) thread_.join();
  }
  Concurrent(const Concurrent&) = delete;
  Concurrent& operator=(const Concurrent&) = delete;

  // Waits for the task; rethrows what it threw.
  void join() {
    if (thread_.joinable()) thread_.join();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }

 private:
  void run() {
    try {
      task_();
    } catch (...) {
      thrown_ = std::current_exception();
    }
    // What the task captured goes with it, on the thread that ran it.
    task_ = nullptr;
  }

  std::function<void()> task_;
  std::thread thread_;
  std::exception_ptr thrown_;
};

}  // namespace kiv
