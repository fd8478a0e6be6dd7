// The device node as a program sees it under tidesim: every open entry point,
// enumeration of the default rack, a block looped through the internal
// loopback and through a plug, modem inputs, the mapped register windows, and
// the calls that must pass through or fail the way a driver fails them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver_records.h"
#include "sim_control.h"
#include "text_file.h"

extern "C" {
int __open_2(const char*, int);
int __open64_2(const char*, int);
int __openat_2(int, const char*, int);
int __openat64_2(int, const char*, int);
}

namespace {

// The test rack: board 0 (one ASIC) with a DB25 plug on most ports and other
// plugs on ports 1-4, board 1 with two ASICs.
constexpr const char* kRack = R"({
  "freshState": true,
  "controllers": [
    {"devID": "0x43", "eeprom": "standard", "plug": "DB25",
     "ports": {"1": {"plug": "none"}, "2": {"plug": "RJ11"}, "3": {"plug": "RJ45"},
               "4": {"plug": "DB9"}}},
    {"devID": "0x41", "eeprom": "standard", "plug": "DB9"}
  ]
})";

// A Controller record as the driver sees it: only `index` (offset 408) matters.
struct Board {
    // Copies the 4 bytes of `index` into the record at kControllerIndexOffset; every other byte
    // keeps the zero from the member initializer.
    explicit Board(int index) { memcpy(record + kControllerIndexOffset, &index, 4); }
    // The controller fields of the requests are 32 bits wide, so the record's address is cut to
    // that width; it is the full address only where pointers are 32 bits.
    uint32_t Address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)); }
    // Zeroed record of the driver's size, aligned to 4 bytes like the 32-bit index stored in it.
    alignas(4) uint8_t record[kControllerProdBytes] = {};
};

// Under tidesim gettimeofday runs on the simulator's clock, so these are virtual microseconds;
// tv_sec is widened to 64 bits before the multiply so a 32-bit time_t cannot overflow.
int64_t VirtualUs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Every test starts with kRack freshly loaded and one read-write descriptor on the device node in
// fd_.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so nothing below runs outside the
        // simulator.
        ASSERT_TRUE(SimAvailable()) << "run under sim/tidesim";
        // The rack is loaded before the open; a test that loads another rack later keeps using the
        // same fd_, which then serves the new boards.
        SimLoadRack(kRack);
        fd_ = open("/dev/kx9mod", O_RDWR);
        ASSERT_GE(fd_, 0) << strerror(errno);
    }
    void TearDown() override {
        // fd_ is -1 when the open failed or a test already closed it and cleared it.
        if (fd_ >= 0) close(fd_);
    }

    // Builds a zeroed PortRequest for one port of board b and issues it with the code for nr at
    // PortRequest's size. The record is copied back to `out` whatever the result, so callers can
    // read the value and value2 that the request filled in. It returns ioctl's result, 0 or -1
    // with errno set.
    int Port(RequestNumber nr, const Board& b, int port, int command, int value,
             PortRequest* out = nullptr) {
        PortRequest req;
        // Zeroing leaves every field not set below, and any padding, at 0.
        memset(&req, 0, sizeof req);
        req.port = port;
        req.command = command;
        req.value = value;
        req.controller = b.Address();
        // The record size is part of the request code, so the same number with another size is a
        // different, unknown request (see UnknownRequestsGetEnotty).
        int rc = ioctl(fd_, RequestCode(nr, sizeof req), &req);
        if (out != nullptr) *out = req;
        return rc;
    }

    // Unlike Port, the caller prepares the buffer (count, data, status) and only port, mode and
    // controller are filled in here; the results come back in *req itself.
    int Data(RequestNumber nr, const Board& b, int port, int mode, PortDataRequest* req) {
        req->port = port;
        req->mode = mode;
        req->controller = b.Address();
        return ioctl(fd_, RequestCode(nr, sizeof *req), req);
    }

    // Waits (on the virtual clock) until `count` bytes are in the receive FIFO.
    int WaitForReceived(const Board& b, int port, int count, int64_t limitUs) {
        // The deadline is on the virtual clock, not on host time.
        int64_t end = VirtualUs() + limitUs;
        PortRequest counts;
        // do-while: at least one poll runs even with limitUs 0, so `counts` is always filled
        // before it is returned.
        do {
            // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning
            // int; a failed poll is recorded and polling goes on.
            EXPECT_EQ(Port(ReqGetFifoCnt, b, port, 0, 0, &counts), 0);
            // value2 is the receive FIFO count (value is the transmit count).
            if (counts.value2 >= count) break;
            usleep(1000);
        } while (VirtualUs() < end);
        // On timeout this is the last count seen, below `count`; callers compare it with what they
        // expected.
        return counts.value2;
    }

    int fd_ = -1;
};

template <int N, bool Extended>
void ExpectEnumeration(int fd, int expectedCount) {
    PciFindResultT<N, Extended> result;
    // The 0x5a fill makes any entry the request leaves untouched show up as wrong instead of
    // passing as zero.
    memset(&result, 0x5a, sizeof result);
    ASSERT_EQ(ioctl(fd, RequestCode(ReqPciFind, sizeof result), &result), 0) << strerror(errno);
    // With more boards than the array holds, only N are listed: for example, 20 boards with N = 4
    // expect a count of 4.
    int shown = expectedCount < N ? expectedCount : N;
    EXPECT_EQ(result.count, shown);
    for (int i = 0; i < shown; ++i) {
        // Boards are listed in index order from 0.
        EXPECT_EQ(result.index[i], i);
        EXPECT_EQ(result.devID[i], result.devID[0]) << "one card type in the default rack";
        EXPECT_NE(result.devID[i], 0);
    }
}

TEST_F(DeviceTest, EnumeratesTheDefaultRackInEveryForm) {
    const std::string rack = ReadTextFile(TIDESIM_DEFAULT_RACK);
    ASSERT_FALSE(rack.empty());
    // This replaces kRack, and fd_ then enumerates the default rack.
    SimLoadRack(rack);
    int boards = 0;
    // Counts the boards as the number of "devID" keys, one per controller entry; each search
    // starts one character past the last match.
    for (size_t at = rack.find("\"devID\""); at != std::string::npos;
         at = rack.find("\"devID\"", at + 1))
        ++boards;
    ASSERT_GE(boards, 1);
    ExpectEnumeration<16, true>(fd_, boards);   // tideprod
    ExpectEnumeration<16, false>(fd_, boards);  // tidebench
    ExpectEnumeration<4, false>(fd_, boards);   // tidediag
}

TEST_F(DeviceTest, LoopsABlockThroughTheInternalLoopbackAndThroughAPlug) {
    struct Case {
        const char* name;
        // internalLoop is the value given to ReqSetInternalLoopback: 1 on, 0 off. Port 1 has no
        // plug, so only the loopback can return its bytes.
        int board, port, internalLoop;
    } cases[] = {
        {"DB25 plug", 0, 0, 0},
        {"internal loopback, no plug", 0, 1, 1},
        {"internal loopback with a plug", 0, 0, 1},
        {"second ASIC, DB9 plug", 1, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Board b(c.board);
        ASSERT_EQ(Port(ReqSetBaudDivisor, b, c.port, 0, 0), 0);  // 921600 baud
        ASSERT_EQ(Port(ReqSetInternalLoopback, b, c.port, 0, c.internalLoop), 0);
        // Flushing first makes the receive count below count only this block's bytes.
        ASSERT_EQ(Port(ReqChannelCommand, b, c.port, CmdFlushRxFifo, 0), 0);

        PortDataRequest out;
        memset(&out, 0, sizeof out);
        out.count = kPortDataMax;
        // The pattern differs per port: on port 20, byte 0 is 20 and byte 1 is 27.
        for (int i = 0; i < kPortDataMax; ++i) out.data[i] = static_cast<uint8_t>(i * 7 + c.port);
        ASSERT_EQ(Data(ReqWriteData, b, c.port, 1, &out), 0) << strerror(errno);
        // All kPortDataMax bytes are taken in a single write request.
        EXPECT_EQ(out.count, kPortDataMax);

        // Allows one second of virtual time for the whole block to come back.
        EXPECT_EQ(WaitForReceived(b, c.port, kPortDataMax, 1000000), kPortDataMax);
        PortDataRequest in;
        memset(&in, 0, sizeof in);
        in.count = kPortDataMax;
        // Status is prefilled with 0xee so that any status byte the read does not write fails the
        // zero check.
        memset(in.status, 0xee, sizeof in.status);
        ASSERT_EQ(Data(ReqReadData, b, c.port, 0, &in), 0) << strerror(errno);
        ASSERT_EQ(in.count, kPortDataMax);
        EXPECT_EQ(memcmp(in.data, out.data, kPortDataMax), 0);
        for (int i = 0; i < kPortDataMax; ++i) ASSERT_EQ(in.status[i], 0) << "status byte " << i;
        // The loopback is switched off again, so the cases after this one see only the plug; the
        // third case reuses port 0.
        ASSERT_EQ(Port(ReqSetInternalLoopback, b, c.port, 0, 0), 0);
    }
}

TEST_F(DeviceTest, WithoutPlugOrLoopbackNothingComesBack) {
    // Port 1 has the plug "none", and the fresh rack starts with loopback off, so nothing leads
    // back.
    Board b(0);
    ASSERT_EQ(Port(ReqSetBaudDivisor, b, 1, 0, 0), 0);
    PortDataRequest out;
    memset(&out, 0, sizeof out);
    out.count = 64;
    ASSERT_EQ(Data(ReqWriteData, b, 1, 1, &out), 0);
    // At 10 bits per byte, 921600 baud carries 92160 bytes/s, so 64 bytes take about 0.7 ms.
    usleep(100000);  // far longer than 64 bytes take at 921600 baud
    PortRequest counts;
    ASSERT_EQ(Port(ReqGetFifoCnt, b, 1, 0, 0, &counts), 0);
    EXPECT_EQ(counts.value, 0) << "the bytes left the transmit FIFO";
    EXPECT_EQ(counts.value2, 0) << "and never came back";
}

TEST_F(DeviceTest, ModemInputsFollowTheOutputsThroughThePlug) {
    // Bit values of the modem word, local to this test. `word` is the outputs plus the inputs the
    // plug's wiring feeds back: DB25 with DTR alone reads 0x02|0x01|0x10 = 0x13, while RJ11 with
    // RTS returns nothing but RTS.
    constexpr int DSR = 0x01, DTR = 0x02, RTS = 0x04, CTS = 0x08, CD = 0x10, RI = 0x20;
    struct Case {
        const char* plug;
        int port, outputs, word;
    } cases[] = {
        {"DB25", 0, DTR | RTS, DTR | RTS | DSR | CD | CTS | RI},
        {"DB25", 0, DTR, DTR | DSR | CD},
        {"DB25", 0, RTS, RTS | CTS | RI},
        {"DB25", 0, 0, 0},
        {"DB9", 4, DTR | RTS, DTR | RTS | DSR | CD | CTS | RI},
        {"RJ45", 3, RTS, RTS | CTS},
        {"RJ45", 3, DTR, DTR | DSR | CD},
        {"RJ11", 2, DTR, DTR | CTS | CD},
        {"RJ11", 2, RTS, RTS},
        {"none", 1, DTR | RTS, DTR | RTS},
    };
    Board b(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plug) + " outputs " + std::to_string(c.outputs));
        // value carries the outputs to set.
        ASSERT_EQ(Port(ReqSetMdmsig, b, c.port, 0, c.outputs), 0);
        PortRequest got;
        ASSERT_EQ(Port(ReqGetMdmsig, b, c.port, 0, 0, &got), 0);
        EXPECT_EQ(got.value, c.word);

        // The per-port register offset is 64 bytes per port plus 16, for example 208 for port 3;
        // the other words are the header's constants.
        RegisterRequest reg = {kRegisterWord0, kRegisterWord1, c.port * 64 + 16, kRegisterWord3, 0,
                               b.Address()};
        ASSERT_EQ(ioctl(fd_, RequestCode(ReqReadRegister, sizeof reg), &reg), 0);
        // Of the outputs, only RTS is checked in the register, as its bit 0x80.
        EXPECT_EQ((reg.value & 0x80) != 0, (c.outputs & RTS) != 0);
    }
}

TEST_F(DeviceTest, MappedWindowsShowTheAsicMemory) {
    // 16 KB at offset 0 is the only mapping the device accepts; see the refused ones below.
    void* map = mmap(nullptr, 16 * 1024, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    ASSERT_NE(map, MAP_FAILED) << strerror(errno);
    auto* window = static_cast<uint8_t*>(map);

    // The memory test of board 0's first ASIC leaves its pattern in the port
    // areas, offsets 1024-3071 of the first window.
    static AsicMemTestPatternRequest test;
    memset(&test, 0, sizeof test);
    test.asic = 0;
    // Pattern bytes 5, 18, 31 and so on, none of them zero.
    for (int i = 0; i < kMemTestPatternBytes; ++i) test.pattern[i] = static_cast<uint8_t>(i * 13 + 5);
    Board board(0);
    test.controller = board.Address();
    ASSERT_EQ(ioctl(fd_, RequestCode(ReqAsicMemTest, sizeof test), &test), 0) << strerror(errno);
    EXPECT_EQ(test.failCount, 0);
    EXPECT_EQ(memcmp(window + 1024, test.pattern, kMemTestPatternBytes), 0);

    // A second mapping shares the same memory.
    void* again = mmap(nullptr, 16 * 1024, PROT_READ, MAP_SHARED, fd_, 0);
    ASSERT_NE(again, MAP_FAILED);
    window[8192 + 1500] = 0xa5;
    EXPECT_EQ(static_cast<uint8_t*>(again)[8192 + 1500], 0xa5);
    munmap(again, 16 * 1024);
    munmap(map, 16 * 1024);

    struct Bad {
        size_t length;
        off_t offset;
    } bad[] = {{16 * 1024, 4096}, {32 * 1024, 0}, {0, 0}};
    for (const auto& c : bad) {
        // Clearing errno keeps a stale value from passing the check.
        errno = 0;
        EXPECT_EQ(mmap(nullptr, c.length, PROT_READ, MAP_SHARED, fd_, c.offset), MAP_FAILED);
        EXPECT_EQ(errno, EINVAL) << c.length << " bytes at " << c.offset;
    }
}

TEST_F(DeviceTest, UnknownRequestsGetEnotty) {
    Board board(0);
    PortRequest req;
    memset(&req, 0, sizeof req);
    req.controller = board.Address();
    const uint32_t codes[] = {
        RequestCode(0x05, sizeof req),                      // a number never issued
        RequestCode(0x3f, sizeof req),                      // past the last number
        RequestCode(ReqGetFifoCnt, 60),                     // a size no form has
        (RequestCode(ReqGetFifoCnt, sizeof req) & ~0xff00u) | ('T' << 8),  // another type
        0x5401,                                             // a terminal request
    };
    for (uint32_t code : codes) {
        errno = 0;
        EXPECT_EQ(ioctl(fd_, code, &req), -1) << std::hex << code;
        EXPECT_EQ(errno, ENOTTY) << std::hex << code;
    }
}

TEST_F(DeviceTest, BadAddressesFailWithoutHarm) {
    PortRequest req;
    memset(&req, 0, sizeof req);
    // A bad controller field inside a valid record gives EINVAL, while a bad record pointer
    // (below) gives EFAULT.
    req.controller = 0x10;  // no Controller there
    errno = 0;
    EXPECT_EQ(ioctl(fd_, RequestCode(ReqGetFifoCnt, sizeof req), &req), -1);
    EXPECT_EQ(errno, EINVAL);
    // A real record whose index is 7, while the rack has only boards 0 and 1.
    Board missing(7);
    req.controller = missing.Address();  // no such board
    errno = 0;
    EXPECT_EQ(ioctl(fd_, RequestCode(ReqGetFifoCnt, sizeof req), &req), -1);
    EXPECT_EQ(errno, EINVAL);
    // A null pointer, a low address, and the last bytes of the address space, where the record
    // would run past the end.
    for (uintptr_t address : {uintptr_t{0}, uintptr_t{16}, ~uintptr_t{0} - 8}) {
        errno = 0;
        EXPECT_EQ(ioctl(fd_, RequestCode(ReqGetFifoCnt, sizeof req), reinterpret_cast<void*>(address)), -1);
        EXPECT_EQ(errno, EFAULT) << address;
    }
}

TEST_F(DeviceTest, SuccessLeavesErrnoAlone) {
    PortRequest counts;
    errno = 1234;
    // The temporary Board lives until the end of the full expression, so its address stays valid
    // during the request.
    EXPECT_EQ(Port(ReqGetFifoCnt, Board(0), 3, 0, 0, &counts), 0);
    EXPECT_EQ(errno, 1234);
}

TEST_F(DeviceTest, OtherDescriptorsPassThrough) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "abc", 3), 3);
    int available = 0;
    // FIONREAD on a pipe goes to the host's ioctl and reports the 3 bytes written.
    EXPECT_EQ(ioctl(pipeFds[0], FIONREAD, &available), 0);
    EXPECT_EQ(available, 3);
    close(pipeFds[0]);
    close(pipeFds[1]);

    // A closed device descriptor is an ordinary closed descriptor again.
    int fd = open("/dev/kx9mod", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(close(fd), 0);
    Board board(0);
    PortRequest req;
    memset(&req, 0, sizeof req);
    req.controller = board.Address();
    errno = 0;
    // Once closed, the number fails like any closed descriptor, both for requests and for a second
    // close.
    EXPECT_EQ(ioctl(fd, RequestCode(ReqGetFifoCnt, sizeof req), &req), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(close(fd), -1);
    EXPECT_EQ(errno, EBADF);

    // Other files open and map as usual.
    int file = open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(file, 0);
    void* map = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, file, 0);
    ASSERT_NE(map, MAP_FAILED);
    // /proc/self/exe is this test program, so its first bytes are the ELF magic.
    EXPECT_EQ(memcmp(map, "\177ELF", 4), 0);
    munmap(map, 4096);
    close(file);
}

TEST_F(DeviceTest, EveryOpenEntryPointGivesTheDevice) {
    struct Case {
        const char* name;
        std::function<int()> open;
    } cases[] = {
        {"open", [] { return open("/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"open64", [] { return open64("/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"openat", [] { return openat(AT_FDCWD, "/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"openat64", [] { return openat64(AT_FDCWD, "/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"__open_2", [] { return __open_2("/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"__open64_2", [] { return __open64_2("/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"__openat_2", [] { return __openat_2(AT_FDCWD, "/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
        {"__openat64_2", [] { return __openat64_2(AT_FDCWD, "/dev/kx9mod", O_RDWR | O_NONBLOCK); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = c.open();
        ASSERT_GE(fd, 0) << strerror(errno);
        int flags = fcntl(fd, F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        EXPECT_NE(flags & O_NONBLOCK, 0) << "the open flags are kept";
        // Board 0 with its devID from kRack, so the find succeeds only on a descriptor that serves
        // the device.
        PciDeviceRequest ask = {0, 0x43};
        EXPECT_EQ(ioctl(fd, RequestCode(ReqPciFindDevice, sizeof ask), &ask), 0) << strerror(errno);
        close(fd);
    }
    // A plain open must not be non-blocking, which shows the flag above came from the call and not
    // from a default.
    int blocking = open("/dev/kx9mod", O_RDWR);
    ASSERT_GE(blocking, 0);
    EXPECT_EQ(fcntl(blocking, F_GETFL) & O_NONBLOCK, 0);
    close(blocking);
}

TEST_F(DeviceTest, SixtyFourBitTimeEntryPointsServeTheDeviceToo) {
    // A program built with 64-bit time calls these names instead.
    using IoctlFn = int (*)(int, unsigned long, ...);
    // RTLD_DEFAULT searches the global scope, preloaded libraries first.
    auto ioctl64 = reinterpret_cast<IoctlFn>(dlsym(RTLD_DEFAULT, "__ioctl_time64"));
    ASSERT_NE(ioctl64, nullptr);
    // Board 1 has devID 0x41; 0x42 matches no board and gives ENODEV.
    PciDeviceRequest ask = {1, 0x41};
    EXPECT_EQ(ioctl64(fd_, RequestCode(ReqPciFindDevice, sizeof ask), &ask), 0) << strerror(errno);
    ask.deviceId = 0x42;
    errno = 0;
    EXPECT_EQ(ioctl64(fd_, RequestCode(ReqPciFindDevice, sizeof ask), &ask), -1);
    EXPECT_EQ(errno, ENODEV);

    // A mapping made through mmap64 and one made through mmap share the same memory.
    void* map = mmap64(nullptr, 16 * 1024, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    ASSERT_NE(map, MAP_FAILED) << strerror(errno);
    void* other = mmap(nullptr, 16 * 1024, PROT_READ, MAP_SHARED, fd_, 0);
    ASSERT_NE(other, MAP_FAILED);
    static_cast<uint8_t*>(map)[100] = 0x3c;
    EXPECT_EQ(static_cast<uint8_t*>(other)[100], 0x3c);
    munmap(map, 16 * 1024);
    munmap(other, 16 * 1024);
}

TEST_F(DeviceTest, OpenRefusesWhatACharacterDeviceRefuses) {
    errno = 0;
    // The standard open rules for an existing non-directory: O_DIRECTORY gives ENOTDIR, and
    // O_CREAT|O_EXCL gives EEXIST.
    EXPECT_EQ(open("/dev/kx9mod", O_RDONLY | O_DIRECTORY), -1);
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    EXPECT_EQ(open("/dev/kx9mod", O_RDWR | O_CREAT | O_EXCL, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(DeviceTest, CopiesOfTheDescriptorServeRequests) {
    int copy = dup(fd_);
    ASSERT_GE(copy, 0);
    int target = open("/dev/null", O_RDONLY);
    ASSERT_GE(target, 0);
    // dup2 onto the open /dev/null descriptor makes `target` refer to the device.
    ASSERT_EQ(dup2(fd_, target), target);
    close(fd_);
    // fd_ is cleared so TearDown does not close a number that may be reused.
    fd_ = -1;
    PciDeviceRequest ask = {1, 0x41};
    for (int fd : {copy, target}) {
        EXPECT_EQ(ioctl(fd, RequestCode(ReqPciFindDevice, sizeof ask), &ask), 0) << fd;
    }
    // dup2 over a device descriptor makes it an ordinary file again.
    int plain = open("/dev/null", O_RDONLY);
    // `copy` now refers to /dev/null, whose host ioctl refuses the request with ENOTTY.
    ASSERT_EQ(dup2(plain, copy), copy);
    errno = 0;
    EXPECT_EQ(ioctl(copy, RequestCode(ReqPciFindDevice, sizeof ask), &ask), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(plain);
    close(copy);
    close(target);
}

TEST_F(DeviceTest, TraceShowsEachRequestOnce) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw);
        // Clears the trace and picks whether lines carry raw record bytes: with raw on, the
        // request's line has 2 * sizeof(PortRequest) bytes; with it off, none.
        SimTraceClear(raw);
        PortRequest counts;
        ASSERT_EQ(Port(ReqGetFifoCnt, Board(1), 3, 0, 0, &counts), 0);
        // 0x99 matches no devID, so this request fails with ENODEV and is traced as a failure.
        PciDeviceRequest ask = {0, 0x99};
        EXPECT_EQ(ioctl(fd_, RequestCode(ReqPciFindDevice, sizeof ask), &ask), -1);
        auto lines = SimTrace();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].req, "ReqGetFifoCnt");
        // ctl is the board index taken from the record, here 1.
        EXPECT_EQ(lines[0].ctl, 1);
        EXPECT_EQ(lines[0].port, 3);
        EXPECT_EQ(lines[0].result, 0);
        EXPECT_EQ(lines[0].err, 0);
        EXPECT_EQ(lines[0].raw.size(), raw ? 2 * sizeof(PortRequest) : 0u);
        EXPECT_EQ(lines[1].req, "ReqPciFindDevice");
        EXPECT_EQ(lines[1].result, -1);
        EXPECT_EQ(lines[1].err, ENODEV);
        EXPECT_LE(lines[0].timeUs, lines[1].timeUs);
        // Trace times are on the virtual clock, so none can be later than the clock read
        // afterwards.
        EXPECT_LE(lines[1].timeUs, VirtualUs());
    }
}

}  // namespace
