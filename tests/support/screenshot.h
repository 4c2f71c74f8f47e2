#pragma once

// A PNG file written by a test (tessel-host editor --screenshot) read back
// as pixels; a file that does not decode is a test failure and an empty
// image.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessel/ui/image/image.h"
#include "tessel/ui/image/png.h"

namespace tessel::testing {

inline image::RGBA ReadPNG(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto img = image::DecodePNG(bytes);
  if (!img) {
    ADD_FAILURE() << path << ": " << img.error().Message();
    return {};
  }
  return *img;
}

}  // namespace tessel::testing
