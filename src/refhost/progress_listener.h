// Who hears the effect's progress calls: the host's user (a progress bar, a viewer that stops a
// frame the user no longer wants). The answer is the progress callback's: ErrNone to go on,
// HostErrInterruptCancel to end the frame.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace refhost {

class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    // `current` of `total` done (total 0 when the effect gives no count).
    virtual HostErr onProgress(int32_t current, int32_t total) = 0;
};

} // namespace refhost
