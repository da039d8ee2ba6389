// What the page reads beside the host's work, under a lock of its own: the readout of each loaded
// frame, the last matte rendered, and each frame's names list once counted. A render holds the
// host; hover readouts, names and the planes a view shows are served from here meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "host/host_types.h"
#include "refhost/image.h"
#include "zarnith-host/viewer/frame_readout.h"

namespace zarnith_host::viewer {

// The last matte rendered: the output world at a preview's factor, and the render it came from.
struct HeldMatte {
    std::shared_ptr<const refhost::Image> image;
    int frame = 0;
    HostRational factor{1, 1};
    uint64_t generation = 0;
};

// Readouts kept at once, as many as the session keeps frames (those behind the frame shown, for a
// revisit, and those read ahead of it); the oldest goes first.
inline constexpr size_t ReadoutsKept = 10;

class ReadoutStore {
public:
    // Makes the readout of a frame just loaded (before a render lends out its channels).
    void keep(int frame, std::shared_ptr<const layerio::Layer> layer);
    std::shared_ptr<const FrameReadout> find(int frame) const;
    // Lets go of the readouts of frames for which `keep` says no (a readout holds its frame's
    // layer: those the session let go of are let go here too).
    void keepOnly(const std::function<bool(int frame)>& keep);

    void keepMatte(HeldMatte matte);
    // The last matte, when it is of `frame`.
    std::optional<HeldMatte> matte(int frame) const;

    // The names list of a frame and kind, counted once (names_listing.h).
    nlohmann::json names(int frame, const FrameReadout& readout, layerio::AuxKind kind);

private:
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<const FrameReadout>> readouts_;
    std::vector<int> order_; // frames by when their readout was made, the oldest first
    HeldMatte matte_;
    std::map<std::pair<int, layerio::AuxKind>, std::shared_ptr<const nlohmann::json>> names_;
};

} // namespace zarnith_host::viewer
