#include "controller_setup.h"

#include <cstdio>
#include <cstring>

#include "board_trace.h"
#include "channel_commands.h"
#include "device.h"
#include "modem_signals.h"
#include "port_settings.h"

// Only tideprod's enumeration result carries physical_slot and has_2nd_asic.
#if defined(TIDE_PROFILE_PROD)
static_assert(kProfile.extendedFindResult && kProfile.has2ndAsicFromDriver);
#else
static_assert(!kProfile.extendedFindResult && !kProfile.has2ndAsicFromDriver);
#endif

namespace {

// A controller-wide channel command (port 0) that reports a failure through perror.
int ControllerCommand(int fd, int port, int command, const char* failure, Controller* controller) {
    int ret = SendChannelCommand(fd, port, command, controller);
    if (ret < 0) perror(failure);
    return ZeroForSuccess(ret);
}

// Boards whose device id says they carry a second ASIC (tidebench, tidediag).
bool DeviceHasSecondAsic(int devID) { return devID == 0x41 || devID == 0x61; }

// Copies what the driver reported for controller i into its record.
void CopyFindResult(const PciFindResult& found, int i, Controller* record) {
    record->bus = static_cast<uint8_t>(found.bus[i]);
    record->driverByte2 = static_cast<uint8_t>(found.driverByte2[i]);
    record->driverByte1 = static_cast<uint8_t>(found.driverByte1[i]);
    record->irq = static_cast<uint8_t>(found.irq[i]);
    record->slot = found.slot[i];
    record->driverValue = found.driverValue[i];
    record->base = static_cast<uint32_t>(found.base[i]);
    record->devID = found.devID[i];
    record->index = found.index[i];
#if defined(TIDE_PROFILE_PROD)
    // tideprod's extended result carries the physical slot and the second-ASIC flag.
    record->physical_slot = found.physical_slot[i];
    record->has_2nd_asic = found.has_2nd_asic[i];
#endif
}

void TraceFoundController(int i, const Controller* record) {
    TIDE_TRACE("pciFind: controller[%d].devID = 0x%02x: %d ASICs\n", i, record->devID,
               record->has_2nd_asic + 1);
#if defined(TIDE_PROFILE_PROD)
    TIDE_TRACE_DEVICE("pciFind: controller[%d].devID = 0x%02x \n", i, record->devID);
    TIDE_TRACE_DEVICE("               physical_slot = %d \n", record->physical_slot);
    TIDE_TRACE_DEVICE("                has_2nd_asic = %d \n", record->has_2nd_asic);
    TIDE_TRACE_DEVICE("                       index = %d \n", record->index);
    TIDE_TRACE_DEVICE("                         bus = 0x%02x \n", record->bus);
#endif
}

// Fills the port table of a controller that was just set up: entries 0-15,
// and 16-31 only with a second ASIC. Other entries keep their contents.
void FillPortTable(Controller* controller) {
    int ports = controller->has_2nd_asic ? kMaxPorts : kPortsPerAsic;
    for (int j = 0; j < ports; ++j) {
        uint32_t asicBase = controller->base + 4096u * static_cast<uint32_t>(j / kPortsPerAsic);
        uint32_t k = static_cast<uint32_t>(j % kPortsPerAsic);
        PortWindow& window = controller->portTable[j];
        window.portBlock = asicBase + 64u * k;
        window.portArea = asicBase + 1024u + 128u * k;
        window.port = j;
    }
}

}  // namespace

int pciFind(int fd, Controller* controllers) {
    PciFindResult found;
    memset(&found, 0, sizeof(found));
    int ret = DriverRequest(fd, CodePciFind, &found);
    if (ret < 0) return ret;

    int count = found.count;
    TIDE_TRACE("pciFind: found %d cards\n", count);
    // The result and the program's array hold kMaxControllers entries; a driver
    // that reports more is handled as reporting exactly that many, so neither
    // array is read or written past its end and the caller, which walks its
    // array up to the result, stays inside it too.
    if (count > kMaxControllers) count = kMaxControllers;

    for (int i = 0; i < count; ++i) {
        Controller* record = &controllers[i];
        CopyFindResult(found, i, record);
        if constexpr (!kProfile.has2ndAsicFromDriver)
            record->has_2nd_asic = DeviceHasSecondAsic(record->devID) ? 1 : 0;
        TraceFoundController(i, record);
        if constexpr (kProfile.initialiseEveryController) {
            InitAsic(fd, record);
            FillPortTable(record);
        }
    }
    if constexpr (!kProfile.initialiseEveryController) {
        if (count >= 1) {
            InitAsic(fd, &controllers[0]);
            FillPortTable(&controllers[0]);
        }
    }
    return count;
}

void InitAsic(int fd, Controller* controller) {
    int ports = controller->has_2nd_asic ? kMaxPorts : kPortsPerAsic;
    TIDE_TRACE("InitAsic Start\n");
    // Every step's result is ignored: a failing step does not stop the set-up.
    ActivateController(fd, controller);
    DisableTransmitter(fd, kAllPorts, controller);
    DisableReceiveProcessor(fd, kAllPorts, controller);
    InitFlowControl(fd, controller);
    SetClockPrescale(fd, 2, controller);
    for (int port = 0; port < ports; ++port) {
        TIDE_TRACE("  port %d\n", port);
        SetIntfMode(fd, port, IntfMode::RS232, controller);
        DriveDtr(fd, port, 0, controller);
        DriveRts(fd, port, 0, controller);
        SetBaudRate(fd, port, kProfile.initAsicBaud, controller);
        SetDataBits(fd, port, 8, controller);
        SetStopBits(fd, port, 1, controller);
        SetParity(fd, port, 0, controller);
        SetFlowControl(fd, port, FlowControl::None, controller);
        EnableTransmitter(fd, port, controller);
        EnableReceiveProcessor(fd, port, controller);
        FlushRxFifo(fd, port, controller);
        FlushTxFifo(fd, port, controller);
    }
    TIDE_TRACE("InitAsic Done\n");
}

int ActivateController(int fd, Controller* controller) {
    return ControllerCommand(fd, 0, CmdActivateController,
                             "Error:  Unable to activate desired controller.", controller);
}

int GlobalReset(int fd, Controller* controller) {
    return ControllerCommand(fd, 0, CmdGlobalReset, "Error:  Unable to perform the global reset",
                             controller);
}

int ChannelReset(int fd, int port, Controller* controller) {
    return ControllerCommand(fd, port, CmdChannelReset,
                             "Error:  Unable to perform the channel reset", controller);
}

int InitFlowControl(int fd, Controller* controller) {
    // The request's code declares no argument, yet the driver reads the
    // controller from the zeroed record whose address the call still passes.
    PortRequest req;
    InitPortRequest(&req, controller, 0, 0, 0);
    int ret = DriverRequest(fd, CodeInitFlowControl, &req);
    if (ret < 0) perror("Error:  Unable to set flow control");
    return ret;
}

int SetCard(int fd, Controller* controller, int cardNumber) {
    SetCardRequest req;
    memset(&req, 0, sizeof(req));
    req.cardIndex = cardNumber;
    memcpy(&req.controller, controller, sizeof(Controller));
    int ret = DriverRequest(fd, CodeSetCard, &req);
    if (ret < 0) {
        perror("Error:  Unable to perform the set card");
        return ret;
    }
    InitAsic(fd, controller);
    return ret;
}

int PciFindDevice(int fd, int /*vendorId*/, int deviceId, int controllerNumber) {
    PciDeviceRequest req;
    memset(&req, 0, sizeof(req));
    req.index = controllerNumber;
    req.deviceId = deviceId;
    return DriverRequest(fd, CodePciFindDevice, &req);
}
