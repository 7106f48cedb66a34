// A data-acquisition board in memory for tarvo-sensord's tests: scans arrive when the test
// delivers them; the board can fail, fall silent, vanish and come back.
#pragma once

#include "analog_board.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace tarvo::sensord::testing {

// State shared by the test and every board it opens. Each FakeBoard keeps a reference, so this
// must outlive them, and all fields are guarded by `mutex_`.
class FakeBoardState {
public:
    FakeBoardState() : ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeBoardState() { ::close(ready_); }
    FakeBoardState(const FakeBoardState&) = delete;
    FakeBoardState& operator=(const FakeBoardState&) = delete;

    BoardOpener opener();

    // Samples pile up until the next read. Every delivery wakes the reader.
    void deliver(const std::vector<std::int16_t>& samples)
    {
        std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), samples.begin(), samples.end());
        wake();
    }
    // The board reports an error at its next read and cannot be opened until it comes back.
    void fail()
    {
        std::lock_guard lock(mutex_);
        failed_ = true;
        wake();
    }
    // Only clears the failure. Samples already waiting are kept.
    void come_back()
    {
        std::lock_guard lock(mutex_);
        failed_ = false;
    }
    int opened() const
    {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    ScanRequest last_request() const
    {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    friend class FakeBoard;
    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(ready_, &one, sizeof one);
    }

    mutable std::mutex mutex_;
    int ready_;
    std::vector<std::int16_t> waiting_;
    bool failed_ = false;
    int opened_ = 0;
    ScanRequest request_;
};

class FakeBoard final : public AnalogBoard {
public:
    explicit FakeBoard(FakeBoardState& s) : s_(s) {}
    // Records the request and drops samples delivered before it. It never fails.
    bool start(const ScanRequest& request, std::string&) override
    {
        std::lock_guard lock(s_.mutex_);
        s_.request_ = request;
        s_.waiting_.clear();
        return true;
    }
    int data_fd() const override { return s_.ready_; }
    bool read(std::vector<std::int16_t>& samples) override
    {
        std::lock_guard lock(s_.mutex_);
        std::uint64_t count = 0;
        // Drains the counter, then hands over every waiting sample at once, appended to what the
        // vector already holds. Two deliveries of 8 before one read yield 16.
        [[maybe_unused]] const auto n = ::read(s_.ready_, &count, sizeof count);
        // A failure is reported before samples, and waiting samples stay for a later read.
        if (s_.failed_) {
            return false;
        }
        samples.insert(samples.end(), s_.waiting_.begin(), s_.waiting_.end());
        s_.waiting_.clear();
        return true;
    }

private:
    FakeBoardState& s_;
};

inline BoardOpener FakeBoardState::opener()
{
    // Opening is refused while failed, and each success counts in `opened_`. The state must
    // outlive the opener, since the closure captures `this`.
    return [this](std::string& error) -> std::unique_ptr<AnalogBoard> {
        std::lock_guard lock(mutex_);
        if (failed_) {
            error = "no such board";
            return nullptr;
        }
        ++opened_;
        return std::make_unique<FakeBoard>(*this);
    };
}

}  // namespace tarvo::sensord::testing
