#pragma once
// The event-loop latency probe of the desktop benches: a thread posts a
// stamped event to the UI thread every 10 ms, and the delay until the event
// loop ran it is one sample. Percentiles of the samples say how responsive
// the UI thread stayed.

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace trovium::bench {

using Clock = std::chrono::steady_clock;

class LatencyProbe {
 public:
  ~LatencyProbe() { Stop(); }
  void Start() {
    running_ = true;
    thread_ = std::thread([this] {
      while (running_.load()) {
        const Clock::time_point sent = Clock::now();
        QMetaObject::invokeMethod(
            qApp,
            [this, sent] {
              const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
              std::lock_guard<std::mutex> hold(lock_);
              samples_.push_back(ms);
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // The samples since the last call.
  std::vector<double> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<double> out;
    out.swap(samples_);
    return out;
  }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<double> samples_;
};

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
  return v[at];
}

}  // namespace trovium::bench
