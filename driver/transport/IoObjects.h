// The transport table of a driver build and the factory its transports share; no USB library here.
#pragma once

#include <cstdint>
#include <new>

#include "driver/transport/DeviceInformation.h"

class IoObject;

// One row of the transport table.
struct IoObjectsRow {
    bool (*GetDeviceList)(HvDrvDeviceInformation** list, uint32_t* count);
    IoObject* (*Create)(HvDrvDeviceInformation* info);
};

// The transports of this build, ended by a row without a device-list function.
extern const IoObjectsRow IoObjects[2];

// A transport of type T with the device of the record open (its InitializeDevice), or null.
template <typename T>
T* CreateOpenTransport(HvDrvDeviceInformation* info) {
    T* transport = new (std::nothrow) T();
    if (transport == nullptr) return nullptr;
    if (!transport->InitializeDevice(info)) {
        delete transport;
        return nullptr;
    }
    return transport;
}
