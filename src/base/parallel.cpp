/*
 * Runs numbered chunks of work on several threads and comes back once no chunk is still running.
 * The entry point, run_chunks, caps the threads by the number of chunks, runs a loop that needs
 * one thread inline, and otherwise hands the callback to a std::thread pool or to oneTBB, as
 * MV_PARALLEL_STD_THREADS selects at build time. On both parallel paths a shared FirstError makes
 * threads skip the remaining chunks after an exception and carries that exception back to the
 * calling thread.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#if MV_PARALLEL_STD_THREADS
#include <condition_variable>
#include <mutex>
#include <vector>
#else
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

namespace morvex::parallel {
namespace {

// 0 means no override, in which case thread_count asks the hardware.
std::atomic<uint32_t> forced_thread_count{0};

uint32_t hardware_thread_count() {
  // The standard lets hardware_concurrency return 0 when the count is unknown, hence the floor of
  // 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs the chunks on the calling thread, in order.
void run_inline(size_t chunks, void* context, void (*fn)(void*, size_t)) {
  for (size_t chunk_index = 0; chunk_index < chunks; ++chunk_index) {
    fn(context, chunk_index);
  }
}

// Keeps the first exception thrown by a chunk, so that it reaches the caller.
class FirstError {
 public:
  // Call from a catch block. The exchange succeeds for a single thread, so error_ has one writer
  // and later exceptions are dropped.
  void capture() {
    bool expected = false;
    if (is_set_.compare_exchange_strong(expected, true)) {
      error_ = std::current_exception();
    }
  }
  bool is_set() const { return is_set_.load(std::memory_order_acquire); }
  // Call only after every chunk has ended, since error_ itself is read without synchronisation.
  void rethrow() {
    if (error_) {
      std::rethrow_exception(error_);
    }
  }

 private:
  std::atomic<bool> is_set_{false};
  std::exception_ptr error_;
};

#if MV_PARALLEL_STD_THREADS
// A plain pool of std::threads, used where oneTBB is not (its uninstrumented runtime shows
// false races under ThreadSanitizer). Workers take chunk indices from a shared counter; the
// calling thread takes part too.
class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  void run(size_t chunks, uint32_t threads, void* context, void (*fn)(void*, size_t)) {
    std::unique_lock lock(run_mutex_);  // one loop at a time; nested loops run inline
    // The caller counts as one of the threads: with threads = 4, workers 0 to 2 are used and the
    // caller is the fourth.
    ensure_workers(threads - 1);
    Job job{chunks, context, fn};
    {
      std::lock_guard guard(mutex_);
      job_ = &job;
      active_workers_ = threads - 1;
      ++generation_;
    }
    wake_.notify_all();
    work(job);
    std::unique_lock guard(mutex_);
    // The job lives on this stack frame, so returning before every active worker has reported
    // would leave them with a dangling reference.
    done_.wait(guard, [&] { return job.finished_workers == active_workers_; });
    job_ = nullptr;
    guard.unlock();
    job.error.rethrow();
  }

  ~Pool() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
      worker.join();
    }
  }

 private:
  struct Job {
    Job(size_t chunk_count, void* job_context, void (*job_fn)(void*, size_t))
        : chunks(chunk_count), context(job_context), fn(job_fn) {}
    size_t chunks;
    void* context;
    void (*fn)(void*, size_t);
    std::atomic<size_t> next{0};
    FirstError error;
    uint32_t finished_workers = 0;  // guarded by mutex_
  };

  static void work(Job& job) {
    in_loop = true;
    for (;;) {
      // Each index is handed out once; a thread leaves when the counter has passed the last chunk
      // or another chunk has failed.
      const size_t chunk_index = job.next.fetch_add(1);
      if (chunk_index >= job.chunks || job.error.is_set()) {
        break;
      }
      try {
        job.fn(job.context, chunk_index);
      } catch (...) {
        job.error.capture();
      }
    }
    in_loop = false;
  }

  void ensure_workers(uint32_t count) {
    while (workers_.size() < count) {
      const auto worker_index = static_cast<uint32_t>(workers_.size());
      workers_.emplace_back([this, worker_index] { worker_loop(worker_index); });
    }
  }

  void worker_loop(uint32_t worker_index) {
    uint64_t seen = 0;
    std::unique_lock guard(mutex_);
    for (;;) {
      // Comparing generations rather than testing job_ keeps a worker from joining the same job
      // twice and makes spurious wake-ups harmless.
      wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) {
        return;
      }
      seen = generation_;
      // The pool keeps its threads when a later loop needs fewer, so the surplus workers sit this
      // one out and are not counted in finished_workers.
      if (job_ == nullptr || worker_index >= active_workers_) {
        continue;
      }
      Job& job = *job_;
      guard.unlock();
      work(job);
      guard.lock();
      ++job.finished_workers;
      if (job.finished_workers == active_workers_) {
        done_.notify_all();
      }
    }
  }

 public:
  // True while this thread is taking chunks; run_chunks reads it to detect a nested loop.
  static thread_local bool in_loop;

 private:
  std::mutex run_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  Job* job_ = nullptr;
  uint32_t active_workers_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

thread_local bool Pool::in_loop = false;
#endif

}  // namespace

uint32_t thread_count() {
  const uint32_t forced = forced_thread_count.load(std::memory_order_relaxed);
  return forced != 0 ? forced : hardware_thread_count();
}

void set_thread_count(uint32_t count) {
  forced_thread_count.store(count, std::memory_order_relaxed);
}

namespace detail {

void run_chunks(size_t chunks, void* context, void (*fn)(void*, size_t)) {
  // More threads than chunks would find no work: 8 threads and 3 chunks give 3.
  const uint32_t threads = static_cast<uint32_t>(std::min<size_t>(thread_count(), chunks));
  if (threads <= 1) {
    run_inline(chunks, context, fn);
    return;
  }
#if MV_PARALLEL_STD_THREADS
  // A nested loop must not enter the pool: the outer loop holds run_mutex_ until its chunks
  // finish, so waiting for it here would deadlock.
  if (Pool::in_loop) {
    run_inline(chunks, context, fn);
    return;
  }
  Pool::instance().run(chunks, threads, context, fn);
#else
  FirstError error;
  auto loop = [&] {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, chunks, 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t chunk_index = range.begin(); chunk_index < range.end(); ++chunk_index) {
            if (error.is_set()) {
              return;
            }
            try {
              fn(context, chunk_index);
            } catch (...) {
              error.capture();
            }
          }
        },
        tbb::simple_partitioner());
  };
  // An arena is needed only to limit the concurrency, as with 3 chunks on 16 hardware threads.
  if (threads == hardware_thread_count()) {
    loop();
  } else {
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute(loop);
  }
  error.rethrow();
#endif
}

}  // namespace detail
}  // namespace morvex::parallel
