/*
 * One mutex guards the readouts, their order of age, the names lists and the last matte. `keep`
 * adds a frame and drops the oldest beyond the limit, `keepOnly` drops those the caller rejects,
 * and both remove a frame's names lists along with its readout. Slow work, copying channels and
 * counting IDs, is done outside the lock so that lookups are not held up.
 */
#include "zarnith-host/viewer/readout_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "zarnith-host/viewer/names_listing.h"

namespace zarnith_host::viewer {

void ReadoutStore::keep(int frame, std::shared_ptr<const layerio::Layer> layer) {
    auto readout = MakeReadout(std::move(layer));
    std::lock_guard<std::mutex> lock(mutex_);
    readouts_[frame] = std::move(readout);
    // Lists counted from an earlier readout of this frame would no longer belong to the new one.
    names_.erase({frame, layerio::AuxKind::Object});
    names_.erase({frame, layerio::AuxKind::Material});
    // Removed before being added again, so a frame stands in the order once and a reload makes it
    // the newest. With ten other frames kept, an eleventh drops the first.
    order_.erase(std::remove(order_.begin(), order_.end(), frame), order_.end());
    order_.push_back(frame);
    while (order_.size() > ReadoutsKept) {
        readouts_.erase(order_.front());
        names_.erase({order_.front(), layerio::AuxKind::Object});
        names_.erase({order_.front(), layerio::AuxKind::Material});
        order_.erase(order_.begin());
    }
}

void ReadoutStore::keepOnly(const std::function<bool(int)>& keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = order_.begin(); at != order_.end();) {
        // Called with the lock held, so `keep` must not call back into this store: the mutex is
        // not recursive.
        if (keep(*at)) {
            ++at;
            continue;
        }
        readouts_.erase(*at);
        names_.erase({*at, layerio::AuxKind::Object});
        names_.erase({*at, layerio::AuxKind::Material});
        at = order_.erase(at);
    }
}

std::shared_ptr<const FrameReadout> ReadoutStore::find(int frame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = readouts_.find(frame);
    // The caller shares ownership, so the readout stays valid even if the store drops the frame
    // meanwhile.
    return found != readouts_.end() ? found->second : nullptr;
}

void ReadoutStore::keepMatte(HeldMatte matte) {
    std::lock_guard<std::mutex> lock(mutex_);
    matte_ = std::move(matte);
}

std::optional<HeldMatte> ReadoutStore::matte(int frame) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an image no matte has been kept yet; the default frame number 0 alone would pass for
    // a matte of frame 0.
    if (!matte_.image || matte_.frame != frame) {
        return std::nullopt;
    }
    return matte_;
}

nlohmann::json ReadoutStore::names(int frame, const FrameReadout& readout, layerio::AuxKind kind) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = names_.find({frame, kind});
        if (found != names_.end()) {
            return *found->second;
        }
    }
    // Counted without the lock: a 4K frame takes a few milliseconds.
    auto listing = std::make_shared<const nlohmann::json>(NamesListing(readout, kind));
    // Two callers may both miss and count the same list; the later one then replaces the stored
    // list, and each returns its own.
    std::lock_guard<std::mutex> lock(mutex_);
    names_[{frame, kind}] = listing;
    return *listing;
}

} // namespace zarnith_host::viewer
