#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace kestrin {

// Runs one piece of work on a thread of its own. Wait gives its result or throws what it threw;
// leaving the scope first asks the work to stop and waits for it, so it never outlives what it
// reads.
template <typename Result> class BackgroundTask {
public:
    explicit BackgroundTask(std::function<Result(std::stop_token)> work)
        : thread_([this, work = std::move(work)](std::stop_token stop) {
              try {
                  result_.emplace(work(stop));
              } catch (...) {
                  error_ = std::current_exception();
              }
          }) {}
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Again after a failure, it throws the same error again.
    Result Wait() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
        return std::move(*result_);
    }

private:
    std::optional<Result> result_;
    std::exception_ptr error_;
    std::jthread thread_; // last: it starts once, and is joined before, what it writes exists
};

} // namespace kestrin
