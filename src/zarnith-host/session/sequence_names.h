// The names of a sequence: every ID of the chosen kind over the frames of a session's range, each
// once, as `names --frames` lists them and the viewer's Names panel shows them for a sequence.
// Each frame is read for its IDs alone (layerio::LayerRequest::idsOnly): the headers, and rank 0
// of a Cryptomatte layer or the ID pass, never the colour.
//
// Numbers follow the rule for Cryptomatte numbers over a sequence (sequence_numbers.h): an ID
// keeps the number it has in the first frame of the range. An ID the first frame lacks is
// numbered on from the first frame's last, in the order of the frame that first lists it and, in
// that frame, by its own number there. Pass indices (an ID pass) are the same in every frame and
// stay as they are. Cryptomatte IDs are told apart by their Cryptomatte ID (its hash), so that an
// object keeps one line whether or not a frame's manifest names it; its name is a manifest's,
// else its hex ID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layerio/layer_request.h"
#include "zarnith-host/frame_pattern.h"

namespace zarnith_host {

struct SequenceName {
    uint32_t id = 0;
    std::string name;             // "" for a pass ID that no Cryptomatte name covers most of
    std::optional<uint32_t> hash; // the Cryptomatte ID, where the IDs came from Cryptomatte
    // The first and last frames where a pixel has it at rank 0 (none: only a manifest lists it).
    std::optional<int> first;
    std::optional<int> last;
    uint64_t pixels = 0; // over every frame
};

struct SequenceNames {
    std::vector<SequenceName> ids; // by number
    bool cryptomatte = false;      // the first frame's IDs came from Cryptomatte
    bool named = false;            // the IDs have names (Cryptomatte's, or an ID pass's)
    // The note of the first frame that leaves pass IDs without a name (id_listing.h), and how
    // many frames after it leave some without one too.
    std::string note;
    int framesWithNote = 0;
};

// Every ID of `kind` over the frames `range` of `input`, each frame read as `request` asks (its
// kinds, coverage and every rank set aside: the IDs alone), several frames at once. Throws
// ProgramError for a frame without IDs of the kind and layerio::FileError for a frame that cannot
// be read, naming the file (the first such frame).
SequenceNames NamesOverFrames(const FramePattern& input, FrameRange range,
                              layerio::LayerRequest request, layerio::AuxKind kind);

} // namespace zarnith_host
