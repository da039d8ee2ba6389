// The layer session: the program's one model of the plug-in applied to a layer (or to the frames
// of a sequence), under every command and the viewer. It loads the plug-in and sends the setup
// commands once, finds the effect's controls, loads each frame with exactly the channels the
// controls ask for (the chosen ID kind, and coverage when Use Coverage is on), and renders,
// clicks and lists names through one host. For the same file and flags, every command therefore
// sees the same layer and gives every object the same number.
//
// A session is used by one thread at a time. For frames rendered at once, worker() gives a copy
// for another thread: its own host, sharing the one setup and taking the current control values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "layerio/id_ranks.h"
#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "refhost/progress_listener.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/channel_check.h"
#include "zarnith-host/session/effect_session.h"
#include "zarnith-host/session/id_listing.h"
#include "zarnith-host/session/layer_click.h"
#include "zarnith-host/session/layer_render.h"
#include "zarnith-host/session/session_controls.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// One frame rendered: the layer it came from (its windows, compression and notes for the output)
// and what it lacked.
struct RenderedLayer {
    std::shared_ptr<layerio::Layer> layer;
    ChannelCheck check;
    // The selection's patterns that match no name in this frame (a frame of a sequence; in one
    // file that is an error): "--name Tree_*".
    std::vector<std::string> unmatched;
};

// One click answered: the info panel, ID Selection afterwards (the object under the pointer), its
// name where Cryptomatte names the kind's IDs (session/name_selection.h) with a note where it has
// none, and what the layer lacked.
struct ClickAnswer {
    InfoPanel panel;
    int32_t idSelection = 0;
    std::optional<std::string> name;
    std::string nameNote; // the pass ID that no name covers most of (id_listing.h), else empty
    ChannelCheck check;
};

// A frame's IDs as `names` lists them (id_listing.h), and the note on those left without a name.
struct IdListing {
    std::vector<NamedId> ids;
    std::string note;
    // Lines before it: the loader's warnings, and how many rank-0 IDs the frame's manifest does
    // not name (id_listing.h).
    std::vector<std::string> lines;
};

class LayerSession {
public:
    // Checks INPUT against --frames, loads the plug-in, sends global and parameter setup and finds
    // the controls. Throws ProgramError naming the argument or the plug-in.
    explicit LayerSession(const SessionOptions& options);
    ~LayerSession();
    LayerSession(const LayerSession&) = delete;
    LayerSession& operator=(const LayerSession&) = delete;

    // A copy for another thread, with the current control values and name; this session
    // outlives it.
    std::unique_ptr<LayerSession> worker();

    SessionControls& controls() { return controls_; }
    const FramePattern& input() const { return input_; }
    const SessionOptions& options() const { return options_; }
    // The frames there are: --frames, or 0 to 0 for one file.
    FrameRange range() const { return options_.frames.value_or(FrameRange{}); }
    refhost::Host& host() { return *host_; }
    // The loaded plug-in and its setup, which every worker shares.
    const EffectSession& effect() const { return *effect_; }

    // A selection of several IDs, resolved in each frame (an empty request: ID Selection's value
    // alone); the session starts with its options' one. Each ID given is checked against ID
    // Selection's declared range (ProgramError).
    void select(layerio::SelectionRequest selection);
    const layerio::SelectionRequest& selection() const { return selection_; }
    // The IDs that the frames rendered next choose, as numbers already resolved for them (one
    // object's number in each frame, for a matte per object): the selection's request is set
    // aside until select() is called again, or this is called with none.
    void selectNumbers(std::optional<std::vector<uint32_t>> numbers);

    // The layer of frame `n` with the channels the controls ask for now; the session keeps the
    // last options.framesKept of them, as many as --max-bytes holds together by their estimates
    // (layerio/frame_memory.h). Throws layerio::FileError for a file that cannot be read.
    std::shared_ptr<layerio::Layer> frame(int n);
    // Whether frame `n` with the channels the controls ask for now is held.
    bool holds(int n) const;
    // Holds `layer`, frame `n` read elsewhere with `loadedWith` (request() when it was asked for),
    // as frame(n) holds what it reads; nothing when the controls ask for other channels now.
    void keep(int n, const layerio::LayerRequest& loadedWith,
              std::shared_ptr<layerio::Layer> layer);
    // Sets `bytes` of --max-bytes aside for frames being read elsewhere (for keep), from now on
    // until the next call: the oldest frames held go where the rest would not fit beside them.
    void reserve(int64_t bytes);
    // The memory that frame `n` would hold, loaded by frame(n) now; 0 bytes when its file cannot
    // say.
    layerio::FrameMemory frameMemory(int n) const;

    // Renders frame `n` (its time from the host's time step) into buffers.output: the selection
    // presented to the effect as one selection ID, to which ID Selection is set (the exact
    // Cryptomatte matte with Use Coverage on; layerio/selection_channels.h). Throws
    // layerio::FileError for a name of the selection that the frame lacks, and, for one file, a
    // pattern that matches nothing. Throws
    // ProgramError naming the layer when the effect fails, is stopped by the progress hook
    // ("interrupted") or leaves a check-out or suite unreturned.
    RenderedLayer render(int n, refhost::FrameSettings settings, FrameBuffers& buffers);
    // Sends a click on frame `n` (its time from the host's time step), with ID Selection first set
    // to the selection's ID. The answer is the object under the pointer, never the selection ID.
    ClickAnswer click(int n, LayerClick click);
    // The IDs of the chosen kind in frame `n` by number (id_listing.h): the numbers a render uses,
    // with their names; with a selection, those it chooses. Throws ProgramError for a frame
    // without IDs of the kind.
    IdListing names(int n);
    // Every rank of the chosen kind that covers pixel (x, y) of frame `n`, rank 0 first, with the
    // names and coverage; empty where the IDs did not come from Cryptomatte or the pixel is
    // outside the layer. The session's frames hold every rank when SessionOptions ask for them.
    std::vector<layerio::RankSample> ranksAt(int n, int32_t x, int32_t y);

    // Hears every progress call of this session's host: `goOn(current, total)` answers whether
    // the frame goes on (false stops it). None: every frame goes on.
    void onProgress(std::function<bool(int32_t current, int32_t total)> goOn);

    // What frame(n) asks of a file: the channels the controls ask for now.
    layerio::LayerRequest request() const;

private:
    struct Worker {};
    LayerSession(LayerSession& owner, Worker);

    class ProgressHook : public refhost::ProgressListener {
    public:
        HostErr onProgress(int32_t current, int32_t total) override;
        std::function<bool(int32_t, int32_t)> goOn;
        bool stopped = false; // the last frame was stopped through it
    };

    // The selection in `layer`, ID Selection's value alone when none is given.
    layerio::Selection resolve(const layerio::Layer& layer);
    // The selection in a frame of a sequence whose IDs `names` names, where a name it lacks
    // chooses nothing and is listed as unmatched (SessionOptions::absentNamesChooseNothing).
    layerio::Selection resolveLacking(const layerio::IdNames& names,
                                      const std::string& source) const;

    SessionOptions options_;
    FramePattern input_;
    std::shared_ptr<EffectSession> effect_;
    std::unique_ptr<refhost::Host> ownHost_; // a worker's
    refhost::Host* host_ = nullptr;
    SessionControls controls_;
    layerio::SelectionRequest selection_;
    std::optional<std::vector<uint32_t>> numbers_; // selectNumbers
    ProgressHook hook_;
    // Loaded layers by frame, ID kind and coverage; the oldest goes first.
    using FrameKey = std::tuple<int, layerio::AuxKind, bool>;
    std::map<FrameKey, std::shared_ptr<layerio::Layer>> frames_;
    std::vector<FrameKey> loadOrder_;
    // Holds a layer just read under `key`, letting the oldest go within framesKept and --max-bytes.
    void hold(const FrameKey& key, std::shared_ptr<layerio::Layer> layer);
    // Lets the oldest frames go until `frames` more and `bytes` more fit.
    void makeRoom(int64_t bytes, size_t frames);
    int64_t reserved_ = 0;
};

} // namespace zarnith_host
