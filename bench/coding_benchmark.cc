// Hex and Base64 coding against OpenSSL's codecs and memcpy of the text-sized buffer.
// Each workload checks once that the library and the peer agree before timing.

#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "ratio_reporter.h"

namespace {

using OstrelSDK::Common::Base64Coding;
using OstrelSDK::Common::Coding;
using OstrelSDK::Common::HexCoding;
using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(std::size_t n) {
  std::mt19937_64 rng(n);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  return bytes;
}

// OpenSSL's lined Base64 (64-character lines, "\n" ends).
std::string OpenSslEncodeLined(const Bytes& in) {
  std::string out(in.size() / 48 * 65 + 66 + in.size() * 4 / 3, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  EVP_EncodeInit(ctx);
  int len = 0;
  int total = 0;
  EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &len, in.data(),
                   static_cast<int>(in.size()));
  total += len;
  EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char*>(&out[total]), &len);
  total += len;
  EVP_ENCODE_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(total));
  return out;
}

Bytes OpenSslDecodeLined(const std::string& text) {
  Bytes out(text.size() / 4 * 3 + 3);
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(ctx);
  int len = 0;
  int total = 0;
  EVP_DecodeUpdate(ctx, out.data(), &len, reinterpret_cast<const unsigned char*>(text.data()),
                   static_cast<int>(text.size()));
  total += len;
  EVP_DecodeFinal(ctx, out.data() + total, &len);
  total += len;
  EVP_ENCODE_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(total));
  return out;
}

std::string OpenSslHex(const Bytes& in, char sep) {
  std::size_t len = 0;
  std::string out(in.size() * 3 + 1, '\0');
  OPENSSL_buf2hexstr_ex(&out[0], out.size(), &len, in.data(), static_cast<long>(in.size()), sep);
  out.resize(len > 0 ? len - 1 : 0);
  return out;
}

// The text with each "\r\n" replaced by "\n".
std::string WithLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

void CountBytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// memcpy of a buffer of the text's size, counted as n input bytes like the others.
// The destination lies half a page from the source, counted modulo the page size: where
// the two lie only a few bytes apart so counted, each load waits for the stores just made
// (4K aliasing) and the copy runs many times slower, which made the peer vary from run
// to run with where the heap put the buffers.
void MemcpyOf(benchmark::State& state, std::size_t text_size, std::size_t n) {
  constexpr std::uintptr_t kPage = 4096;
  std::vector<char> src(text_size, 'A');
  std::vector<char> room(text_size + kPage);
  const std::uintptr_t gap = (reinterpret_cast<std::uintptr_t>(src.data()) -
                              reinterpret_cast<std::uintptr_t>(room.data()) + kPage / 2) %
                             kPage;
  char* const dst = room.data() + gap;
  for (auto _ : state) {
    std::memcpy(dst, src.data(), text_size);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  CountBytes(state, n);
}

void Register(const std::string& name, std::size_t n,
              const std::function<void(benchmark::State&)>& fn) {
  benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(), fn)
      ->MinTime(0.2)
      ->UseRealTime();
}

void RegisterSize(std::size_t n) {
  // Shared by the benchmarks of this size; each lambda holds references into it.
  struct Data {
    Bytes bytes;
    std::string hex, hex_colon, b64, b64_lined, b64_lined76_lf, b64_lined64_crlf, b64_lined64_lf;
  };
  const auto data = std::make_shared<Data>();
  data->bytes = RandomBytes(n);
  data->hex = Coding::HEX.Encode(data->bytes);
  data->hex_colon = HexCoding(':', 20).Encode(data->bytes);
  data->b64 = Coding::BASE64.Encode(data->bytes);
  data->b64_lined = Base64Coding(76).Encode(data->bytes);
  data->b64_lined76_lf = WithLf(data->b64_lined);
  data->b64_lined64_crlf = Base64Coding(64).Encode(data->bytes);
  data->b64_lined64_lf = WithLf(data->b64_lined64_crlf);
  const std::shared_ptr<const Bytes> bytes(data, &data->bytes);

  // hex encode, no separator
  Register("hex_encode/lib", n, [bytes, &hex = data->hex, data](benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
      Coding::HEX.Encode(*bytes, text);
      benchmark::DoNotOptimize(text.data());
    }
    if (text != OpenSslHex(*bytes, '\0')) state.SkipWithError("differs from OpenSSL");
    CountBytes(state, bytes->size());
  });
  Register("hex_encode/openssl", n, [bytes](benchmark::State& state) {
    std::string out(bytes->size() * 2 + 1, '\0');
    std::size_t len = 0;
    for (auto _ : state) {
      OPENSSL_buf2hexstr_ex(&out[0], out.size(), &len, bytes->data(),
                            static_cast<long>(bytes->size()), '\0');
      benchmark::DoNotOptimize(out.data());
    }
    CountBytes(state, bytes->size());
  });
  Register("hex_encode/memcpy", n, [&hex = data->hex, n, data](benchmark::State& state) {
    MemcpyOf(state, hex.size(), n);
  });

  // hex encode with ':' separators (the library also breaks lines after 20 bytes)
  Register("hex_encode_colon/lib", n, [bytes](benchmark::State& state) {
    const HexCoding coding(':', 20);
    std::string text;
    for (auto _ : state) {
      coding.Encode(*bytes, text);
      benchmark::DoNotOptimize(text.data());
    }
    if (HexCoding(':').Decode(text) != *bytes) state.SkipWithError("does not round-trip");
    CountBytes(state, bytes->size());
  });
  Register("hex_encode_colon/openssl", n, [bytes](benchmark::State& state) {
    for (auto _ : state) {
      char* text = OPENSSL_buf2hexstr(bytes->data(), static_cast<long>(bytes->size()));
      benchmark::DoNotOptimize(text);
      OPENSSL_free(text);
    }
    CountBytes(state, bytes->size());
  });
  Register("hex_encode_colon/memcpy", n,
           [&hex_colon = data->hex_colon, n, data](benchmark::State& state) {
             MemcpyOf(state, hex_colon.size(), n);
           });

  // hex decode
  Register("hex_decode/lib", n, [bytes, &hex = data->hex, data](benchmark::State& state) {
    Bytes out;
    for (auto _ : state) {
      Coding::HEX.Decode(hex, out);
      benchmark::DoNotOptimize(out.data());
    }
    if (out != *bytes) state.SkipWithError("wrong bytes");
    CountBytes(state, hex.size());
  });
  Register("hex_decode/openssl", n, [bytes, &hex = data->hex, data](benchmark::State& state) {
    long len = 0;
    for (auto _ : state) {
      unsigned char* out = OPENSSL_hexstr2buf(hex.c_str(), &len);
      benchmark::DoNotOptimize(out);
      OPENSSL_free(out);
    }
    if (static_cast<std::size_t>(len) != bytes->size()) state.SkipWithError("wrong length");
    CountBytes(state, hex.size());
  });
  Register("hex_decode/memcpy", n, [&hex = data->hex, data](benchmark::State& state) {
    MemcpyOf(state, hex.size(), hex.size());
  });

  // Base64 encode, one line
  Register("base64_encode/lib", n, [bytes](benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
      Coding::BASE64.Encode(*bytes, text);
      benchmark::DoNotOptimize(text.data());
    }
    std::string peer(text.size() + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&peer[0]), bytes->data(),
                    static_cast<int>(bytes->size()));
    peer.resize(text.size());
    if (text != peer) state.SkipWithError("differs from OpenSSL");
    CountBytes(state, bytes->size());
  });
  Register("base64_encode/openssl", n, [bytes, &b64 = data->b64, data](benchmark::State& state) {
    std::vector<unsigned char> out(b64.size() + 1);
    for (auto _ : state) {
      EVP_EncodeBlock(out.data(), bytes->data(), static_cast<int>(bytes->size()));
      benchmark::DoNotOptimize(out.data());
    }
    CountBytes(state, bytes->size());
  });
  Register("base64_encode/memcpy", n, [&b64 = data->b64, n, data](benchmark::State& state) {
    MemcpyOf(state, b64.size(), n);
  });

  // Base64 decode, one line
  Register("base64_decode/lib", n, [bytes, &b64 = data->b64, data](benchmark::State& state) {
    Bytes out;
    for (auto _ : state) {
      Coding::BASE64.Decode(b64, out);
      benchmark::DoNotOptimize(out.data());
    }
    if (out != *bytes) state.SkipWithError("wrong bytes");
    CountBytes(state, b64.size());
  });
  Register("base64_decode/openssl", n, [&b64 = data->b64, data](benchmark::State& state) {
    std::vector<unsigned char> out(b64.size());
    for (auto _ : state) {
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                      static_cast<int>(b64.size()));
      benchmark::DoNotOptimize(out.data());
    }
    CountBytes(state, b64.size());
  });
  Register("base64_decode/memcpy", n, [&b64 = data->b64, data](benchmark::State& state) {
    MemcpyOf(state, b64.size(), b64.size());
  });

  // Base64 encode in lines (the library 76 characters, OpenSSL its fixed 64)
  Register("base64_encode_lined/lib", n, [bytes](benchmark::State& state) {
    const Base64Coding coding(76);
    std::string text;
    for (auto _ : state) {
      coding.Encode(*bytes, text);
      benchmark::DoNotOptimize(text.data());
    }
    if (OpenSslDecodeLined(text) != *bytes) state.SkipWithError("OpenSSL reads other bytes");
    CountBytes(state, bytes->size());
  });
  Register("base64_encode_lined/openssl", n, [bytes](benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
      text = OpenSslEncodeLined(*bytes);
      benchmark::DoNotOptimize(text.data());
    }
    CountBytes(state, bytes->size());
  });
  Register("base64_encode_lined/memcpy", n,
           [&b64_lined = data->b64_lined, n, data](benchmark::State& state) {
             MemcpyOf(state, b64_lined.size(), n);
           });

  // Base64 encode in 64-character lines, as PEM writes them (OpenSSL's own width)
  Register("base64_encode_lined64/lib", n, [bytes](benchmark::State& state) {
    const Base64Coding coding(64);
    std::string text;
    for (auto _ : state) {
      coding.Encode(*bytes, text);
      benchmark::DoNotOptimize(text.data());
    }
    if (OpenSslDecodeLined(text) != *bytes) state.SkipWithError("OpenSSL reads other bytes");
    CountBytes(state, bytes->size());
  });
  Register("base64_encode_lined64/openssl", n, [bytes](benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
      text = OpenSslEncodeLined(*bytes);
      benchmark::DoNotOptimize(text.data());
    }
    CountBytes(state, bytes->size());
  });
  Register("base64_encode_lined64/memcpy", n,
           [&b64_lined64_crlf = data->b64_lined64_crlf, n, data](benchmark::State& state) {
             MemcpyOf(state, b64_lined64_crlf.size(), n);
           });

  // Base64 decode of lined text: 76 columns with CRLF (as the library writes), and 76 and
  // 64 columns with LF or CRLF (as MIME and PEM write it)
  const struct {
    const char* workload;
    const std::string* text;
  } lined[] = {{"base64_decode_lined", &data->b64_lined},
               {"base64_decode_lined76_lf", &data->b64_lined76_lf},
               {"base64_decode_lined64_crlf", &data->b64_lined64_crlf},
               {"base64_decode_lined64_lf", &data->b64_lined64_lf}};
  for (const auto& row : lined) {
    const std::string& text = *row.text;
    const std::string workload = row.workload;
    Register(workload + "/lib", n, [bytes, &text, data](benchmark::State& state) {
      Bytes out;
      for (auto _ : state) {
        Coding::BASE64.Decode(text, out);
        benchmark::DoNotOptimize(out.data());
      }
      if (out != *bytes) state.SkipWithError("wrong bytes");
      CountBytes(state, text.size());
    });
    Register(workload + "/openssl", n, [bytes, &text, data](benchmark::State& state) {
      Bytes out;
      for (auto _ : state) {
        out = OpenSslDecodeLined(text);
        benchmark::DoNotOptimize(out.data());
      }
      if (out != *bytes) state.SkipWithError("OpenSSL reads other bytes");
      CountBytes(state, text.size());
    });
    Register(workload + "/memcpy", n,
             [&text, data](benchmark::State& state) { MemcpyOf(state, text.size(), text.size()); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (std::size_t n : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{16} << 20}) {
    RegisterSize(n);
  }
  return ostrel_bench::RunWithRatios(argc, argv);
}
