// The general operation: values named by a 16-bit tag, an element type and a count, answered from
// the data the library holds (INQUIRY and endorser inquiry data, status bytes, JPEG tables, the skew
// queue) or by a device transfer; tags without an entry go to READ or SEND 0xD2 with the tag as the
// qualifier. Device data are big-endian; the caller's elements are in host order.
#pragma once

#include <cstdint>

namespace classic {

class IoObject;

// Bytes of one element of a data type (2 to 15); 0 for other types.
uint32_t GeneralElementSize(uint32_t type);
// Turns `length` bytes of elements of the type between device and host order (16- and 32-bit
// elements swapped, types 5 and 13 as two 32-bit halves, type 15 as 64-bit values; a partial last
// element stays as it is).
void ConvertGeneralElements(uint32_t type, uint8_t* data, uint32_t length);

// One locked READ (flag 0) or SEND of a data type and qualifier; the out-values are zeroed first and
// take the I/O object's short and long status on a failure. The status words are not touched.
bool ReadIOCommand(IoObject* io, uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier,
                   uint32_t* status, uint32_t* longStatus);
bool SendIOCommand(IoObject* io, uint8_t* buffer, uint32_t length, uint8_t dataType, uint16_t qualifier,
                   uint32_t* status, uint32_t* longStatus);

// Operation 1 reads, 2 sends; `data` holds count x element size bytes. A failed device transfer is
// FALSE with the status words set; TRUE with zeros only where the device does not offer the value.
bool GeneralOperationOf(uint8_t operation, uint16_t tag, uint32_t type, uint16_t count, void* data);

}  // namespace classic
