// A FIFO of bytes that grows on demand up to a fixed capacity, so that idle
// ports of a large rack cost no memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tidesim {

class ByteRing {
public:
    explicit ByteRing(size_t capacity = 65536) : cap_(capacity) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t space() const { return cap_ - size_; }
    void clear() { head_ = size_ = 0; }

    // Appends up to n bytes; returns how many fitted.
    size_t push(const uint8_t* data, size_t n) {
        if (n > space()) n = space();
        if (n == 0) return 0;
        reserve(size_ + n);
        const size_t mask = buf_.size() - 1;
        const size_t tail = (head_ + size_) & mask;
        const size_t first = n < buf_.size() - tail ? n : buf_.size() - tail;
        std::memcpy(buf_.data() + tail, data, first);
        std::memcpy(buf_.data(), data + first, n - first);
        size_ += n;
        return n;
    }
    bool push(uint8_t b) { return push(&b, 1) == 1; }

    // Removes up to n bytes from the front into out (may be null); returns how many.
    size_t pop(uint8_t* out, size_t n) {
        if (n > size_) n = size_;
        if (n == 0) return 0;
        const size_t first = n < buf_.size() - head_ ? n : buf_.size() - head_;
        if (out) {
            std::memcpy(out, buf_.data() + head_, first);
            std::memcpy(out + first, buf_.data(), n - first);
        }
        head_ = (head_ + n) & (buf_.size() - 1);
        size_ -= n;
        return n;
    }

private:
    void reserve(size_t need) {
        if (need <= buf_.size()) return;
        size_t n = buf_.empty() ? 1024 : buf_.size();
        while (n < need) n *= 2;
        std::vector<uint8_t> grown(n);
        for (size_t i = 0; i < size_; ++i) grown[i] = buf_[(head_ + i) & (buf_.size() - 1)];
        buf_.swap(grown);
        head_ = 0;
    }

    size_t cap_;
    std::vector<uint8_t> buf_;  // power-of-two size
    size_t head_ = 0;
    size_t size_ = 0;
};

}  // namespace tidesim
