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
        reserve(size_ + n);
        for (size_t i = 0; i < n; ++i) buf_[(head_ + size_ + i) & (buf_.size() - 1)] = data[i];
        size_ += n;
        return n;
    }
    bool push(uint8_t b) { return push(&b, 1) == 1; }

    // Removes up to n bytes from the front into out (may be null); returns how many.
    size_t pop(uint8_t* out, size_t n) {
        if (n > size_) n = size_;
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = buf_[(head_ + i) & (buf_.size() - 1)];
            if (out) out[i] = b;
        }
        if (n) head_ = (head_ + n) & (buf_.size() - 1);
        size_ -= n;
        return n;
    }
    uint8_t front() const { return buf_[head_]; }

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
