// Whole-file reads and writes: BytesUtility::ReadFromFile and WriteToFile against plain
// stdio (fread into a std::vector, fwrite from one) on a 64 MiB file in the page cache.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/BytesUtility.h"
#include "ratio_reporter.h"

namespace {

using OstrelSDK::Common::BytesUtility;

constexpr std::size_t kSize = 64u << 20;

const std::vector<unsigned char>& Payload() {
  static const std::vector<unsigned char> payload = [] {
    std::vector<unsigned char> bytes(kSize);
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t word = random();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    return bytes;
  }();
  return payload;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// The file every read benchmark reads, written once.
const std::string& ReadPath() {
  static const std::string path = [] {
    std::string p = TempPath("ostrel_file_benchmark_read.bin");
    BytesUtility::WriteToFile(Payload(), p);
    return p;
  }();
  return path;
}

bool StdioRead(std::vector<unsigned char>& bytes, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  const long length = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  bytes.resize(static_cast<std::size_t>(length));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return got == bytes.size();
}

bool StdioWrite(const std::vector<unsigned char>& bytes, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::size_t put = std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0 && put == bytes.size();
}

void CheckOutputs() {
  std::vector<unsigned char> lib;
  std::vector<unsigned char> plain;
  BytesUtility::ReadFromFile(lib, ReadPath());
  if (!StdioRead(plain, ReadPath()) || lib != Payload() || plain != Payload()) {
    std::fprintf(stderr, "read check failed\n");
    std::exit(1);
  }
  const std::string path = TempPath("ostrel_file_benchmark_check.bin");
  BytesUtility::WriteToFile(Payload(), path);
  StdioRead(plain, path);
  if (plain != Payload()) {
    std::fprintf(stderr, "write check failed\n");
    std::exit(1);
  }
  std::filesystem::remove(path);
}

void BM_ReadLib(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<unsigned char> bytes;
    BytesUtility::ReadFromFile(bytes, ReadPath());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_ReadStdio(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<unsigned char> bytes;
    if (!StdioRead(bytes, ReadPath())) state.SkipWithError("fread failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_WriteLib(benchmark::State& state) {
  const std::string path = TempPath("ostrel_file_benchmark_write_lib.bin");
  for (auto _ : state) BytesUtility::WriteToFile(Payload(), path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  std::filesystem::remove(path);
}

void BM_WriteStdio(benchmark::State& state) {
  const std::string path = TempPath("ostrel_file_benchmark_write_stdio.bin");
  for (auto _ : state) {
    if (!StdioWrite(Payload(), path)) state.SkipWithError("fwrite failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  std::filesystem::remove(path);
}

// Alternating library and peer runs keeps drifts of the shared machine out of the ratio.
BENCHMARK(BM_ReadLib)->Name("read_file/lib/64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadStdio)
    ->Name("read_file/fread/64MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteLib)->Name("write_file/lib/64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteStdio)
    ->Name("write_file/fwrite/64MiB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CheckOutputs();
  const int rc = ostrel_bench::RunWithRatios(argc, argv);
  std::filesystem::remove(ReadPath());
  return rc;
}
