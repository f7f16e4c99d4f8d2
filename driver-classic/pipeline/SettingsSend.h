// The stored settings the reading thread sends at a job's set-up: the imprinter's records (through
// the imprinter channel, results ignored), the 2-D convolution filter and the ultrasonic concern areas.
#pragma once

#include "ClassicInterface.h"

namespace classic {

class IoObject;

// With an imprinter and its switch on: the enable record and the records it switches on. True when
// anything was sent (the job's end then switches it off).
bool SendImprinterSetup(IoObject& io);
// 32 zero bytes of the enable record.
void SwitchImprinterOff(IoObject& io);
// The filter's 12 bytes while it is on; false when the send fails.
bool SendConvolutionFilter(IoObject& io);
// Every sensor's concern areas (an empty record for a sensor without one) for an ADF job with
// ultrasonic detection on a device that takes them; false when a send fails.
bool SendConcernAreas(IoObject& io, const SCANPARAMETER& device, bool adfScan);

}  // namespace classic
