// The first card's memory-mapped ASIC register windows and the accessors that
// reach them. The windows are device memory: every accessor makes exactly one
// access of its width at the given address, never merged, split, repeated or
// left out.
#pragma once

#include <cstdint>

inline constexpr int kAsicWindowBytes = 4096;                      // one ASIC's window
inline constexpr int kAsicWindowCount = 2;                          // the first card's two ASICs
inline constexpr int kMappedWindowBytes = 16384;                    // the device node's mapping
inline constexpr int kPortAreaOffset = 1024;                        // the ports' areas ("ucode")
inline constexpr int kPortAreaBytes = 2048;                         // offsets 1024 to 3071

// orbelPtr[0]: the first ASIC's window, the start of the device mapping.
// orbelPtr[1]: the second ASIC's window, 4096 bytes further, only when the
// first card has a second ASIC. Null while not mapped (before the card
// configuration maps the device, or when that mapping failed).
extern volatile uint8_t* orbelPtr[kAsicWindowCount];

uint8_t ReadRegByte(const volatile void* address);
void WriteRegByte(volatile void* address, uint8_t value);
uint16_t ReadRegWord(const volatile void* address);
void WriteRegWord(volatile void* address, uint16_t value);
uint32_t ReadRegLong(const volatile void* address);
void WriteRegLong(volatile void* address, uint32_t value);

// One ReadRegWord, then one WriteRegWord of the word with `mask` set.
void SetRegBits(volatile void* address, uint16_t mask);
// One ReadRegWord, then one WriteRegWord of the word with `mask` cleared.
void ClearRegBits(volatile void* address, uint16_t mask);
// One ReadRegWord, then one WriteRegWord of (word AND NOT mask) OR value; the
// value is not masked, so bits of it outside the mask are set as well.
void ModifyRegBits(volatile void* address, uint16_t mask, uint16_t value);
