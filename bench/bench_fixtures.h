// The shared synthetic fingerprints, read once per process. Benchmarks skip
// themselves when the fixtures are not beside the project.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace benchfix {

inline const char* const kFingerprints[] = {"fp_545x622.pgm", "fp_1600x1500.pgm", "fp_4000x2500.pgm"};

inline std::string fixture_path(const std::string& name) {
  return std::string(QUORVEL_SHARED_FIXTURES_DIR) + "/" + name;
}

inline std::vector<uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace benchfix
