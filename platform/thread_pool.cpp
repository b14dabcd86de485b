#include "platform/thread_pool.h"

#include <algorithm>
#include <new>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace vintrels::platform {
namespace {

// The mingw-w64 runtimes of the win32 thread model have no std::thread, std::mutex or
// std::condition_variable, so Windows builds use the platform's own primitives.
#if defined(_WIN32)

class Mutex {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class CondVar {
 public:
  void wait(Mutex& mutex) { SleepConditionVariableSRW(&cv_, mutex.native(), INFINITE, 0); }
  void notify_one() { WakeConditionVariable(&cv_); }
  void notify_all() { WakeAllConditionVariable(&cv_); }

 private:
  CONDITION_VARIABLE cv_ = CONDITION_VARIABLE_INIT;
};

class Thread {
 public:
  using Entry = void (*)(void*);
  // False when the thread could not be created.
  bool Start(Entry entry, void* argument) {
    entry_ = entry;
    argument_ = argument;
    handle_ = CreateThread(nullptr, 0, &Trampoline, this, 0, nullptr);
    return handle_ != nullptr;
  }
  void Join() {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  static DWORD WINAPI Trampoline(LPVOID self) {
    auto* thread = static_cast<Thread*>(self);
    thread->entry_(thread->argument_);
    return 0;
  }
  Entry entry_ = nullptr;
  void* argument_ = nullptr;
  HANDLE handle_ = nullptr;
};

#else

class Mutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

class CondVar {
 public:
  void wait(Mutex& mutex) {
    std::unique_lock<std::mutex> held(mutex.native(), std::adopt_lock);
    cv_.wait(held);
    held.release();
  }
  void notify_one() { cv_.notify_one(); }
  void notify_all() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

class Thread {
 public:
  using Entry = void (*)(void*);
  bool Start(Entry entry, void* argument) {
    try {
      thread_ = std::thread(entry, argument);
    } catch (...) {
      return false;
    }
    return true;
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

#endif

class Held {
 public:
  explicit Held(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~Held() { mutex_.unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Mutex& mutex_;
};

// One caller's batch; lives on the caller's stack until every piece has finished.
struct Batch {
  ThreadPool::Task task;
  void* context;
  unsigned count;
  unsigned next = 0;     // the first piece nobody has taken
  unsigned running = 0;  // pieces taken by workers and not finished
  unsigned helpers = 0;  // the most workers on this batch at once
  Batch* queueNext = nullptr;
};

}  // namespace

struct ThreadPool::State {
  Mutex mutex;
  CondVar work;      // a batch was queued, or the workers are to end
  CondVar finished;  // a worker finished a piece
  Batch* queueHead = nullptr;
  Batch* queueTail = nullptr;
  bool stopping = false;
  std::vector<Thread*> threads;

  // Takes the next piece of the front batch; the batch leaves the queue with its last piece.
  // Called with the mutex held.
  Batch* TakeFront(unsigned& index) {
    Batch* batch = queueHead;
    while (batch != nullptr && batch->running >= batch->helpers) batch = batch->queueNext;
    if (batch == nullptr) return nullptr;
    index = batch->next++;
    if (batch->next == batch->count) Unlink(batch);
    return batch;
  }

  void Unlink(Batch* batch) {
    Batch** link = &queueHead;
    Batch* previous = nullptr;
    while (*link != nullptr && *link != batch) {
      previous = *link;
      link = &(*link)->queueNext;
    }
    if (*link == nullptr) return;
    *link = batch->queueNext;
    if (queueTail == batch) queueTail = previous;
    batch->queueNext = nullptr;
  }

  static void WorkerMain(void* self) {
    auto& state = *static_cast<State*>(self);
    state.mutex.lock();
    for (;;) {
      unsigned index = 0;
      Batch* batch = state.TakeFront(index);
      if (batch == nullptr) {
        if (state.stopping) break;
        state.work.wait(state.mutex);
        continue;
      }
      ++batch->running;
      state.mutex.unlock();
      batch->task(batch->context, index);
      state.mutex.lock();
      // Only the caller waits, and only for the last running piece once none is left.
      if (--batch->running == 0 && batch->next == batch->count) state.finished.notify_all();
      // This worker goes on with the next piece itself: no other needs waking.
    }
    state.mutex.unlock();
  }
};

unsigned ProcessorCount() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
#else
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
#endif
}

unsigned ThreadsForFrame(int setting, unsigned long long frameBytes) {
  // More pieces than this cost more in joins and wake-ups than they gain.
  constexpr unsigned kMaxThreads = 64;
  constexpr unsigned kAutomaticCap = 8;
  // Below this many bytes per thread, waking one costs about what it saves.
  constexpr unsigned long long kAutomaticMinBytes = 128 * 1024;
  if (setting < 0 || setting == 1) return 1;
  if (setting > 1) return std::min(static_cast<unsigned>(setting), kMaxThreads);
  const unsigned long long byBytes = frameBytes / kAutomaticMinBytes;
  const unsigned cores = std::min(ProcessorCount(), kAutomaticCap);
  return static_cast<unsigned>(
      std::max<unsigned long long>(1, std::min<unsigned long long>(cores, byBytes)));
}

void YieldToOtherThreads() {
#if defined(_WIN32)
  SwitchToThread();
#else
  std::this_thread::yield();
#endif
}

ThreadPool::ThreadPool() : state_(new State) {}

ThreadPool::~ThreadPool() {
  Stop();
  delete state_;
}

void ThreadPool::Run(Task task, void* context, unsigned count, unsigned workers) {
  if (count == 0) return;
  if (count == 1 || workers == 0) {
    for (unsigned i = 0; i < count; ++i) task(context, i);
    return;
  }
  State& state = *state_;
  Batch batch{task, context, count};
  batch.helpers = workers;
  {
    Held held(state.mutex);
    // Started at the first batch that can use them; a failed start just leaves fewer.
    if (!state.stopping) {
      while (state.threads.size() < workers) {
        auto* thread = new (std::nothrow) Thread;
        if (thread == nullptr) break;
        if (!thread->Start(&State::WorkerMain, &state)) {
          delete thread;
          break;
        }
        state.threads.push_back(thread);
      }
    }
    // The caller takes piece 0 itself; the rest are offered to the workers.
    batch.next = 1;
    if (state.queueTail != nullptr) {
      state.queueTail->queueNext = &batch;
    } else {
      state.queueHead = &batch;
    }
    state.queueTail = &batch;
    for (unsigned i = 1; i < count && i <= workers && i <= state.threads.size(); ++i) {
      state.work.notify_one();
    }
  }
  task(context, 0);
  Held held(state.mutex);
  // Whatever no worker has taken yet runs here.
  while (batch.next < batch.count) {
    const unsigned index = batch.next++;
    if (batch.next == batch.count) state.Unlink(&batch);
    state.mutex.unlock();
    task(context, index);
    state.mutex.lock();
  }
  while (batch.running != 0) state.finished.wait(state.mutex);
}

void ThreadPool::Stop() {
  State& state = *state_;
  std::vector<Thread*> threads;
  {
    Held held(state.mutex);
    if (state.threads.empty() || state.stopping) return;
    state.stopping = true;
    threads.swap(state.threads);
    state.work.notify_all();
  }
  for (Thread* thread : threads) {
    thread->Join();
    delete thread;
  }
  Held held(state.mutex);
  state.stopping = false;
}

unsigned ThreadPool::WorkerCount() const {
  Held held(state_->mutex);
  return static_cast<unsigned>(state_->threads.size());
}

ThreadPool& SharedThreadPool() {
  // Never destroyed: at process exit the workers may be gone already, and joining them from
  // the library's unload notification would deadlock.
  static ThreadPool* const pool = new ThreadPool;
  return *pool;
}

}  // namespace vintrels::platform
