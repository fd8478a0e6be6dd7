/*
 * Simulates each port's serial line on a virtual nanosecond clock. PortWrite queues bytes in the
 * transmit FIFO and anchors the line's timing. AdvancePort, given the current time, counts the
 * byte times passed since the anchor and pops that many bytes. It either copies them straight into
 * the receive FIFO or sends them one by one through Deliver, which applies the loop or plug and
 * holds late bytes in a flight queue. Land later moves flights whose time has come, and PortRead
 * drains the receive FIFOs. Random drop and corruption use a per-port generator seeded by
 * SeedPort, so a given seed replays the same faults.
 */
#include "port_line.h"

#include <cmath>

namespace tidesim {
namespace {

// splitmix64: small, fast and the same on every host.
uint64_t NextRandom(Port& p) {
    uint64_t z = (p.rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes the top 53 bits of the next random value and scales them so the result lies in [0, 1).
double Uniform(Port& p) { return static_cast<double>(NextRandom(p) >> 11) * (1.0 / 9007199254740992.0); }

void RaiseEvent(Board& b, int port, int bit) {
    Port& p = b.ports[port];
    // Events are recorded only while the port is collecting and neither the board nor the port
    // turns them off; bits accumulate by OR until events is cleared.
    if (!p.collecting || b.cfg.noInterruptEvents || b.cfg.ports[port].noInterruptEvents) return;
    p.events |= bit;
}

void Arrive(Board& b, int port, uint8_t byte, bool priority) {
    Port& p = b.ports[port];
    if (!p.rxEnabled) return;
    if (priority) {
        p.prioRx.push(byte);
    } else {
        // Null stripping applies only to the normal path; priority bytes keep their zeros.
        if (p.stripNulls && byte == 0) return;
        p.rx.push(byte);  // a full FIFO overruns: the byte is lost
    }
    RaiseEvent(b, port, kEventReceive);
}

// A byte has left the line at arrivalNs: loop it back, through the plug with
// its faults, or lose it.
void Deliver(Board& b, int port, uint8_t byte, int64_t arrivalNs, bool priority, int64_t nowNs) {
    Port& p = b.ports[port];
    if (!(p.internalLoop || p.localLoop)) {
        const PlugConfig& plug = b.cfg.ports[port].plug;
        // Without a loop, a byte needs a plug and a nonzero interface mode to come back; otherwise
        // it is lost.
        if (plug.type == Connector::None || p.intfMode == 0) return;
        if (plug.drop > 0 && Uniform(p) < plug.drop) return;
        if (plug.corrupt > 0 && Uniform(p) < plug.corrupt) {
            // The XOR mask is 1..255, never 0, so a corrupted byte always differs from the one
            // sent.
            byte ^= static_cast<uint8_t>(1 + NextRandom(p) % 255);
        }
        arrivalNs += plug.delayUs * 1000;
    }
    // A byte whose time has already passed arrives at once; a later one waits in the matching
    // flight queue for Land.
    if (arrivalNs <= nowNs) {
        Arrive(b, port, byte, priority);
    } else {
        (priority ? p.prioFlying : p.flying).push_back({byte, arrivalNs});
    }
}

void Land(Board& b, int port, std::deque<Flight>& q, bool priority, int64_t nowNs) {
    // Stops at the first byte not yet due, so it relies on each queue holding bytes in arrival
    // order.
    while (!q.empty() && q.front().arrivalNs <= nowNs) {
        uint8_t byte = q.front().byte;
        q.pop_front();
        Arrive(b, port, byte, priority);
    }
}

}  // namespace

double ByteTimeNs(const Port& p) {
    // Example: dataBits 8, parity off and stopBits 1 give 10 bits; at prescale 2 and divisor 0 the
    // rate is 921600, so one byte takes about 10851 ns.
    int bits = 1 + p.dataBits + (p.parity != 0 ? 1 : 0) + p.stopBits;
    // 921600 baud at prescale 2 and divisor 0: the clock is 1843200 / prescale.
    double rate = 1843200.0 / (static_cast<double>(p.prescale) * (static_cast<double>(p.divisor) + 1.0));
    return bits * 1e9 / rate;
}

void RestartLine(Port& p, int64_t nowNs) {
    // Starting from the later of now and the last byte's finish keeps a restarted line from
    // sending before the previous byte is done; txSent then counts from the new anchor.
    p.txAnchorNs = nowNs > p.lastDoneNs ? nowNs : p.lastDoneNs;
    p.txSent = 0;
}

void AdvancePort(Board& b, int port, int64_t nowNs) {
    Port& p = b.ports[port];
    if (p.txEnabled && !p.tx.empty()) {
        double bt = ByteTimeNs(p);
        double elapsed = static_cast<double>(nowNs - p.txAnchorNs);
        // total is how many whole byte times have passed since the anchor. Example: anchor 0, byte
        // time 10000 ns, now 35000: total is 3, and with txSent 1 two bytes are due, capped by
        // what the FIFO holds.
        int64_t total = elapsed <= 0 ? 0 : static_cast<int64_t>(elapsed / bt);
        int64_t due = total - p.txSent;
        if (due > static_cast<int64_t>(p.tx.size())) due = static_cast<int64_t>(p.tx.size());
        if (due > 0) {
            uint8_t chunk[512];
            const PlugConfig& plug = b.cfg.ports[port].plug;
            const bool looped = p.internalLoop || p.localLoop;
            // A clean loop (or no loop at all) moves whole chunks; a plug with
            // faults or a delay, and strip nulls, take the bytes one by one.
            const bool plain = looped || plug.type == Connector::None || p.intfMode == 0 ||
                               (plug.drop == 0 && plug.corrupt == 0 && plug.delayUs == 0);
            // The bulk path skips per-byte timing and the plug, so it needs nothing in flight;
            // otherwise the bytes it adds to rx would overtake earlier ones still waiting.
            const bool bulk = plain && !p.stripNulls && p.flying.empty();
            while (due > 0) {
                size_t n = p.tx.pop(chunk, due > 512 ? 512 : static_cast<size_t>(due));
                if (bulk) {
                    p.txSent += static_cast<int64_t>(n);
                    // lastDoneNs is the finish time of the last byte moved: the anchor plus txSent
                    // byte times.
                    p.lastDoneNs = p.txAnchorNs + std::llround(static_cast<double>(p.txSent) * bt);
                    const bool arrives = looped || (plug.type != Connector::None && p.intfMode != 0);
                    // The receive event is raised only when bytes actually reached rx.
                    if (arrives && p.rxEnabled) {
                        p.rx.push(chunk, n);
                        RaiseEvent(b, port, kEventReceive);
                    }
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        ++p.txSent;
                        int64_t done = p.txAnchorNs + std::llround(static_cast<double>(p.txSent) * bt);
                        p.lastDoneNs = done;
                        Deliver(b, port, chunk[i], done, false, nowNs);
                    }
                }
                due -= static_cast<int64_t>(n);
            }
            RaiseEvent(b, port, kEventTransmit);
            // With the FIFO drained, the anchor moves to the last byte's finish, so idle time is
            // not credited to the next write.
            if (p.tx.empty()) RestartLine(p, p.lastDoneNs);
        }
    }
    if (!p.flying.empty()) Land(b, port, p.flying, false, nowNs);
    if (!p.prioFlying.empty()) Land(b, port, p.prioFlying, true, nowNs);
}

size_t PortWrite(Board& b, int port, const uint8_t* data, size_t n, bool priority, int64_t nowNs) {
    Port& p = b.ports[port];
    if (priority) {
        // Priority bytes go out ahead of the queue, one byte time each.
        double bt = ByteTimeNs(p);
        // Byte i arrives i+1 byte times after now, before any plug delay. These bytes skip the
        // FIFO, so all n count as sent.
        for (size_t i = 0; i < n; ++i) {
            Deliver(b, port, data[i], nowNs + std::llround(static_cast<double>(i + 1) * bt), true, nowNs);
        }
        if (n) RaiseEvent(b, port, kEventTransmit);
        return n;
    }
    // An idle line times from this write, or from the last finish if that is later. A busy line
    // keeps its anchor, so queued bytes keep their times.
    if (p.tx.empty()) RestartLine(p, nowNs);
    // Only as many bytes as the FIFO has room for are queued; the count tells the caller how many.
    return p.tx.push(data, n);
}

size_t PortRead(Board& b, int port, uint8_t* data, uint8_t* status, size_t n, bool priority) {
    Port& p = b.ports[port];
    size_t got = (priority ? p.prioRx : p.rx).pop(data, n);
    if (status) {
        for (size_t i = 0; i < got; ++i) status[i] = 0;  // received without error
    }
    return got;
}

int ModemWord(const Board& b, int port) {
    const Port& p = b.ports[port];
    const PortConfig& pc = b.cfg.ports[port];
    // Bit 0x02 of outputs is DTR and 0x04 is RTS; both also appear unchanged in the returned word.
    bool dtr = (p.outputs & 0x02) != 0;
    bool rts = (p.outputs & 0x04) != 0;
    bool dsr = false, cts = false, cd = false, ri = false;
    // Each connector wires the outputs back to the inputs differently; Connector::None leaves
    // every input low.
    switch (pc.plug.type) {
        case Connector::DB9:
        case Connector::DB25:
            dsr = cd = dtr;
            cts = ri = rts;
            break;
        case Connector::RJ45:
            dsr = cd = dtr;
            cts = rts;
            break;
        case Connector::RJ11:
            cts = cd = dtr;
            break;
        case Connector::None:
            break;
    }
    // A stuck level of 0 or 1 overrides the wiring; a negative one leaves the wiring in force.
    if (pc.stuck.dsr >= 0) dsr = pc.stuck.dsr != 0;
    if (pc.stuck.cts >= 0) cts = pc.stuck.cts != 0;
    if (pc.stuck.cd >= 0) cd = pc.stuck.cd != 0;
    if (pc.stuck.ri >= 0) ri = pc.stuck.ri != 0;
    // Example: DB9, DTR on, RTS off, nothing stuck: outputs 0x02 gives DSR and CD, so the word is
    // 0x01 | 0x02 | 0x10 = 0x13.
    return (dsr ? 0x01 : 0) | (p.outputs & 0x06) | (cts ? 0x08 : 0) | (cd ? 0x10 : 0) | (ri ? 0x20 : 0);
}

void ResetPortLine(Port& p) {
    // The timing anchors stay as they are; since tx is left empty, the next PortWrite restarts the
    // line anyway.
    p.tx.clear();
    p.rx.clear();
    p.prioRx.clear();
    p.flying.clear();
    p.prioFlying.clear();
    p.txSent = 0;
    p.collecting = false;
    p.events = 0;
    p.outputs = 0;
    p.internalLoop = false;
    p.localLoop = false;
    p.xoff = false;
}

void SeedPort(Port& p, uint32_t seed, int controller, int port) {
    // Seed, controller and port sit in separate bit ranges for port numbers below 256, so each
    // port gets its own stream and the same seed repeats it.
    p.rng = (static_cast<uint64_t>(seed) << 32) ^ (static_cast<uint64_t>(controller) << 8) ^
            static_cast<uint64_t>(port) ^ 0x5DEECE66Dull;
}

}  // namespace tidesim
