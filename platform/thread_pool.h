// Worker threads that run the pieces of one frame. The caller always takes part: it runs every
// piece that no worker has picked up, so a batch finishes even while the pool is stopping or
// could not start its threads. Idle workers sleep on a condition variable; nothing spins.
#pragma once

#include <cstddef>

namespace vintrels::platform {

// The processors this process may run on (at least 1).
unsigned ProcessorCount();

// The threads one frame of `frameBytes` bytes is worth, for a "threads" setting: 1 or less
// than 0 the serial path; N at most N; 0 automatic: the processors, capped where more stop
// helping, and 1 for frames too small to gain.
unsigned ThreadsForFrame(int setting, unsigned long long frameBytes);

// Lets another thread that is ready run on this processor: for a wait of a few microseconds
// on a thread that is running.
void YieldToOtherThreads();

class ThreadPool {
 public:
  using Task = void (*)(void* context, unsigned index);

  ThreadPool();
  ~ThreadPool();  // stops the workers
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs task(context, i) for every i below `count`, on the calling thread and on at most
  // `workers` workers at a time, and returns when all have finished. The pool grows to
  // `workers` threads at the first batch that asks for them; later batches reuse them. Safe
  // to call from several threads at once; batches of different callers share the workers.
  void Run(Task task, void* context, unsigned count, unsigned workers);

  // Lets running batches finish, then ends and joins the workers. A later Run starts them
  // again. Never call this from a library's load or unload notification.
  void Stop();

  unsigned WorkerCount() const;

  struct State;

 private:
  State* state_;
};

// The pool the codec's frames share. Stopped by the driver when its last instance closes
// and when it is freed; never destroyed, so process exit never waits for a thread.
ThreadPool& SharedThreadPool();

// fn(band) for every band on the shared pool; one band runs on the calling thread.
template <class Fn>
void InBands(unsigned bands, Fn& fn) {
  if (bands <= 1) {
    fn(0u);
    return;
  }
  SharedThreadPool().Run([](void* context, unsigned band) { (*static_cast<Fn*>(context))(band); },
                         &fn, bands, bands - 1);
}

}  // namespace vintrels::platform
