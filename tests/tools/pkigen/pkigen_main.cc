// pkigen: writes the certificates, CRLs and case index of JSON scenarios.
// Usage: pkigen [--keys DIR] --out DIR SCENARIO.json...

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "pkigen.h"

int main(int argc, char** argv) {
  std::string key_dir;
  std::string out_dir;
  std::vector<std::string> scenarios;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--keys" || arg == "--out") && i + 1 < argc) {
      (arg == "--keys" ? key_dir : out_dir) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::printf("usage: pkigen [--keys DIR] --out DIR SCENARIO.json...\n");
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "pkigen: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      scenarios.push_back(arg);
    }
  }
  if (out_dir.empty() || scenarios.empty()) {
    std::fprintf(stderr, "usage: pkigen [--keys DIR] --out DIR SCENARIO.json...\n");
    return 2;
  }
  try {
    pkigen::Generator generator(key_dir);
    for (const std::string& s : scenarios) generator.AddFile(s);
    generator.PrepareKeys();
    generator.WriteAll(out_dir);
    std::printf("pkigen: %zu certificates, %zu CRLs, %zu cases in %s\n", generator.CertIds().size(),
                generator.CrlIds().size(), generator.Cases().size(), out_dir.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pkigen: %s\n", e.what());
    return 1;
  }
  return 0;
}
