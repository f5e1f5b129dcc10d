# OSTREL_BUILD_FUZZERS: libFuzzer needs clang, and a fuzz target finds nothing unless the
# code it calls is instrumented for coverage. So the option compiles everything that this
# project builds with coverage instrumentation (-fsanitize=fuzzer-no-link) and with
# AddressSanitizer and UndefinedBehaviorSanitizer, which turn silent memory and
# arithmetic faults into findings; fuzz/ links its targets with -fsanitize=fuzzer.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR
    "OSTREL_BUILD_FUZZERS needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}: configure "
    "a fresh build directory with -DCMAKE_CXX_COMPILER=clang++, or use the preset "
    "(cmake --preset fuzz, or bash fuzz/run.sh).")
endif()

set(OSTREL_FUZZ_FLAGS
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
set(OSTREL_FUZZ_LINK_FLAGS -fsanitize=address,undefined)

# Without the libFuzzer runtime (Debian: libclang-rt-<version>-dev) the targets would not
# link; say so now rather than at the end of the build.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] OSTREL_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT OSTREL_HAVE_LIBFUZZER)
  string(REGEX MATCH "^[0-9]+" clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  message(FATAL_ERROR
    "OSTREL_BUILD_FUZZERS: ${CMAKE_CXX_COMPILER} cannot link a libFuzzer target with "
    "-fsanitize=fuzzer,address,undefined; install clang's runtime libraries (Debian: "
    "libclang-rt-${clang_major}-dev) or use a clang that has them.")
endif()

add_compile_options(${OSTREL_FUZZ_FLAGS})
add_link_options(${OSTREL_FUZZ_LINK_FLAGS})
