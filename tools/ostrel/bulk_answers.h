// Answers to many serials read at once, as RawAnswers gives them one by one and in the same
// order, the work of a large batch split between threads: each answers a part of it into
// memory of its own, which this thread writes out in order as the parts are done.

#ifndef OSTREL_TOOLS_OSTREL_BULK_ANSWERS_H_
#define OSTREL_TOOLS_OSTREL_BULK_ANSWERS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ostrel/crl_commands.h"
#include "ostrel/crl_streams.h"
#include "ostrel/list_lookup.h"

namespace ostrel {

class BulkAnswers {
 public:
  // Looks up in lists as RawAnswers does (they must outlive this), which of them are
  // current as RawAnswers::MarkCurrent takes it.
  BulkAnswers(std::vector<const ListLookup*> lists, std::vector<bool> current);
  ~BulkAnswers();
  BulkAnswers(const BulkAnswers&) = delete;
  BulkAnswers& operator=(const BulkAnswers&) = delete;

  // Writes the answers to queries into out, in order; for each query that is not a serial
  // number (RawAnswers::Answer gives -1) other is called with its position instead, on
  // this thread, in its place in that order. revoked is set when an answer is 1, left as
  // it was otherwise. Throws what out or other throws (after the threads ended); the
  // answers before may then be written or not.
  void Answer(const std::vector<std::string_view>& queries, OutputBuffer& out, bool& revoked,
              const std::function<void(std::size_t)>& other);

 private:
  struct Part;

  std::vector<const ListLookup*> lists_;
  std::vector<bool> current_;
  // Each thread's answerer and memory, kept from batch to batch; the first is this
  // thread's own.
  std::vector<std::unique_ptr<Part>> parts_;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_BULK_ANSWERS_H_
