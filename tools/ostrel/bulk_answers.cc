// Answers to a batch of serials, its parts answered side by side and written in order.

#include "ostrel/bulk_answers.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "openssl/thread_group.h"

namespace ostrel {
namespace {

// Queries prepared at a time: enough for their lookups to overlap (RawAnswers::Prepare).
constexpr std::size_t kGroup = 64;
// Queries a thread is worth: a smaller batch is answered on this thread alone.
constexpr std::size_t kPartQueries = 16384;
// Room for a part's answers to begin with, per query.
constexpr std::size_t kAnswerRoom = 96;

}  // namespace

struct BulkAnswers::Part {
  Part(const std::vector<const ListLookup*>& lists, const std::vector<bool>& current)
      : answers(lists) {
    answers.MarkCurrent(current);
  }

  // Answers queries[begin, end) into into. Each query that is not a serial number goes to
  // other when given; otherwise its position, and how much of into came before it, are
  // kept in others.
  void Answer(const std::vector<std::string_view>& queries, OutputBuffer& into,
              const std::function<void(std::size_t)>* other) {
    for (std::size_t at = begin; at < end;) {
      const std::size_t last = std::min(end, at + kGroup);
      group.assign(queries.begin() + static_cast<std::ptrdiff_t>(at),
                   queries.begin() + static_cast<std::ptrdiff_t>(last));
      answers.Prepare(group);
      for (std::size_t i = 0; i < group.size(); ++i) {
        const int answered = answers.AnswerPrepared(i, into);
        if (answered == 1) revoked = true;
        if (answered >= 0) continue;
        if (other != nullptr) {
          (*other)(at + i);
        } else {
          others.emplace_back(at + i, into.Held().size());
        }
      }
      at = last;
    }
  }

  RawAnswers answers;
  std::vector<std::string_view> group;
  // A helper's answers, held until written; null for this thread's part.
  std::unique_ptr<OutputBuffer> held;
  std::size_t room = 0;   // held's room when made
  std::size_t begin = 0;  // the part [begin, end) of the batch
  std::size_t end = 0;
  // The queries that are not serial numbers, with the length of held before each.
  std::vector<std::pair<std::size_t, std::size_t>> others;
  bool revoked = false;
  bool done = false;
  std::exception_ptr error;
};

BulkAnswers::BulkAnswers(std::vector<const ListLookup*> lists, std::vector<bool> current)
    : lists_(std::move(lists)), current_(std::move(current)) {
  parts_.push_back(std::make_unique<Part>(lists_, current_));
}

BulkAnswers::~BulkAnswers() = default;

void BulkAnswers::Answer(const std::vector<std::string_view>& queries, OutputBuffer& out,
                         bool& revoked, const std::function<void(std::size_t)>& other) {
  const std::size_t count = queries.size();
  const std::size_t threads = ThreadsFor(count, kPartQueries);
  // The parts and their memory are made here, before any thread starts, and kept.
  while (parts_.size() < threads) {
    parts_.push_back(std::make_unique<Part>(lists_, current_));
  }
  for (std::size_t i = 0; i < threads; ++i) {
    Part& part = *parts_[i];
    part.begin = count * i / threads;
    part.end = count * (i + 1) / threads;
    part.others.clear();
    part.revoked = false;
    part.done = false;
    part.error = nullptr;
    const std::size_t room = (part.end - part.begin) * kAnswerRoom;
    if (i != 0 && (!part.held || room > part.room)) {
      part.held = std::make_unique<OutputBuffer>(OutputBuffer::InMemory(), room);
      part.room = room;
    }
  }
  std::mutex mutex;
  std::condition_variable finished;
  // This thread answers the first part straight into out, then writes the others' in
  // order, each once it is done, with what other says of their queries that are not serial
  // numbers in their places.
  RunOnThreads(threads, [&](std::size_t i) {
    Part& part = *parts_[i];
    try {
      if (i != 0) {
        part.held->Clear();
        part.Answer(queries, *part.held, nullptr);
      } else {
        part.Answer(queries, out, &other);
        for (std::size_t next = 1; next < threads; ++next) {
          Part& helper = *parts_[next];
          {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return helper.done; });
          }
          if (helper.error) break;
          const std::string_view held = helper.held->Held();
          std::size_t written = 0;
          for (const auto& [position, before] : helper.others) {
            out.Append(held.substr(written, before - written));
            written = before;
            other(position);
          }
          out.Append(held.substr(written));
          part.revoked = part.revoked || helper.revoked;
        }
      }
    } catch (...) {
      part.error = std::current_exception();
    }
    if (i != 0) {
      const std::lock_guard<std::mutex> lock(mutex);
      part.done = true;
      finished.notify_all();
    }
  });
  for (std::size_t i = 0; i < threads; ++i) {
    if (parts_[i]->error) std::rethrow_exception(parts_[i]->error);
  }
  revoked = revoked || parts_.front()->revoked;
}

}  // namespace ostrel
