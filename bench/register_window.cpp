#include "register_window.h"

volatile uint8_t* orbelPtr[kAsicWindowCount] = {nullptr, nullptr};

// Each access goes through a volatile pointer of its own width, so the compiler
// emits exactly one load or store of that width for it.

uint8_t ReadRegByte(const volatile void* address) { return *static_cast<const volatile uint8_t*>(address); }

void WriteRegByte(volatile void* address, uint8_t value) { *static_cast<volatile uint8_t*>(address) = value; }

uint16_t ReadRegWord(const volatile void* address) { return *static_cast<const volatile uint16_t*>(address); }

void WriteRegWord(volatile void* address, uint16_t value) { *static_cast<volatile uint16_t*>(address) = value; }

uint32_t ReadRegLong(const volatile void* address) { return *static_cast<const volatile uint32_t*>(address); }

void WriteRegLong(volatile void* address, uint32_t value) { *static_cast<volatile uint32_t*>(address) = value; }

void SetRegBits(volatile void* address, uint16_t mask) {
    WriteRegWord(address, static_cast<uint16_t>(ReadRegWord(address) | mask));
}

void ClearRegBits(volatile void* address, uint16_t mask) {
    WriteRegWord(address, static_cast<uint16_t>(ReadRegWord(address) & ~mask));
}

void ModifyRegBits(volatile void* address, uint16_t mask, uint16_t value) {
    WriteRegWord(address, static_cast<uint16_t>((ReadRegWord(address) & ~mask) | value));
}
