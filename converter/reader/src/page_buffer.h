// Bytes inflated from the container, in memory the system commits page by page as they are
// written: reserving room for an entry's declared size costs nothing until data arrives, so
// what a parse holds follows the data, not what a header claims. Large buffers are private
// anonymous mappings, small ones come from the heap. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::detail {

class PageBuffer {
public:
    PageBuffer() = default;
    // Room for `capacity` bytes, none of them committed or initialised yet; size() is 0.
    // Throws std::bad_alloc when the room cannot be reserved.
    explicit PageBuffer(std::size_t capacity);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    // The bytes in use, at most the capacity.
    void set_size(std::size_t n) { size_ = n < capacity_ ? n : capacity_; }

    // Gives the whole pages below `offset` back to the system; their bytes must not be read
    // again. A reader that walks the buffer once from the front calls it as it goes, so that
    // what it builds grows into the memory the bytes held.
    void release_below(std::size_t offset);

private:
    void free_storage();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t released_ = 0;  // bytes from the start already given back
    bool mapped_ = false;
};

}  // namespace velmora::detail
