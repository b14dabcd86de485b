/*
 * Runs a produce, process and consume sequence over numbered frames, with processing spread over
 * threads. The calling thread fills a ring of job slots and queues them; workers take slots from
 * the queue, and the calling thread waits for the oldest slot before consuming it, which keeps the
 * results in order. One mutex guards the queue, the slot states and the stop flag, while a job's
 * contents belong to whichever thread its state assigns it to. Exceptions from the three steps
 * become statuses, and the first failure seen in frame order ends the run after all workers are
 * joined. With one worker or no threads, the same steps run in a plain loop.
 */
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

Status RunOrdered(int workers, std::size_t window, const OrderedWork& work) {
  if (workers <= 1) return RunInline(work);
  // With fewer slots than workers some could never get a job: 4 workers and a window of 2 give 4
  // slots.
  window = std::max<std::size_t>(window, static_cast<std::size_t>(workers));

  // A slot goes from Free to Ready, Busy, Done and back to Free. The calling thread owns it except
  // while it is Ready or Busy.
  enum class SlotState { Free, Ready, Busy, Done };
  std::vector<FrameJob> jobs(window);
  std::vector<SlotState> states(window, SlotState::Free);
  std::deque<std::size_t> ready;  // slots in index order
  std::mutex mutex;
  std::condition_variable workAvailable, workDone;
  bool stopping = false;

  std::vector<std::thread> threads;
  // Reserved before any thread starts, so the vector need not grow while threads are running.
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    // A thread that cannot start (no memory for its stack) leaves the work to the others.
    try {
      threads.emplace_back([&, w] {
        for (;;) {
          std::size_t slot;
          {
            std::unique_lock<std::mutex> lock(mutex);
            workAvailable.wait(lock, [&] { return stopping || !ready.empty(); });
            // An empty queue after the wait can only mean stopping.
            if (ready.empty()) return;
            slot = ready.front();
            ready.pop_front();
            states[slot] = SlotState::Busy;
          }
          // Runs without the lock, or the workers would code one at a time. The Busy state keeps
          // other threads off this job.
          Process(work, w, jobs[slot]);
          {
            std::lock_guard<std::mutex> lock(mutex);
            states[slot] = SlotState::Done;
          }
          workDone.notify_all();
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) return RunInline(work);

  Status result = Status::Ok();
  std::size_t produced = 0, consumed = 0;
  bool ended = false;
  try {
    while (result.ok()) {
      // Keep the window full, then take the oldest job as soon as it is done.
      while (!ended && produced - consumed < window) {
        // With a window of 4, frame 5 uses slot 1. The loop condition ensures that frame 1, its
        // previous user, was already consumed.
        const std::size_t slot = produced % window;
        FrameJob& job = jobs[slot];
        job.index = produced;
        job.status = Status::Ok();
        bool more = true;
        result = Produce(work, job, more);
        // A failure leaves the outer loop at once, without consuming frames still in flight. A
        // normal end only stops the filling, and the frames in flight are still consumed.
        if (!result.ok() || !more) {
          ended = true;
          break;
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          states[slot] = SlotState::Ready;
          ready.push_back(slot);
        }
        workAvailable.notify_one();
        ++produced;
      }
      if (!result.ok() || consumed == produced) break;
      const std::size_t slot = consumed % window;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits for the oldest frame even when later ones are done; this is what keeps the output
        // in order.
        workDone.wait(lock, [&] { return states[slot] == SlotState::Done; });
      }
      FrameJob& job = jobs[slot];
      // A failed job is not consumed, and neither is any frame after it.
      result = job.status.ok() ? Consume(work, job) : job.status;
      {
        std::lock_guard<std::mutex> lock(mutex);
        states[slot] = SlotState::Free;
      }
      ++consumed;
    }
  } catch (...) {
    // Caught here so that the threads below are still joined; destroying a running std::thread
    // would end the program.
    result = Thrown();
  }

  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex: otherwise a worker that had just found nothing to do could miss the
    // notification and sleep forever, blocking the join.
    stopping = true;
    ready.clear();  // jobs not started are dropped; running ones finish
  }
  workAvailable.notify_all();
  // The workers use this function's local variables by reference, so they must all end before it
  // returns.
  for (std::thread& thread : threads) thread.join();
  return result;
}

#else

Status RunOrdered(int, std::size_t, const OrderedWork& work) { return RunInline(work); }

#endif

}  // namespace vintrels::cli
