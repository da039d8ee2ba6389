// What the viewer's page may ask, read from its JSON bodies. Every value is checked here, before
// anything reaches the host: types, whole numbers where they must be, finite numbers within the
// ranges the plug-in declared for its controls, views and clicks within sane bounds, frames within
// the sequence. A request that fails any check is a BadRequest whose text is one line for the
// reply.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "refhost/event_service.h"
#include "refhost/param_store.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/viewer/display_catalog.h"
#include "zarnith-host/viewer/view_grid.h"

namespace zarnith_host::viewer {

class BadRequest : public std::runtime_error {
public:
    explicit BadRequest(const std::string& why) : std::runtime_error(why) {}
};

// The largest body the page sends: a selection of MaxSelectedEntries IDs (4096 of up to five
// digits and a comma, 24 KB) with room to spare; a click with its view and every control fits
// in well under 1 KB.
inline constexpr size_t MaxBodyBytes = 48 * 1024;

// The preview resolutions a user can choose. Auto picks a factor per frame.
enum class Preview { Full, Half, Quarter, Auto };

// What the checks need to know: the controls as declared, and the frames there are.
struct RequestLimits {
    const refhost::ParamStore* params = nullptr;
    ControlIndices controls;
    int firstFrame = 0;
    int lastFrame = 0;
    const DisplayCatalog* displays = nullptr; // the displays and views a "display" may name
};

// Requests that render or click may carry the page's sequence number, checked as a whole number
// from 1 to 2^53 and otherwise unused: which request is newer is the server's to say (the order
// they arrive), so that no number a page sends, nor a page whose clock was set back, can make
// later requests look older.
struct RenderRequest {
    uint64_t colourToken = 0; // the colour the page holds (RenderedFrame::colourToken), or 0
    int frame = 0;
    ControlRequest controls;
    Preview preview = Preview::Full;
    // The view to send the matte for, sampled on its screen pixels; none: the whole frame.
    std::optional<ViewGrid> grid;
    bool alphaOnly = false; // on the grid, only the matte's alpha (views that show no colour)
    // On the grid, the frame's planes too, before the matte in the reply: the layer's colour
    // ("image") and IDs of a kind ("ids"), so that a new frame comes whole in one reply.
    bool image = false;
    std::optional<layerio::AuxKind> ids;
    DisplayChoice display; // how the colour is shown ("display"; none: the default display)
};

struct ClickRequest {
    int frame = 0;
    ControlRequest controls;
    uint32_t windowKind = WindowKindComposition;
    IntPoint at;
    refhost::WindowView view;
};

struct DownloadRequest {
    int frame = 0;
    ControlRequest controls;
    layerio::OutputFormat format = layerio::OutputFormat::Png;
};

// What a view shows besides the matte, sampled on its grid without a render: the layer's colour,
// the IDs of a kind, the last rendered matte of the frame.
struct PlanesRequest {
    int frame = 0;
    ViewGrid grid;
    bool image = false;
    std::optional<layerio::AuxKind> ids;
    bool matte = false;
    bool matteAlpha = false; // the matte's alpha alone, one byte per pixel
    DisplayChoice display;   // how the colour planes are shown
};

// A layer pixel under the pointer.
struct HoverRequest {
    int frame = 0;
    IntPoint at;
};

// A selection to take, as `render --id/--name/--exclude` say one: IDs (each within ID
// Selection's valid range), names and patterns to choose, names and patterns to leave out, at
// most MaxSelectedEntries in all, each name at most MaxSelectedNameBytes; or the same as one
// line of text (selection_text.h); or `clear`: nothing chosen. None of them: ID Selection's value
// alone. `frame` (the first frame when not given) is the frame whose numbers the answer lists.
inline constexpr size_t MaxSelectedEntries = 4096;
inline constexpr size_t MaxSelectedNameBytes = 1024;
struct SelectRequest {
    int frame = 0;
    layerio::SelectionRequest selection;
    bool clear = false;
};
// The frame whose selection to show.
struct SelectionRequestOfFrame {
    int frame = 0;
};

struct NamesRequest {
    int frame = 0;
    layerio::AuxKind kind = layerio::AuxKind::Object;
};

// Whether a Content-Type names the media type application/json: its type and subtype compared
// whole (case-insensitively, as media types are), so that "application/json-evil" is not it, with
// any parameters after a ";" (such as "; charset=utf-8") allowed.
bool IsJsonMediaType(std::string_view contentType);

// Reads a view's grid {"x", "y", "step", "width", "height"}; throws BadRequest naming the field
// at fault.
ViewGrid ParseViewGrid(const nlohmann::json& grid);

RenderRequest ParseRenderRequest(const std::string& body, const RequestLimits& limits);
ClickRequest ParseClickRequest(const std::string& body, const RequestLimits& limits);
DownloadRequest ParseDownloadRequest(const std::string& body, const RequestLimits& limits);
PlanesRequest ParsePlanesRequest(const std::string& body, const RequestLimits& limits);
HoverRequest ParseHoverRequest(const std::string& body, const RequestLimits& limits);
SelectRequest ParseSelectRequest(const std::string& body, const RequestLimits& limits);
SelectionRequestOfFrame ParseSelectionRequest(const std::string& body, const RequestLimits& limits);
NamesRequest ParseNamesRequest(const std::string& body, const RequestLimits& limits);

} // namespace zarnith_host::viewer
