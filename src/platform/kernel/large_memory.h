// Zeroed memory for large blocks, in huge pages where the system offers them.
#pragma once

#include <cstddef>

namespace win16::large_memory {

void* Allocate(std::size_t bytes);
// Zeroed memory, or null. Blocks of some megabytes come in 2 MB pages: a 4K screen then takes a
// few page faults instead of thousands.

void Release(void* memory, std::size_t bytes);
// Gives back what Allocate returned for the same size.

} // namespace win16::large_memory

namespace win16 {

// Owns memory from large_memory::Allocate.
class LargeBlock {
  public:
    LargeBlock() = default;
    explicit LargeBlock(std::size_t bytes)
        : data_(large_memory::Allocate(bytes)), bytes_(data_ ? bytes : 0) {}
    ~LargeBlock() { large_memory::Release(data_, bytes_); }
    LargeBlock(LargeBlock&& other) noexcept : data_(other.data_), bytes_(other.bytes_) {
        other.data_ = nullptr;
        other.bytes_ = 0;
    }
    LargeBlock& operator=(LargeBlock&& other) noexcept {
        if (this != &other) {
            large_memory::Release(data_, bytes_);
            data_ = other.data_;
            bytes_ = other.bytes_;
            other.data_ = nullptr;
            other.bytes_ = 0;
        }
        return *this;
    }
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    void* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
};

} // namespace win16
