#include "platform/large_stack.hpp"

#include <pthread.h>

#include <exception>

#include "platform/file_io.hpp"

namespace morvex {
namespace {

// Thread attributes destroyed on every path.
class ThreadAttributes {
public:
    ThreadAttributes() { ok_ = ::pthread_attr_init(&attr_) == 0; }
    ~ThreadAttributes() {
        if (ok_) ::pthread_attr_destroy(&attr_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    bool ok() const { return ok_; }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_{};
    bool ok_ = false;
};

struct Job {
    const std::function<void()>* work;
    std::exception_ptr failure;
};

void* run_job(void* argument) {
    auto* job = static_cast<Job*>(argument);
    try {
        (*job->work)();
    } catch (...) {
        job->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    ThreadAttributes attributes;
    if (!attributes.ok()) return std::unexpected(std::string("cannot prepare a thread"));
    if (const int error = ::pthread_attr_setstacksize(attributes.get(), stack_bytes); error != 0) {
        return std::unexpected(os_error_text(error));
    }
    Job job{&work, nullptr};
    pthread_t thread{};
    if (const int error = ::pthread_create(&thread, attributes.get(), run_job, &job); error != 0) {
        return std::unexpected(os_error_text(error));
    }
    ::pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return {};
}

}  // namespace morvex
