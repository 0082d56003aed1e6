// Helpers shared by the WSQ test files: grey images from PGM fixtures.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/pnm/pnm.h"
#include "support/test_support.h"

namespace wsqtest {

// Supplies WSQ tests with grey images and a way to compare them: paths from fingerprint_paths go
// to load_pgm, and psnr scores two pixel buffers in decibels.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Returns a 0 by 0 Grey with no pixels when the reader does not report 1, so callers can detect
// failure by checking the size.
inline Grey load_pgm(const std::string& path) {
  Grey g;
  const auto bytes = testsupport::read_file(path);
  std::vector<uint8_t> planar;
  int32_t w = 0, h = 0;
  if (pnm_read_pgm(bytes.data(), static_cast<int32_t>(bytes.size()), planar, &w, &h) != 1) return g;
  g.width = w;
  g.height = h;
  // Keeps only the first w * h bytes of the reader's buffer; widening w first makes the product
  // ptrdiff_t rather than int32_t.
  g.pixels.assign(planar.begin(), planar.begin() + static_cast<ptrdiff_t>(w) * h);
  return g;
}

// The committed crop, plus the shared fingerprints when they are beside the project.
inline std::vector<std::string> fingerprint_paths(bool include_large = false) {
  std::vector<std::string> paths{testsupport::data_path("fp_small.pgm")};
  for (const char* name : {"fp_545x622.pgm", "fp_800x750.pgm", "fp_1600x1500.pgm"}) {
    if (testsupport::have_shared_fixture(name)) paths.push_back(testsupport::shared_fixture(name));
  }
  if (include_large && testsupport::have_shared_fixture("fp_4000x2500.pgm"))
    paths.push_back(testsupport::shared_fixture("fp_4000x2500.pgm"));
  return paths;
}

// Requires b to be at least as long as a, since a's size drives the loop. A difference of 1 at
// every pixel gives an mse of 1, about 48.13 dB.
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double se = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    se += d * d;
  }
  // Identical or empty inputs stop here, avoiding a division by zero below.
  if (se == 0.0) return 99.0;
  const double mse = se / static_cast<double>(a.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace wsqtest
