#include "cli/commands/parallel.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(_GLIBCXX_HAS_GTHREADS) || defined(_LIBCPP_VERSION) || defined(_MSC_VER)
// The first two macros tested come from the standard library's own headers, so this test has to
// stay below the includes above.
#define VINTRELS_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace vintrels::cli {

// The result lies between 1 and 256.
int HardwareThreads() {
#if defined(VINTRELS_THREADS)
  unsigned n = std::thread::hardware_concurrency();
#if defined(__linux__)
  // The cores this process may run on (taskset, cgroups' cpusets), not all the machine has.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    // hardware_concurrency may return 0 for "unknown"; 256 then stands in so that the allowed
    // count decides. With 16 cores and 4 allowed the result is 4. If the affinity call fails, the
    // first figure is kept.
    if (count > 0) n = std::min(n == 0 ? 256u : n, static_cast<unsigned>(count));
  }
#endif
  return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
#else
  return 1;
#endif
}

namespace {

// What a step threw, as a status: no exception leaves a worker or the loop that waits for
// the workers (either would end the program).
Status Thrown() {
  // Rethrows the exception being handled in order to sort it by type, so this may only be called
  // from inside a catch block; elsewhere a bare throw ends the program.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (const std::length_error&) {
    return OutOfMemory();  // a buffer larger than any allocation can be
  } catch (const std::exception& error) {
    // Building a status from the message may itself throw, and that must not escape from here.
    try {
      return Fail(error.what());
    } catch (...) {
      return OutOfMemory();
    }
  } catch (...) {
    return Fail("failed");
  }
}

Status Produce(const OrderedWork& work, FrameJob& job, bool& more) {
  try {
    return work.produce(job, more);
  } catch (...) {
    return Thrown();
  }
}

// There is no return value: a failure travels in job.status, which the calling thread reads once
// the job is done.
void Process(const OrderedWork& work, int worker, FrameJob& job) {
  try {
    work.process(worker, job);
  } catch (...) {
    job.status = Thrown();
  }
}

Status Consume(const OrderedWork& work, FrameJob& job) {
  try {
    return work.consume(job);
  } catch (...) {
    return Thrown();
  }
}

Status RunInline(const OrderedWork& work) {
  // One job serves every frame, so its buffers can keep their capacity. Only the index and status
  // are reset; the callbacks find the previous frame's data in the other fields.
  FrameJob job;
  for (std::size_t index = 0;; ++index) {
    job.index = index;
    job.status = Status::Ok();
    bool more = true;
    VINTRELS_TRY(Produce(work, job, more));
    if (!more) return Status::Ok();
    Process(work, 0, job);
    VINTRELS_TRY(job.status);
    VINTRELS_TRY(Consume(work, job));
  }
}

}  // namespace

#if defined(VINTRELS_THREADS)

namespace {

// The jobs in flight: a ring of `window` slots, handed to the workers in index order and
// taken back in the same order.
class OrderedRun {
 public:
  OrderedRun(const OrderedWork& work, std::size_t window)
      : work_(work), window_(window), jobs_(window), states_(window, SlotState::Free) {}

  // A thread that cannot start (no memory for its stack) leaves the work to the others.
  void StartWorkers(int workers) {
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) {
      try {
        threads_.emplace_back([this, w] { Work(w); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  bool Started() const { return !threads_.empty(); }

  // Keep the window full, then take the oldest job as soon as it is done.
  Status Run() {
    Status result = Status::Ok();
    try {
      while (result.ok()) {
        result = FillWindow();
        if (!result.ok() || consumed_ == produced_) break;
        result = ConsumeOldest();
      }
    } catch (...) {
      result = Thrown();
    }
    return result;
  }

  // Jobs not started are dropped; running ones finish.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ready_.clear();
    }
    workAvailable_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  enum class SlotState { Free, Ready, Busy, Done };

  void Work(int worker) {
    for (;;) {
      std::size_t slot;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workAvailable_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
        if (ready_.empty()) return;
        slot = ready_.front();
        ready_.pop_front();
        states_[slot] = SlotState::Busy;
      }
      Process(work_, worker, jobs_[slot]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        states_[slot] = SlotState::Done;
      }
      workDone_.notify_all();
    }
  }

  Status FillWindow() {
    while (!ended_ && produced_ - consumed_ < window_) {
      const std::size_t slot = produced_ % window_;
      FrameJob& job = jobs_[slot];
      job.index = produced_;
      job.status = Status::Ok();
      bool more = true;
      const Status result = Produce(work_, job, more);
      if (!result.ok() || !more) {
        ended_ = true;
        return result;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        states_[slot] = SlotState::Ready;
        ready_.push_back(slot);
      }
      workAvailable_.notify_one();
      ++produced_;
    }
    return Status::Ok();
  }

  Status ConsumeOldest() {
    const std::size_t slot = consumed_ % window_;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workDone_.wait(lock, [&] { return states_[slot] == SlotState::Done; });
    }
    FrameJob& job = jobs_[slot];
    const Status result = job.status.ok() ? Consume(work_, job) : job.status;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      states_[slot] = SlotState::Free;
    }
    ++consumed_;
    return result;
  }

  const OrderedWork& work_;
  const std::size_t window_;
  std::vector<FrameJob> jobs_;
  std::vector<SlotState> states_;
  std::deque<std::size_t> ready_;  // slots in index order
  std::mutex mutex_;
  std::condition_variable workAvailable_, workDone_;
  bool stopping_ = false;
  std::size_t produced_ = 0, consumed_ = 0;
  bool ended_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

Status RunOrdered(int workers, std::size_t window, const OrderedWork& work) {
  if (workers <= 1) return RunInline(work);
  OrderedRun run(work, std::max<std::size_t>(window, static_cast<std::size_t>(workers)));
  run.StartWorkers(workers);
  if (!run.Started()) return RunInline(work);
  const Status result = run.Run();
  run.Stop();
  return result;
}

#else

Status RunOrdered(int, std::size_t, const OrderedWork& work) { return RunInline(work); }

#endif

}  // namespace vintrels::cli
