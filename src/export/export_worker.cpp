// One export, save or open worker at a time, always joined.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "export/export_engine.h"

namespace trovium {
namespace {

// The single worker's shared state, read and written only under lock; alive is cleared by the
// worker thread itself just before it signals ended.
struct WorkerSlot {
  std::mutex lock;
  std::condition_variable ended;
  std::thread thread;
  std::shared_ptr<ExportJob> job;
  bool alive = false;
};

// Process-wide: the worker may outlive the call that started it.
WorkerSlot& Slot() {
  static WorkerSlot slot;
  return slot;
}

}  // namespace

bool ExportWorkerBusy() {
  WorkerSlot& s = Slot();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.alive;
}

void StopExportWorkers() {
  WorkerSlot& s = Slot();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.alive && s.job) {
    int32_t running = kWorkerRunning;
    // Running becomes stop only through compare-exchange, so a worker that has already finished
    // keeps its finished state.
    s.job->control.compare_exchange_strong(running, kWorkerStop);
  }
}

void JoinExportWorkers() {
  WorkerSlot& s = Slot();
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.alive && s.job) {
      int32_t running = kWorkerRunning;
      s.job->control.compare_exchange_strong(running, kWorkerStop);
    }
    // The thread is moved out and joined outside the lock, because the worker takes this same lock
    // as its last step; joining while holding it would block forever.
    t = std::move(s.thread);
  }
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> hold(s.lock);
  s.job.reset();
}

bool RunWithProgress(std::shared_ptr<ExportJob> job, ExportWorker worker, ProgressView& view) {
  if (!job || !worker) return false;
  WorkerSlot& s = Slot();
  std::thread previous;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.alive) return false;
    // A stopped worker is left unjoined in the slot; the next run joins it here, outside the lock
    // for the same reason.
    previous = std::move(s.thread);
  }
  if (previous.joinable()) previous.join();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.alive || s.thread.joinable()) return false;  // another caller got in first
    ClearProgress();
    s.alive = true;
    s.job = job;
    // The lambda holds its own job pointer, so the job lives until the worker returns even after
    // the slot drops it.
    s.thread = std::thread([job, worker = std::move(worker), &s] {
      worker(*job);
      int32_t running = kWorkerRunning;
      job->control.compare_exchange_strong(running, kWorkerFinished);
      {
        std::lock_guard<std::mutex> h(s.lock);
        s.alive = false;
      }
      s.ended.notify_all();
    });
  }
  for (;;) {
    const int32_t c = job->control.load();
    if (c == kWorkerStop || c == kWorkerFinished) break;
    ProgressReport report{};
    const bool got = TakeProgress(report);
    // The view returning false means cancel: the worker is asked to stop and the loop ends without
    // joining it.
    if (!view.Tick(got ? &report : nullptr)) {
      int32_t running = kWorkerRunning;
      job->control.compare_exchange_strong(running, kWorkerStop);
      break;
    }
    std::unique_lock<std::mutex> hold(s.lock);
    // The loop polls at least every 100 ms, and sooner once the worker ends.
    s.ended.wait_for(hold, std::chrono::milliseconds(100), [&] { return !s.alive; });
  }
  const bool completed = job->control.load() == kWorkerFinished;
  if (completed) {
    // The worker has finished its work; wait for its last steps and join it.
    std::thread t;
    {
      std::unique_lock<std::mutex> hold(s.lock);
      // control can read finished before alive is cleared, because workers set finished themselves
      // before the lambda's closing steps; waiting here keeps the thread from being moved while
      // still inside them.
      s.ended.wait(hold, [&] { return !s.alive; });
      t = std::move(s.thread);
      s.job.reset();
    }
    if (t.joinable()) t.join();
    ProgressReport report{};
    // One last tick passes any report published after the loop's final poll.
    if (TakeProgress(report)) view.Tick(&report);
  }
  view.Done(completed);
  return completed;
}

}  // namespace trovium
