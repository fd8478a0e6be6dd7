#include "port_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device.h"

PortDataRule ApplyPortDataRule(int count, int mode, int priority) {
    PortDataRule rule{std::clamp(count, 0, kPortDataMax), mode};
    if (priority != 0)
        rule.mode = DataModeStatus;
    else if (mode < DataModeStatus || mode > DataModeBlock)
        rule.mode = DataModeBlock;
    return rule;
}

int WritePortData(int fd, int port, int count, const uint8_t* data, int mode, int priority,
                  Controller* controller) {
    PortDataRule rule = ApplyPortDataRule(count, mode, priority);
    PortDataRequest req;
    memset(&req, 0, sizeof(req));
    req.port = port;
    req.count = rule.count;
    req.mode = rule.mode;
    req.priority = priority;
    req.controller = ControllerAddress(controller);
    if (rule.count > 0) memcpy(req.data, data, static_cast<size_t>(rule.count));
    int result = DriverRequest(fd, CodeWriteData, &req);
    if (result < 0) return result;
    // The driver cannot have taken more than it was given; callers size their
    // reads by this result.
    return std::clamp(req.count, 0, rule.count);
}

int ReadPortData(int fd, int port, uint8_t* data, uint8_t* status, int count, int mode,
                 int priority, Controller* controller) {
    PortDataRequest req;
    memset(&req, 0, sizeof(req));
    // A read never fills more than 512 bytes, so it clears no more than that
    // either: a count above 512 must not write past a 512-byte buffer.
    PortDataRule rule = ApplyPortDataRule(count, mode, priority);
    if (rule.count > 0) {
        memset(data, 0, static_cast<size_t>(rule.count));
        if (status != nullptr) memset(status, 0, static_cast<size_t>(rule.count));
    }
    req.port = port;
    req.count = rule.count;
    req.mode = rule.mode;
    req.priority = priority;
    req.controller = ControllerAddress(controller);
    int result = DriverRequest(fd, CodeReadData, &req);
    if (result < 0) return result;
    // A driver that reports more than was asked must not make us copy past the
    // record or the caller's buffers.
    int received = std::clamp(req.count, 0, rule.count);
    if (received > 0) {
        memcpy(data, req.data, static_cast<size_t>(received));
        if (status != nullptr && rule.mode == DataModeStatus)
            memcpy(status, req.status, static_cast<size_t>(received));
    }
    return received;
}

int GetFifoCnt(int fd, int port, int* txCount, int* rxCount, Controller* controller) {
    PortRequest req;
    InitPortRequest(&req, controller, port, 0, 0);
    int result = DriverRequest(fd, PortRequestCode(ReqGetFifoCnt), &req);
    if (result < 0) perror("Error:  Unable to get TX Count");
    *txCount = req.value;
    *rxCount = req.value2;
    return result;
}
