#pragma once

#include <sys/mman.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace kvortel::testing {

// A counter that a forked child and its parent both see: it lives in memory they share.
class SharedCounter {
 public:
  SharedCounter() {
    void* memory = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
    value_ = new (memory) std::atomic<int>(0);
  }
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;
  ~SharedCounter() { ::munmap(value_, sizeof(std::atomic<int>)); }

  std::atomic<int>& operator*() const { return *value_; }
  std::atomic<int>* operator->() const { return value_; }

 private:
  std::atomic<int>* value_;
};

}  // namespace kvortel::testing
