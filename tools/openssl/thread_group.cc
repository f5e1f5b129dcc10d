// Threads for one pass, with stacks made beforehand.

#include "openssl/thread_group.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel {

std::size_t ThreadsFor(std::size_t size, std::size_t part) {
  constexpr std::size_t kMaxThreads = 16;
  // A core left for what runs beside the pass (a hash of the same list, say).
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency()) - 1;
  return std::max<std::size_t>(
      1, std::min({cores, kMaxThreads, size / std::max<std::size_t>(part, 1)}));
}

void RunOnThreads(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count <= 1) {
    if (count == 1) work(0);
    return;
  }
  // A megabyte of stack each (only what is used is ever given memory), above a guard page.
  constexpr std::size_t kStack = std::size_t{1} << 20;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t helpers = count - 1;
  const std::size_t each = kStack + page;
  void* const mapping = mmap(nullptr, each * helpers, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  auto* const stacks = static_cast<unsigned char*>(mapping);
  struct Job {
    const std::function<void(std::size_t)>* work;
    std::size_t index;
  };
  std::vector<Job> jobs(helpers);
  std::vector<pthread_t> threads;
  threads.reserve(helpers);
  int failure = 0;
  for (std::size_t i = 0; i < helpers && failure == 0; ++i) {
    unsigned char* const stack = stacks + i * each;
    mprotect(stack, page, PROT_NONE);
    jobs[i] = Job{&work, i + 1};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack + page, kStack);
    pthread_t thread;
    failure = pthread_create(
        &thread, &attributes,
        [](void* job) -> void* {
          const Job& mine = *static_cast<const Job*>(job);
          (*mine.work)(mine.index);
          return nullptr;
        },
        &jobs[i]);
    pthread_attr_destroy(&attributes);
    if (failure == 0) threads.push_back(thread);
  }
  if (failure == 0) work(0);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  munmap(mapping, each * helpers);
  if (failure != 0) throw std::system_error(failure, std::generic_category(), "pthread_create");
}

}  // namespace ostrel
