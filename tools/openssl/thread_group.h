// Work split between threads for one pass over a large input: a handful of threads,
// started together and ended together, at as little cost to the process as the system
// allows.

#ifndef OSTREL_TOOLS_OPENSSL_THREAD_GROUP_H_
#define OSTREL_TOOLS_OPENSSL_THREAD_GROUP_H_

#include <cstddef>
#include <functional>

namespace ostrel {

// How many threads a pass over size bytes is worth, at least part bytes each: 1 up to
// one fewer than the cores (at most 16).
std::size_t ThreadsFor(std::size_t size, std::size_t part);

// Runs work(0) to work(count - 1) at once, work(0) on this thread and each other on a
// thread of its own, and returns when all have. The threads' stacks are made in one
// mapping before any thread starts (and given back once all have ended): a mapping made
// or given back while the process's other threads run interrupts every core they run on.
// work must not throw. Throws std::system_error when a thread cannot be started (after
// those started have ended; work(0) has then not run).
void RunOnThreads(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_THREAD_GROUP_H_
