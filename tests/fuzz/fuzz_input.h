// The reader every harness takes its values from. It needs nothing of the codec, so the
// harness of the public C API can use it and still include the public header alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vintrels::fuzz {

// Takes bytes off the front of the input; past its end every value reads as 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  // Up to `count` bytes; fewer at the end.
  std::size_t Take(std::size_t count, const std::uint8_t*& bytes) {
    const std::size_t n = count < size_ - used_ ? count : size_ - used_;
    bytes = data_ + used_;
    used_ += n;
    return n;
  }
  std::size_t Remaining() const { return size_ - used_; }
  const std::uint8_t* Rest() const { return data_ + used_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace vintrels::fuzz
