#pragma once
// A job on a thread of its own, so that the window's thread can go on serving
// the window while it runs. Both toolkits wait for it in their own way.
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace tolvex::platform {

class BusyJob {
public:
    // Starts `job` at once; `finished` runs on the job's thread after it,
    // whether the job returned or raised. Raises std::system_error when no
    // thread can be had, and then neither runs.
    BusyJob(std::function<void()> job, std::function<void()> finished)
        : thread_([this, job = std::move(job), finished = std::move(finished)] {
              try {
                  job();
              } catch (...) {
                  error_ = std::current_exception();
              }
              finished();
          }) {}
    ~BusyJob() {
        if (thread_.joinable()) thread_.join();
    }
    BusyJob(const BusyJob&) = delete;
    BusyJob& operator=(const BusyJob&) = delete;

    // Waits for the thread and raises what the job raised.
    void Finish() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    std::exception_ptr error_;
    std::thread thread_; // last: the thread may use error_ as soon as it starts
};

} // namespace tolvex::platform
