// The viewer's side of the host: a layer session (the layer, or the frames of a sequence, each
// read when first shown with the channels the controls ask for) and the work the page asks for —
// frames rendered as `render` renders them, clicks sent as `pick` sends them, downloads written by
// the program's own writers. For the same file and flags, the page's numbers are those of the
// commands.
//
// One request uses the host at a time. Every render or click has a generation: the server's
// count in arrival order, not a page's number. A render whose generation is no longer the
// newest is stopped through the session's progress hook (it answers "cancel", as a host does when
// the user changes something mid-frame), and a render that waited behind a newer request does not
// start at all. Only the newest result is worth showing. While a sequence is scrubbed, a render
// of another frame lets the one in flight finish (the page draws the newest frame that is ready),
// and the next frames in the direction of play are read ahead beside the host (frame_loader.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "host/host_types.h"
#include "zarnith-host/session/layer_session.h"
#include "zarnith-host/session/sequence_names.h"
#include "zarnith-host/viewer/auto_preview.h"
#include "zarnith-host/viewer/colour_token.h"
#include "zarnith-host/viewer/display_catalog.h"
#include "zarnith-host/viewer/download_folder.h"
#include "zarnith-host/viewer/frame_loader.h"
#include "zarnith-host/viewer/readout_store.h"
#include "zarnith-host/viewer/render_generations.h"
#include "zarnith-host/viewer/view_options.h"
#include "zarnith-host/viewer/view_planes.h"
#include "zarnith-host/viewer/viewer_requests.h"

namespace zarnith_host::viewer {

// A rendered frame as the page draws it: straight RGBA, 8 bits per component, row by row, the
// colour through the request's display transform. When the page already holds the frame's colour
// (the same red, green and blue in every pixel as the frame it holds, named by its colour token,
// through the same transform), only the alpha plane travels: a matte changes alpha, and a quarter
// of the bytes reach the page sooner.
struct RenderedFrame {
    uint64_t generation = 0;
    bool stopped = false; // a newer request came first; nothing to show
    int frame = 0;
    int32_t width = 0; // of the rendered (possibly downsampled) frame
    int32_t height = 0;
    int32_t layerWidth = 0;
    int32_t layerHeight = 0;
    HostRational downsample{1, 1};
    double renderMs = 0.0; // pre-render and render
    double packMs = 0.0;   // the world made RGBA bytes
    double totalMs = 0.0;  // from the request's arrival, waiting for the host included
    bool chosen = true;    // false: nothing is chosen, and the matte is no one's
    uint64_t selectionGeneration = 0;
    std::string error;        // the failure as the host shows it; empty when rendered
    std::string note;         // the layer lacks the chosen channel, or coverage
    uint64_t colourToken = 0; // names this frame's colour for later requests
    bool alphaOnly = false;   // `pixels` holds one alpha byte per pixel, not RGBA
    bool sampled = false;     // `pixels` is the matte on the request's grid (width x height)
    std::shared_ptr<const std::vector<unsigned char>> pixels;
};

struct ClickOutcome {
    std::string line1; // the info panel
    std::string line2;
    int32_t idSelection = 0; // ID Selection after the click
    std::string name;        // its Cryptomatte name, where the IDs came from Cryptomatte
    std::string error;
    std::string note;
};

struct DownloadedMatte {
    std::string bytes;
    std::string fileName;
    std::string contentType;
    std::string error;
};

class ViewerSession {
public:
    // Loads the plug-in and the first frame with the channels the starting controls ask for;
    // throws ProgramError (or layerio::FileError) when either fails, or when INPUT and --frames do
    // not fit together. A channel kind the file lacks matters only once the controls choose it:
    // the render then reports it.
    explicit ViewerSession(const ViewOptions& options);
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // The layer, the sequence, the layer's place and the controls as the plug-in declared them.
    nlohmann::json describe();
    // What the page's requests are checked against.
    const RequestLimits& limits() const { return limits_; }

    RenderedFrame render(const RenderRequest& request);
    ClickOutcome click(const ClickRequest& request);
    DownloadedMatte download(const DownloadRequest& request);
    // The `render` command line that writes what download(request) gives (copied_command.h).
    // Throws layerio::FileError for a frame that cannot be read.
    std::string command(const DownloadRequest& request);
    // Served from the loaded frame and the last matte, beside a render in flight; a frame that
    // cannot be read is an "error" in the answer.
    SampledPlanes planes(const PlanesRequest& request);
    nlohmann::json hover(const HoverRequest& request);
    nlohmann::json names(const NamesRequest& request);
    // Stops the render in flight through the progress hook, as a newer request would.
    void stopRender();
    // Renders, clicks and downloads from now on take this selection (empty: ID Selection's value
    // alone; a click picks one object and ends the selection), as `render --id 2,5,9`, `--name` and
    // `--exclude` do: one selection ID presented to the effect, the exact Cryptomatte matte with
    // Use Coverage on; names are resolved in each frame when it renders. `clear`: nothing is
    // chosen. Answers selection(request.frame).
    nlohmann::json select(const SelectRequest& request);
    // What is chosen, as the page shows it: the selection as the command line states it (IDs,
    // names and patterns, excludes; and as one line of text), ID Selection's value, whether
    // anything is chosen at all, the numbers it chooses in `frame` with their names, and the
    // selection's generation, which every change (a select, a click, a new ID Selection) makes
    // newer, so that a page holding an older one reads it again.
    nlohmann::json selection(int frame);
    // Every rank of the chosen kind that covers pixel (x, y) of `frame` (layer pixels), rank 0
    // first, with its number, name and coverage of the pixel: for a readout under the pointer.
    // Empty where the IDs came from an ID pass. Throws layerio::FileError for an unreadable frame.
    std::vector<layerio::RankSample> ranksAt(int frame, int32_t x, int32_t y);
    // The render in flight: its generation, how far it is, how many renders were stopped, and how
    // many frames were read ahead.
    nlohmann::json progress() const;

    // Stops the render in flight and refuses further work (the viewer is closing).
    void stop();

private:
    // Hears the progress of a render of `generation`: whether it goes on (a `stoppable` one ends
    // once a newer request came).
    void hearProgress(uint64_t generation, bool stoppable);
    // Asks the loader for the frames after `n` (a frame of `frameBytes`) in the direction of play
    // that are not held, as many as fit in --max-bytes beside it, and sets their bytes aside.
    // Holds the host.
    void readAhead(int n, int64_t frameBytes);
    refhost::FrameSettings settingsFor(HostRational factor) const;
    // Frame `n` with the channels the controls ask for, its readout made anew when the session
    // loaded another layer for it. Holds the host (hostMutex_ taken by the caller).
    std::shared_ptr<layerio::Layer> frameLayer(int n);
    // The readout of frame `n`, loading the frame (taking the host) when none is held.
    std::shared_ptr<const FrameReadout> readout(int n);
    // Applies the controls of a request; one that sets ID Selection to another value chooses it.
    // Holds the host (hostMutex_ taken by the caller).
    void applyControls(const ControlRequest& controls);
    // "no pixel of this frame has Object ID 7" where the one ID chosen is in no pixel of
    // `layer`, else empty. Holds the host.
    std::string absentNote(const std::shared_ptr<layerio::Layer>& layer);
    // Refuses (ProgramError) a download or command line while nothing is chosen.
    void requireChosen() const;
    // Output buffers not held by a readout of the last matte, to render into.
    std::shared_ptr<FrameBuffers> freeBuffers();
    // Every ID of `kind` over the sequence's frames, read once (the IDs alone) and kept; read
    // again at the next call where a frame could not be read (its error is thrown).
    std::shared_ptr<const SequenceNames> sequenceNames(layerio::AuxKind kind);

    ViewOptions options_;
    DisplayCatalog displays_; // before the session: a config that cannot be read stops the start
    LayerSession session_;
    RequestLimits limits_;
    int32_t width_ = 0; // of the first frame
    int32_t height_ = 0;
    // Output buffers, kept from render to render; the last matte's stays held for the page's
    // views until a newer one replaces it.
    std::vector<std::shared_ptr<FrameBuffers>> buffers_;

    std::mutex hostMutex_; // one request at a time uses the session and the records below
    // Whether anything is chosen: the start flags, a click, a selection or an ID Selection typed
    // in; not at an opening without them, nor after a cleared selection.
    bool chosen_ = false;
    // The last absentNote check, kept while the layer, kind and ID stay.
    struct AbsentCheck {
        std::weak_ptr<layerio::Layer> layer;
        layerio::AuxKind kind = layerio::AuxKind::Object;
        uint32_t id = 0;
        bool missing = false;
    };
    AbsentCheck absent_;
    std::atomic<uint64_t> selectionGeneration_{1};
    AutoPreview autoPreview_;   // the factor Auto renders at, from the last renders' times
    ColourTokens colourTokens_; // the colour of the last frame sent whole

    RenderGenerations generations_;      // which request is newest, and whether a render goes on
    std::atomic<bool> rendering_{false}; // a render holds the host, from its frame's reading on
    std::atomic<int> runningFrame_{0};   // and renders this frame
    int lastShown_ = 0;                  // the frame rendered last, and the way play went
    int direction_ = 1;
    ReadoutStore readouts_;    // what the page reads beside a render
    std::mutex sequenceMutex_; // one listing of the sequence's names at a time
    std::map<layerio::AuxKind, std::shared_ptr<const SequenceNames>> sequenceNames_;
    DownloadFolder downloads_; // the writers' private folder
    // Last: its thread hands frames to the members above until it is gone.
    FrameLoader loader_;
};

} // namespace zarnith_host::viewer
