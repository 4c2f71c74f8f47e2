#pragma once

// Marks a function that a module built from this framework exports. The
// code is compiled with hidden visibility; a linker version script then
// names exactly which of the marked functions each module exports.
#define TESSEL_EXPORT __attribute__((visibility("default")))
