#pragma once
// Work that runs on the system's thread pool and comes back to the thread that made the queue
// (the user-interface thread, where the runtime's objects live) to be finished.
//
// Implements: submission to the process's default thread pool, and the way back through a
// message-only window of the queue's own, so the result arrives in whatever message loop the
// thread is running (the event loop, a wait during creation, a modal loop).
// Does not implement: cancelling, ordering between jobs, or waiting for them.

#include <windows.h>

#include <memory>

#include "../../../result.h"

namespace korvinel::webview2 {

class WorkerQueue {
 public:
  class Job {
   public:
    virtual ~Job() = default;
    // On a pool thread. Must not throw, and must not touch any object of the runtime.
    virtual void run() noexcept = 0;
    // Back on the queue's thread, after run(). Must not throw.
    virtual void finish() noexcept = 0;
    // On a pool thread, in place of finish(), when the queue's thread can no longer be
    // reached (its window is gone, which happens only as the process ends). The job is
    // destroyed right after, on that pool thread, so it must first let go of everything that
    // belongs to the queue's thread without releasing it.
    virtual void abandon() noexcept = 0;
  };

  // On the thread that is to finish the jobs.
  static Result<std::unique_ptr<WorkerQueue>> create();
  // Jobs whose result has come back but not been finished are destroyed here, unfinished;
  // jobs still running are abandoned when they end.
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // Hands the job to a pool thread and returns null; returns the job itself when the pool
  // refuses it, so the caller can do the work in place.
  [[nodiscard]] std::unique_ptr<Job> submit(std::unique_ptr<Job> job);

 private:
  explicit WorkerQueue(HWND window) : m_window(window) {}

  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_window;
};

}  // namespace korvinel::webview2
