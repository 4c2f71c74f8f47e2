#pragma once

#include <cstdint>

namespace tessel::testing {

// Counts the calls of the global allocation functions of the binary that
// links this library (it replaces operator new and delete in every form).
// Counting is per thread, so other threads' allocations do not disturb a
// measurement.
uint64_t AllocationCount() noexcept;
uint64_t AllocatedBytes() noexcept;

// Measures the allocations made by the current thread inside a scope.
class AllocationScope {
 public:
  AllocationScope() noexcept : count_(AllocationCount()), bytes_(AllocatedBytes()) {}
  uint64_t Count() const noexcept { return AllocationCount() - count_; }
  uint64_t Bytes() const noexcept { return AllocatedBytes() - bytes_; }

 private:
  uint64_t count_;
  uint64_t bytes_;
};

}  // namespace tessel::testing
