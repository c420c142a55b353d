#include "kernel/exchange/piece_runner.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace morvex::exchange::detail {
namespace {

// The helpers and the jobs on offer. Never destroyed: helpers sleep in it
// until the process ends, and no static destructor may pull it from under
// them.
class HelperPool {
public:
    static HelperPool& get() {
        static HelperPool* pool = new HelperPool();
        return *pool;
    }

    void run(const std::shared_ptr<PieceJob>& job, std::size_t helpers) {
        job->seats.store(helpers, std::memory_order_relaxed);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            start_helpers(helpers);
            offered_.push_back(job);
        }
        if (started_ > 0) wake_.notify_all();
        job->take_pieces();
        // Every piece is taken: the job is withdrawn, then its last pieces
        // awaited.
        withdraw(job.get());
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == job->count; });
    }

private:
    HelperPool() = default;

    // Called with the lock held.
    void start_helpers(std::size_t wanted) {
        const std::size_t most = machine_threads() - 1;
        while (started_ < std::min(wanted, most)) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (...) {
                return;  // no thread (or no memory for one): the caller does the work
            }
            ++started_;
        }
    }

    void withdraw(const PieceJob* job) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(offered_, [&](const std::shared_ptr<PieceJob>& j) { return j.get() == job; });
    }

    void serve() {
        for (;;) {
            std::shared_ptr<PieceJob> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] {
                    for (const auto& j : offered_) {
                        if (j->seats.load(std::memory_order_relaxed) > 0 &&
                            j->next.load(std::memory_order_relaxed) < j->count) {
                            return true;
                        }
                    }
                    return false;
                });
                for (const auto& j : offered_) {
                    if (j->next.load(std::memory_order_relaxed) >= j->count) continue;
                    std::size_t seats = j->seats.load(std::memory_order_relaxed);
                    if (seats > 0 && j->seats.compare_exchange_strong(seats, seats - 1)) {
                        job = j;
                        break;
                    }
                }
            }
            if (!job) continue;
            const bool last = job->take_pieces();
            withdraw(job.get());
            if (last) {
                const std::lock_guard<std::mutex> lock(mutex_);
                finished_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<std::shared_ptr<PieceJob>> offered_;
    std::size_t started_ = 0;
};

}  // namespace

std::size_t machine_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_piece_job(const std::shared_ptr<PieceJob>& job, std::size_t helpers) {
    HelperPool::get().run(job, helpers);
}

}  // namespace morvex::exchange::detail
