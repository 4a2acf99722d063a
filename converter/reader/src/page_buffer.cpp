/*
 * Holds bytes in a heap block or, from 256 KiB upwards, in an anonymous mapping, and remembers
 * which in mapped_ so that the storage is freed the matching way. A mapping can also give back its
 * front pages while a reader advances, with released_ marking how far that has gone. Moving hands
 * over all fields and empties the source, so only one object frees the storage.
 */
#include "page_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <utility>

namespace velmora::detail {

namespace {

// Below this a mapping's page rounding and system calls cost more than they save.
constexpr std::size_t kMapFrom = 256 * 1024;

// Asked of the system once and then kept; 4096 stands in if the query fails.
std::size_t page_size() {
    static const std::size_t size = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return size;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t capacity) : capacity_(capacity) {
    if (capacity == 0) return;
    if (capacity >= kMapFrom) {
        // MAP_NORESERVE: the room is address space only; pages are committed when written.
        void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
        mapped_ = true;
    } else {
        data_ = static_cast<std::uint8_t*>(std::malloc(capacity));
        if (!data_) throw std::bad_alloc();
    }
}

PageBuffer::~PageBuffer() { free_storage(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      released_(std::exchange(other.released_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        // Must run before the fields are overwritten, while they still describe the old storage.
        free_storage();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        released_ = std::exchange(other.released_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void PageBuffer::free_storage() {
    if (!data_) return;
    if (mapped_) ::munmap(data_, capacity_);
    else std::free(data_);
    data_ = nullptr;
}

void PageBuffer::release_below(std::size_t offset) {
    if (!mapped_ || offset > capacity_) return;
    const std::size_t page = page_size();
    // Rounds down so that the page containing offset survives: with 4096-byte pages, offset 10000
    // gives 8192.
    const std::size_t end = offset / page * page;
    // An offset that completes no further page does nothing, so released_ never moves back.
    if (end <= released_) return;
    // The mapping starts on a page boundary, so these are whole pages of it.
    ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

}  // namespace velmora::detail
