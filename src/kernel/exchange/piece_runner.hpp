#pragma once

// Runs numbered pieces of work on the calling thread and on helper threads.
// The caller waits for the pieces, not for the helpers: on a busy machine a
// helper may wake long after the others have taken every piece, and then it
// only finds nothing left and goes back to sleep, holding up no one.
//
// The helpers are started once, on first use, and then sleep between calls:
// starting a dozen threads costs about a millisecond, which a parse of a few
// milliseconds cannot afford on each of its passes.

#include <atomic>
#include <cstddef>
#include <memory>

namespace morvex::exchange::detail {

// The threads the machine runs at once, at least one.
std::size_t machine_threads();

// One call's pieces, shared with the helpers that join in.
struct PieceJob {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> seats{0};  // helpers that may still join
    std::size_t count = 0;
    const void* work = nullptr;
    void (*call)(const void* work, std::size_t k) = nullptr;

    // Takes pieces until none is left; true when this call ran the last one.
    bool take_pieces() {
        bool last = false;
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            call(work, k);
            last = done.fetch_add(1, std::memory_order_acq_rel) + 1 == count;
        }
        return last;
    }
};

// Offers the job to up to `helpers` sleeping helpers, takes pieces on the
// calling thread too, and returns when every piece has returned.
void run_piece_job(const std::shared_ptr<PieceJob>& job, std::size_t helpers);

// Calls work(k) once for every k below `count`, spread over the calling
// thread and up to `threads - 1` helpers, and returns when every call has
// returned. `work` must not throw. When no helper can be had, the calling
// thread does it all.
template <class Work>
void for_each_piece(std::size_t threads, std::size_t count, const Work& work) {
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    auto job = std::make_shared<PieceJob>();
    job->count = count;
    job->work = &work;
    job->call = [](const void* w, std::size_t k) { (*static_cast<const Work*>(w))(k); };
    run_piece_job(job, (threads < count ? threads : count) - 1);
}

}  // namespace morvex::exchange::detail
