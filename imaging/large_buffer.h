// Image-sized work memory. On these machines touching a fresh page costs about
// as much as the codec work done on it, so large arrays come from 2 MiB-aligned
// blocks advised as transparent huge pages (one fault per 2 MiB instead of one
// per 4 KiB), and they are not cleared when every element is written anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

// Below this, plain heap memory: a huge page would be mostly empty.
inline constexpr size_t kLargeBlockThreshold = size_t{1} << 20;

// Uninitialised memory for `bytes` bytes, nullptr when there is none. Large
// blocks are huge-page advised; sanitizer builds use the heap so that bounds
// checks still see every array.
void* large_allocate(size_t bytes) noexcept;
void large_free(void* block, size_t bytes) noexcept;

// Advises the 2 MiB-aligned part of [data, data + bytes) as huge pages, for
// memory allocated elsewhere (a vector's reserve) before it is first touched.
void advise_huge_pages(const void* data, size_t bytes) noexcept;

// A vector's storage for `count` elements, huge-page advised before the
// elements are written (so even its own value-initialisation faults in large
// pages). false when the allocation fails.
template <typename T>
bool reserve_large(std::vector<T>& v, size_t count) noexcept {
  try {
    v.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  return true;
}

// An owned array of trivially constructible elements, left uninitialised.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargeArray() = default;
  // Check ok(): an allocation that fails leaves the array empty.
  explicit LargeArray(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) return;
    data_ = static_cast<T*>(large_allocate(count * sizeof(T)));
    if (data_) size_ = count;
  }
  ~LargeArray() { reset(); }
  LargeArray(LargeArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  LargeArray& operator=(LargeArray&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  bool ok() const { return data_ != nullptr; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* get() { return data_; }
  const T* get() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  void reset() {
    if (data_) large_free(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace quorvel
