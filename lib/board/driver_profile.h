// The per-program settings of the board-access library. Each program builds the
// library with exactly one of these profiles, chosen by TIDE_PROFILE_BENCH,
// TIDE_PROFILE_DIAG or TIDE_PROFILE_PROD; the driver it talks to expects that
// profile's record sizes and behaviours.
#pragma once

#include <fcntl.h>

enum class TraceOutput {
    None,          // no library trace line ever
    FullStderr,    // every entry, exit and detail line, on standard error
    DeviceStdout,  // device open and close and enumeration lines only, on standard output
};

enum class MemoryTestForm {
    None,   // InternalMemoryTest is not part of this build
    Full,   // console output, pauses, receive processors stopped and restarted
    Short,  // silent, no pauses, nothing stopped or restarted
};

struct DriverProfile {
    const char* program;
    int controllerCount;          // N: controllers the enumeration handles
    bool extendedFindResult;      // PciFindResult carries physical_slot[] and has_2nd_asic[]
    bool has2ndAsicFromDriver;    // else: 1 when devID is 0x41 or 0x61
    bool initialiseEveryController;  // else: controller 0 only
    int controllerBytes;          // sizeof(Controller)
    int initAsicBaud;             // rate InitAsic sets on every port
    int openFlags;                // flags for the device node
    int eepromDataBytes;          // D: data area of EepromRequest
    bool memTestModuleForm;       // AsicMemTestRequest: module form, else pattern form
    bool baudTableHas4800;
    bool zeroForSuccess;          // zero-for-success group: 0, else the request's own result
    MemoryTestForm memoryTest;
    TraceOutput trace;
};

inline constexpr DriverProfile kBenchProfile{
    .program = "tidebench",
    .controllerCount = 16,
    .extendedFindResult = false,
    .has2ndAsicFromDriver = false,
    .initialiseEveryController = false,
    .controllerBytes = 416,
    .initAsicBaud = 19200,
    .openFlags = O_RDWR | O_NONBLOCK,
    .eepromDataBytes = 128,
    .memTestModuleForm = true,
    .baudTableHas4800 = false,
    .zeroForSuccess = true,
    .memoryTest = MemoryTestForm::None,
    .trace = TraceOutput::None,
};

inline constexpr DriverProfile kDiagProfile{
    .program = "tidediag",
    .controllerCount = 4,
    .extendedFindResult = false,
    .has2ndAsicFromDriver = false,
    .initialiseEveryController = true,
    .controllerBytes = 416,
    .initAsicBaud = 19200,
    .openFlags = O_RDWR | O_NONBLOCK,
    .eepromDataBytes = 1024,
    .memTestModuleForm = false,
    .baudTableHas4800 = false,
    .zeroForSuccess = false,
    .memoryTest = MemoryTestForm::Full,
    .trace = TraceOutput::FullStderr,
};

inline constexpr DriverProfile kProdProfile{
    .program = "tideprod",
    .controllerCount = 16,
    .extendedFindResult = true,
    .has2ndAsicFromDriver = true,
    .initialiseEveryController = false,
    .controllerBytes = 420,
    .initAsicBaud = 115200,
    .openFlags = O_RDWR,
    .eepromDataBytes = 128,
    .memTestModuleForm = false,
    .baudTableHas4800 = true,
    .zeroForSuccess = true,
    .memoryTest = MemoryTestForm::Short,
    .trace = TraceOutput::DeviceStdout,
};

#if defined(TIDE_PROFILE_BENCH) + defined(TIDE_PROFILE_DIAG) + defined(TIDE_PROFILE_PROD) > 1
#error "more than one driver profile selected"
#endif

#if defined(TIDE_PROFILE_BENCH)
inline constexpr const DriverProfile& kProfile = kBenchProfile;
#elif defined(TIDE_PROFILE_DIAG)
inline constexpr const DriverProfile& kProfile = kDiagProfile;
#elif defined(TIDE_PROFILE_PROD)
inline constexpr const DriverProfile& kProfile = kProdProfile;
#endif
