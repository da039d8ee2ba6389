#include "zarnith-host/session/sequence_names.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <unordered_map>

#include "layerio/cryptomatte_channels.h"
#include "layerio/layer_file.h"
#include "layerio/parallel_rows.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/session/id_listing.h"

namespace zarnith_host {
namespace {

// The frames read at once: a frame's IDs are too few for its decoding to fill every core.
constexpr int MostFramesAtOnce = 8;
// The frames read before their IDs join the list: what is held at once, whatever the range.
constexpr int FramesABatch = 64;

// One frame's IDs as its own listing gives them (id_listing.h), with their Cryptomatte IDs.
struct FrameIds {
    std::vector<NamedId> ids;
    std::vector<uint32_t> hashes; // by place in `ids`, where the IDs came from Cryptomatte
    size_t named = 0;             // the numbers up to this one are a manifest's names
    bool cryptomatte = false;
    bool hasNames = false; // the IDs have names
    std::string note;
    std::exception_ptr fault; // the frame could not be read
};

FrameIds ReadFrameIds(const std::string& path, const layerio::LayerRequest& request,
                      layerio::AuxKind kind) {
    const layerio::AuxKindInfo& k = layerio::Info(kind);
    const layerio::Layer layer = layerio::LoadExrLayer(path, request);
    const refhost::Channel* ids = layer.find(k.channelType);
    if (ids == nullptr) {
        throw ProgramError(layer.source + " has no " + k.title + " channel (" + k.flag +
                           "; recognised: " + k.fileNames + ") and no Cryptomatte layer of " +
                           k.word + " IDs");
    }
    FrameIds out;
    out.ids = ListIds(layer, *ids, kind);
    const layerio::IdNames* names = layerio::FindIdNames(layer, kind);
    out.cryptomatte = names != nullptr;
    out.hasNames = names != nullptr || layerio::FindPassNames(layer, kind) != nullptr;
    std::vector<uint32_t> listed;
    for (const NamedId& id : out.ids) {
        listed.push_back(id.id);
        if (names != nullptr) {
            out.hashes.push_back(names->bits[id.id - 1]);
        }
    }
    out.named = names != nullptr ? names->named : 0;
    out.note = UnnamedNote(layer, kind, listed);
    return out;
}

// Every frame of `range` read, several at once, each into its place.
std::vector<FrameIds> ReadFrames(const FramePattern& input, const FrameRange& range,
                                 const layerio::LayerRequest& request, layerio::AuxKind kind) {
    std::vector<FrameIds> frames(size_t(range.count()));
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < frames.size(); i = next++) {
            try {
                frames[i] = ReadFrameIds(input.expand(range.first + int(i)), request, kind);
            } catch (...) {
                frames[i].fault = std::current_exception();
                next = frames.size(); // no frame after the first that fails is needed
            }
        }
    };
    const size_t threads = std::min<size_t>(
        {size_t(std::max(layerio::WorkerThreads(), 1)), size_t(MostFramesAtOnce), frames.size()});
    std::vector<std::thread> others;
    for (size_t t = 1; t < threads; ++t) {
        others.emplace_back(work);
    }
    work();
    for (std::thread& t : others) {
        t.join();
    }
    return frames;
}

} // namespace

SequenceNames NamesOverFrames(const FramePattern& input, FrameRange range,
                              layerio::LayerRequest request, layerio::AuxKind kind) {
    request.kinds = {kind}; // no coverage: its pixels are not counted
    request.idsOnly = true;
    request.cryptomatte.everyRank = false;
    SequenceNames out;
    // By Cryptomatte ID (or pass index): the place in out.ids.
    std::unordered_map<uint32_t, size_t> placeOf;
    uint32_t nextNumber = 0;
    for (int64_t start = range.first; start <= range.last; start += FramesABatch) {
        const FrameRange batch{int(start),
                               int(std::min<int64_t>(range.last, start + FramesABatch - 1))};
        std::vector<FrameIds> frames = ReadFrames(input, batch, request, kind);
        for (size_t i = 0; i < frames.size(); ++i) {
            FrameIds& f = frames[i];
            if (f.fault) {
                std::rethrow_exception(f.fault); // the first frame that cannot be read
            }
            const int frame = batch.first + int(i);
            const bool firstFrame = frame == range.first;
            if (firstFrame) {
                out.cryptomatte = f.cryptomatte;
                out.named = f.hasNames;
            }
            for (size_t j = 0; j < f.ids.size(); ++j) {
                NamedId& id = f.ids[j];
                const std::optional<uint32_t> hash =
                    f.cryptomatte ? std::optional<uint32_t>(f.hashes[j]) : std::nullopt;
                auto found = placeOf.find(hash.value_or(id.id));
                if (found == placeOf.end()) {
                    SequenceName added;
                    added.id = !f.cryptomatte || firstFrame ? id.id : ++nextNumber;
                    added.hash = hash;
                    found = placeOf.emplace(hash.value_or(id.id), out.ids.size()).first;
                    out.ids.push_back(std::move(added));
                }
                SequenceName& entry = out.ids[found->second];
                if (entry.name.empty() || (f.cryptomatte && id.id <= f.named)) {
                    // A manifest's name (where an earlier frame gave the hex ID), or a pass ID's
                    // first name.
                    entry.name = std::move(id.name);
                }
                if (id.pixels > 0) {
                    entry.first = entry.first.value_or(frame);
                    entry.last = frame;
                    entry.pixels += id.pixels;
                }
            }
            if (firstFrame && !f.ids.empty()) {
                nextNumber = f.ids.back().id;
            }
            if (!f.note.empty()) {
                if (out.note.empty()) {
                    out.note = f.note;
                } else {
                    ++out.framesWithNote;
                }
            }
        }
    }
    std::sort(out.ids.begin(), out.ids.end(),
              [](const SequenceName& a, const SequenceName& b) { return a.id < b.id; });
    return out;
}

} // namespace zarnith_host
