// The register-window accessors: each reaches exactly the bytes of its width
// at the address, and the bit helpers combine one read with one write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "register_window.h"

namespace {

// A window stand-in with guard bytes on both sides of the accessed word.
struct Window {
    // Sixteen bytes aligned to 8, so the words and longs accessed at offsets 2 and 4 sit on their
    // natural alignment.
    alignas(8) uint8_t bytes[16];
    // Every byte starts as 0xEE, so any byte a write reaches beyond its width shows up as changed.
    Window() { memset(bytes, 0xEE, sizeof bytes); }
    volatile uint8_t* At(int offset) { return bytes + offset; }
};

// Bytes 0x11, 0x22, 0x33, 0x44 sit at offsets 4 to 7: the lowest address is the least significant
// byte, so the word at 6 is 0x4433.
TEST(RegisterWindowTest, ReadsTakeTheirWidthLittleEndian) {
    Window w;
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    memcpy(w.bytes + 4, data, 4);
    EXPECT_EQ(ReadRegByte(w.At(4)), 0x11);
    EXPECT_EQ(ReadRegByte(w.At(7)), 0x44);
    EXPECT_EQ(ReadRegWord(w.At(4)), 0x2211);
    EXPECT_EQ(ReadRegWord(w.At(6)), 0x4433);
    EXPECT_EQ(ReadRegLong(w.At(4)), 0x44332211u);
}

TEST(RegisterWindowTest, WritesTouchOnlyTheirWidth) {
    struct Case {
        const char* what;
        void (*write)(volatile void*);
        // One guard byte below offset 4 and one past a long's four bytes; e.g. the long 0x01020304
        // must leave 04 03 02 01 at offsets 4 to 7 and 0xEE at 8.
        uint8_t expect[6];  // bytes 3 .. 8
    };
    const Case cases[] = {
        {"byte", [](volatile void* a) { WriteRegByte(a, 0xA5); }, {0xEE, 0xA5, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"word", [](volatile void* a) { WriteRegWord(a, 0xBEEF); }, {0xEE, 0xEF, 0xBE, 0xEE, 0xEE, 0xEE}},
        {"long", [](volatile void* a) { WriteRegLong(a, 0x01020304u); }, {0xEE, 0x04, 0x03, 0x02, 0x01, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        c.write(w.At(4));
        EXPECT_EQ(memcmp(w.bytes + 3, c.expect, 6), 0);
        // Together with the six bytes compared above, these two loops cover all sixteen bytes of
        // the window.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w.bytes[i], 0xEE);
        for (int i = 9; i < 16; ++i) EXPECT_EQ(w.bytes[i], 0xEE);
    }
}

TEST(RegisterWindowTest, BitHelpersReadModifyWriteTheWord) {
    struct Case {
        const char* what;
        uint16_t before;
        void (*change)(volatile void*);
        uint16_t after;
    };
    // Each case puts `before` at offset 2 and expects `after` there; e.g. modify keeps 0xAA00 of
    // 0xAAAA outside the mask 0x00FF and puts 0x55 in it, giving 0xAA55.
    const Case cases[] = {
        {"set", 0x1200, [](volatile void* a) { SetRegBits(a, 0x0081); }, 0x1281},
        {"set bits already set", 0x00FF, [](volatile void* a) { SetRegBits(a, 0x0003); }, 0x00FF},
        {"clear", 0xFFFF, [](volatile void* a) { ClearRegBits(a, 0x8001); }, 0x7FFE},
        {"clear bits already clear", 0x0F00, [](volatile void* a) { ClearRegBits(a, 0x00F0); }, 0x0F00},
        {"modify", 0xAAAA, [](volatile void* a) { ModifyRegBits(a, 0x00FF, 0x0055); }, 0xAA55},
        // The value is not masked: its bits outside the mask are set too.
        {"modify, value beyond the mask", 0x0000, [](volatile void* a) { ModifyRegBits(a, 0x000F, 0x0F03); },
         0x0F03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        // Copied in host byte order, so `before` and `after` compare as host words, independent of
        // the byte order checked above.
        memcpy(w.bytes + 2, &c.before, 2);
        c.change(w.At(2));
        uint16_t now;
        memcpy(&now, w.bytes + 2, 2);
        EXPECT_EQ(now, c.after);
        // Offsets 1 and 4 are the neighbours of the word at 2 and 3.
        EXPECT_EQ(w.bytes[1], 0xEE);
        EXPECT_EQ(w.bytes[4], 0xEE);
    }
}

TEST(RegisterWindowTest, WindowsStartUnmapped) {
    EXPECT_EQ(orbelPtr[0], nullptr);
    EXPECT_EQ(orbelPtr[1], nullptr);
}

}  // namespace
