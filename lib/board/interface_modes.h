// The codes of a port's line: interface modes, flow control and the bits of
// the modem-signal word, and the RS modes in the order the programs test them.
#pragma once

#include <cstdint>

// The value of the set-interface-mode request. The library accepts 0 to 7;
// 3, 4, 6 and 7 are sent by no program.
namespace IntfMode {
inline constexpr int32_t None = 0;  // no line interface (internal loopback test)
inline constexpr int32_t RS232 = 1;
inline constexpr int32_t RS422 = 2;
inline constexpr int32_t RS485 = 5;
inline constexpr int32_t Max = 7;
}  // namespace IntfMode

// The value of the set-flow-control request; values above Max are rejected.
namespace FlowControl {
inline constexpr int32_t None = 0;
inline constexpr int32_t RtsCts = 1;
inline constexpr int32_t XonXoff = 2;
inline constexpr int32_t DtrDsr = 3;
inline constexpr int32_t Max = 3;
}  // namespace FlowControl

// The words the flow-control trace line prints, by code.
inline constexpr const char* kFlowControlWords[] = {"NONE", "RTSCTS", "XONXOFF", "DTRDSR"};

// Bits of a port's modem-signal word. DTR and RTS are outputs; the rest inputs.
namespace ModemSignals {
inline constexpr int32_t DSR = 0x01;
inline constexpr int32_t DTR = 0x02;
inline constexpr int32_t RTS = 0x04;
inline constexpr int32_t CTS = 0x08;
inline constexpr int32_t CD = 0x10;
inline constexpr int32_t RI = 0x20;
}  // namespace ModemSignals

// One RS mode as a card type names it: the bit of the type's `modes` field,
// the code to send, and the name shown on screen.
struct InterfaceModeRow {
    int modeBit;
    int32_t code;
    const char* name;
};

// The three RS modes in the order every program tests them.
inline constexpr int kInterfaceModeCount = 3;
inline constexpr InterfaceModeRow InterfaceModeTable[kInterfaceModeCount] = {
    {1, IntfMode::RS232, "RS232"},
    {2, IntfMode::RS422, "RS422"},
    {4, IntfMode::RS485, "RS485"},
};

// The first RS mode, in test order, whose bit is set in a card type's `modes`,
// as its IntfMode code; -1 when no bit is set.
inline int FirstInterfaceMode(int modes) {
    for (const InterfaceModeRow& row : InterfaceModeTable)
        if (modes & row.modeBit) return row.code;
    return -1;
}
