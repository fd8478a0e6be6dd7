/*
 * Opens and closes the driver's device node, and builds and issues the requests that every other
 * board function sends through it.
 */
#include "device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board_trace.h"

int OpenNuvrelDevice(const char* path) {
    int fd = open(path, kProfile.openFlags);
    TIDE_TRACE_DEVICE("OpenNuvrelDevice returning %d \n", fd);
    return fd;
}

void CloseNuvrelDevice(int fd) {
    TIDE_TRACE_DEVICE("CloseNuvrelDevice closing %d \n", fd);
    if (close(fd) < 0) perror("Unable to close nuvrel device");
}

void InitPortRequest(PortRequest* req, Controller* controller, int port, int command, int value) {
    // Zeroing first leaves value2 and the reserved words at 0, so no fields the caller does not
    // set carry stack leftovers to the driver.
    memset(req, 0, sizeof(*req));
    req->controller = ControllerAddress(controller);
    req->port = port;
    req->command = command;
    req->value = value;
}

int DriverRequest(int fd, uint32_t code, void* record) { return ioctl(fd, code, record); }
