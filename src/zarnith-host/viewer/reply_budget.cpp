/*
 * Keeps one total under a mutex: HoldReplyBytes adds to it, and each hold's destructor takes its
 * share off.
 */
#include "zarnith-host/viewer/reply_budget.h"

#include <algorithm>
#include <mutex>

namespace zarnith_host::viewer {
namespace {

std::mutex HeldMutex;
size_t Held = 0;

} // namespace

ReplyHold::~ReplyHold() {
    const std::lock_guard<std::mutex> lock(HeldMutex);
    Held -= bytes_;
}

std::shared_ptr<const ReplyHold> HoldReplyBytes(size_t bytes) {
    auto hold = std::make_shared<ReplyHold>(); // made first: nothing to undo should it throw
    // Declared after hold, so a refusal unlocks the mutex before the destructor of hold locks it
    // again.
    const std::lock_guard<std::mutex> lock(HeldMutex);
    // With 600 MB held, min leaves room for 0 bytes instead of letting the subtraction wrap.
    if (Held > 0 && bytes > MaxReplyBytesInFlight - std::min(Held, MaxReplyBytesInFlight)) {
        return nullptr;
    }
    Held += bytes;
    hold->bytes_ = bytes;
    return hold;
}

} // namespace zarnith_host::viewer
