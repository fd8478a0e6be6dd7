#include "eeprom.h"

#include <algorithm>
#include <cstring>

#include "device.h"

int WriteEeprom(int fd, const uint8_t* data, int length, Controller* controller) {
    EepromRequest req;
    memset(&req, 0, sizeof(req));
    // The record holds at most the profile's data area; never copy or announce more.
    int bytes = std::clamp(length, 0, kEepromDataBytes);
    req.op = EepromWrite;
    req.length = bytes;
    req.controller = ControllerAddress(controller);
    if (bytes > 0) memcpy(req.data, data, static_cast<size_t>(bytes));
    return DriverRequest(fd, CodeEeprom, &req);
}

int ReadEeprom(int fd, uint8_t* buffer, int length, Controller* controller) {
    EepromRequest req;
    memset(&req, 0, sizeof(req));
    int asked = std::clamp(length, 0, kEepromDataBytes);
    req.op = EepromRead;
    req.length = asked;
    req.controller = ControllerAddress(controller);
    int result = DriverRequest(fd, CodeEeprom, &req);
    if (length > 0) memset(buffer, 0, static_cast<size_t>(length));
    // Whatever the result, hand back what the driver left in the record, but
    // never more than was asked or than the record holds.
    int got = std::clamp(req.length, 0, asked);
    if (got > 0) memcpy(buffer, req.data, static_cast<size_t>(got));
    return result;
}
