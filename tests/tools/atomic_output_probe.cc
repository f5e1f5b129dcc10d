// Writes a file through AtomicOutput in a process of its own, for the writer's tests that
// run it under the LD_PRELOAD shim (io_shim.cc):
//
//   atomic_output_probe TARGET BYTES
//
// writes BYTES bytes ('a' to 'z' over and over) in blocks of 64 KiB and commits. Exit
// status 0 when it is written; 3, with "PROBLEM ERROR" (OutputProblem's value and the
// error number) on standard output, when OutputError is thrown; 2 on a usage error.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fileio/atomic_output.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: atomic_output_probe TARGET BYTES\n");
    return 2;
  }
  std::size_t left = std::strtoull(argv[2], nullptr, 10);
  std::string block(std::size_t{64} * 1024, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  try {
    ostrel::fileio::AtomicOutput out(argv[1]);
    while (left > 0) {
      const std::size_t n = left < block.size() ? left : block.size();
      out.Write(block.data(), n);
      left -= n;
    }
    out.Commit();
  } catch (const ostrel::fileio::OutputError& e) {
    std::printf("%d %d\n", static_cast<int>(e.Problem()), e.Error());
    return 3;
  }
  return 0;
}
