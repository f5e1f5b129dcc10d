// The files a long-running command answers from, watched for another file taking their
// place: crl check reading serials from standard input reads a replaced CRL or index
// again rather than going on with the old answers.

#ifndef OSTREL_TOOLS_OSTREL_INPUT_WATCH_H_
#define OSTREL_TOOLS_OSTREL_INPUT_WATCH_H_

#include <cstddef>
#include <string>
#include <vector>

#include "openssl/mapped_file.h"

namespace ostrel {

class InputWatch {
 public:
  // Watches path from now on: call it before the file is read, so that a file that
  // takes its place meanwhile is seen as a replacement. Standard input ("-", "") is
  // never replaced.
  void Add(const std::string& path);

  // Whether a look at the files is due, asked before each batch of queries: once per
  // read of the queries' input (reads: how many there were so far, LineReader::Reads).
  // A read brings a whole buffer of queries while they come faster than they are
  // answered, and one round trip of a caller that waits for its answers: a look costs
  // nothing per query, and a file replaced between two batches of such a caller is
  // seen before the second is answered.
  bool Due(std::size_t reads);

  // The positions, in the order they were added, of the files replaced since they were
  // stamped: another file (or none) at the path, or the same file written since. Each of
  // them is stamped again now, before it is read again.
  std::vector<std::size_t> Replaced();

 private:
  struct Watched {
    std::string path;
    bool stamped = false;  // false for standard input
    FileStamp stamp;
  };
  std::vector<Watched> files_;
  std::size_t reads_ = 0;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_INPUT_WATCH_H_
