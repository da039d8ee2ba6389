// Where each ID kind of a layer comes from: the file's ID pass or its Cryptomatte layer, chosen by
// the file and the request's source alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layerio/channel_mapping.h"
#include "layerio/cryptomatte.h"
#include "layerio/exr_io.h"
#include "layerio/layer_request.h"

namespace layerio {

struct IdSourcePlan {
    // A channel read from the file as it stands (an ID pass, or the coverage channel), by the name
    // chosen for it.
    struct FromFile {
        AuxKind kind = AuxKind::Object;
        std::string channel;
    };
    std::vector<FromFile> fileChannels;
    struct FromCryptomatte {
        Cryptomatte source;
        AuxKind kind = AuxKind::Object;
        bool coverage = false;  // the coverage channel too
        bool everyRank = false; // every rank, not rank 0 alone
    };
    std::vector<FromCryptomatte> cryptomatte;
    // With the request's namePasses: for each kind whose IDs come from its ID pass while the file
    // has a Cryptomatte layer of the kind, that layer, to name the pass's IDs (pass_names.h); or,
    // where it cannot be opened, why (the pass then stays unnamed, and the layer's IDs load).
    struct Naming {
        AuxKind kind = AuxKind::Object;
        std::string pass;  // the ID pass's channel
        std::string layer; // the Cryptomatte layer's name
        std::optional<Cryptomatte> source;
        std::string fault;
    };
    std::vector<Naming> naming;
    std::string note; // one line for the user when the choice may surprise, else empty
    // IDs that cannot be trusted as stored, with the request's allowLossyIds: "warning: ...".
    std::vector<std::string> warnings;
};

// Chooses, for each requested ID kind, its ID pass or its Cryptomatte layer by the request's
// source: Auto takes the ID pass when the file has one, else the Cryptomatte layer, whether or
// not coverage is requested. The coverage channel goes with the first requested ID kind: from its
// Cryptomatte layer when its IDs come from there, else the file's coverage channel. With an ID
// pass, no coverage channel and a Cryptomatte layer of the kind, the plan's note says that Use
// Coverage has nothing to weight the edges with, and that `--id-source cryptomatte` gives soft
// edges. Object IDs come from the layer whose name ends in "CryptoObject", material IDs from the
// one ending in "CryptoMaterial" (among several view layers, the one of the colour layer), unless
// the request names one (which, under Auto, asks for Cryptomatte). A Cryptomatte layer is opened
// (and its faults reported) only when it is chosen. Throws FileError for a requested channel or
// layer the file lacks, a Cryptomatte source without a layer of the kind, and a broken
// Cryptomatte layer. With namePasses, a kind taken from its ID pass (under Auto or Index) is also
// named by the file's Cryptomatte layer of the kind: that layer is then opened for it, and what
// is wrong with it is the naming's fault, not an error. An ID channel whose storage cannot keep its
// IDs exactly (id_trust.h) is refused by a FileError, or with the request's allowLossyIds is one
// of the plan's warnings; a naming layer so stored leaves the pass unnamed.
IdSourcePlan PlanIdSources(const ExrInput& file, const std::vector<std::string>& channelNames,
                           const LayerRequest& request, const std::string& colourName);

// How many IDs of `kind` can be chosen: the 8-bit channel's 255 materials, or objects up to ID
// Selection's range (the request's objectLimit) within the 16-bit channel.
uint32_t SelectableNames(AuxKind kind, const CryptomatteRequest& request);

} // namespace layerio
