/*
 * Turns the text of a request body into a typed request, or throws BadRequest at the first check
 * that fails, so a caller gets a fully checked struct or none. Each request parser starts with
 * ParseObject, which yields the JSON object, and then reads its fields through the small helpers,
 * which pair a type check with a range or a set of names. The ranges come from the constants and
 * from the RequestLimits passed in; nothing is kept between calls. The limits must hold a
 * parameter store that declares the controls' indices, as these are looked up without a null
 * check, while the display catalogue may be null. Fields a parser does not read are ignored,
 * except inside "controls", where an unknown name is refused.
 */
#include "zarnith-host/viewer/viewer_requests.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

#include "zarnith-host/viewer/selection_text.h"

namespace zarnith_host::viewer {
namespace {

using nlohmann::json;

// Far beyond any real view, and well inside what the host's 16.16 conversions hold.
constexpr double MinZoom = 1.0 / 64.0;
constexpr double MaxZoom = 256.0;
constexpr double MaxScroll = 1.0e6;
constexpr int64_t MaxWindowPixel = 1 << 20;

// The size is tested before the text is parsed, so an oversized body costs no parsing. A body of
// exactly MaxBodyBytes still passes.
json ParseObject(const std::string& body) {
    if (body.size() > MaxBodyBytes) {
        throw BadRequest("the body is larger than " + std::to_string(MaxBodyBytes) + " bytes");
    }
    // With exceptions turned off, a syntax error comes back as a discarded value instead of the
    // library's own exception, which callers that expect BadRequest would not catch as one.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        throw BadRequest("the body is not JSON");
    }
    if (!j.is_object()) {
        throw BadRequest("the body is not a JSON object");
    }
    return j;
}

// The reference points into `j`, so `j` must outlive it; the parsers keep the parsed body in a
// local for that. A field that is present but null counts as found, and it is left to the caller's
// type check to refuse it.
const json& Field(const json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end()) {
        throw BadRequest(std::string("\"") + name + "\" is missing");
    }
    return *it;
}

// Both ends of the range are allowed. The type is decided by how the number is written: 3 passes,
// while 3.0 is a floating-point value and is refused, as is a number too large for 64 bits, which
// the library also stores as floating point.
int64_t WholeNumber(const json& v, const std::string& what, int64_t min, int64_t max) {
    if (!v.is_number_integer()) {
        throw BadRequest(what + " must be a whole number");
    }
    // A number too large for int64 arrives as unsigned.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(max)) {
        throw BadRequest(what + " must be from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    // The unsigned check has to come before this conversion: 18446744073709551615 would turn into
    // -1 here and pass a range that reaches below zero, such as the one for a window pixel.
    const int64_t n = v.get<int64_t>();
    if (n < min || n > max) {
        throw BadRequest(what + " must be from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    return n;
}

// Whole numbers are accepted as well, so 2 reads as 2.0. The finite test cannot be left to the
// range test, since both comparisons are false for a NaN and would let it through.
double FiniteNumber(const json& v, const std::string& what, double min, double max) {
    if (!v.is_number()) {
        throw BadRequest(what + " must be a number");
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < min || d > max) {
        throw BadRequest(what + " must be a number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    return d;
}

// Up to 2^53, the whole numbers a page's script counts exactly.
void CheckSequence(const json& j) {
    const auto it = j.find("sequence");
    if (it != j.end()) {
        WholeNumber(*it, "sequence", 1, int64_t(1) << 53);
    }
}

// The first and last frames are both allowed, and since the limits are ints the cast loses
// nothing.
int Frame(const json& j, const RequestLimits& limits) {
    return int(WholeNumber(Field(j, "frame"), "frame", limits.firstFrame, limits.lastFrame));
}

// Reads "controls" by matching each key with the visible name of a declared control. The object
// itself is required but may be empty: a control it leaves out keeps the default of
// ControlRequest.
ControlRequest Controls(const json& j, const RequestLimits& limits) {
    const json& c = Field(j, "controls");
    if (!c.is_object()) {
        throw BadRequest("\"controls\" must be an object of control names and values");
    }
    const refhost::ParamStore& params = *limits.params;
    const ControlIndices& at = limits.controls;
    const auto controlName = [&params](int32_t index) {
        return refhost::VisibleName(*params.find(index));
    };
    ControlRequest r;
    for (const auto& [name, value] : c.items()) {
        const std::string what = "the control \"" + name + "\"";
        if (name == controlName(at.channel)) {
            const refhost::ParamDeclaration& d = *params.find(at.channel);
            // Choices are numbered from 1 in the request and from 0 in the declaration: with three
            // choices, 1 to 3 are accepted and 3 reads choices[2]. With no choices the range is 1
            // to 0, which refuses every number before the index is used.
            const int64_t choice = WholeNumber(value, what, 1, int64_t(d.choices.size()));
            r.channel = d.choices[size_t(choice) - 1];
        } else if (name == controlName(at.id)) {
            const SliderDef& d = params.find(at.id)->record.u.slider;
            r.id = WholeNumber(value, what, d.validMin, d.validMax);
        } else if (name == controlName(at.feather)) {
            const FloatSliderDef& d = params.find(at.feather)->record.u.floatSlider;
            r.feather = FiniteNumber(value, what, d.validMin, d.validMax);
        } else if (name == controlName(at.invert) || name == controlName(at.coverage)) {
            // The two checkboxes share this check, and the name then decides which member is set.
            // The numbers 0 and 1 are not taken as booleans.
            if (!value.is_boolean()) {
                throw BadRequest(what + " must be true or false");
            }
            (name == controlName(at.invert) ? r.invert : r.coverage) = value.get<bool>();
        } else {
            // Refusing an unknown name keeps a misspelt control from being dropped silently and
            // the frame rendered with that control's default.
            throw BadRequest("the plug-in declares no control \"" + name + "\"");
        }
    }
    return r;
}

// "x" and "y": a window pixel of a click, or a layer pixel under the pointer.
IntPoint Point(const json& j) {
    IntPoint at;
    // MaxWindowPixel is 1 << 20, or 1048576, so a checked value always fits the 32-bit member.
    // Negative positions are allowed.
    at.x = int32_t(WholeNumber(Field(j, "x"), "x", -MaxWindowPixel, MaxWindowPixel));
    at.y = int32_t(WholeNumber(Field(j, "y"), "y", -MaxWindowPixel, MaxWindowPixel));
    return at;
}

// The names are compared exactly, case included. The message can speak of "ids" because each
// caller passes the value of that field.
layerio::AuxKind Kind(const json& v) {
    const std::string k = v.is_string() ? v.get<std::string>() : "";
    if (k == "object") {
        return layerio::AuxKind::Object;
    }
    if (k == "material") {
        return layerio::AuxKind::Material;
    }
    throw BadRequest("\"ids\" must be \"object\" or \"material\"");
}

// A missing flag is false, but a null one is refused, unlike "ids", where the render and planes
// parsers take null as not given.
bool Flag(const json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end()) {
        return false;
    }
    if (!it->is_boolean()) {
        throw BadRequest(std::string("\"") + name + "\" must be true or false");
    }
    return it->get<bool>();
}

// The grid of a view.
constexpr double MaxOrigin = 1.0e6;
// From 256x zoom on a 4x screen to 1/64 zoom: the page's zoom range at any pixel ratio.
constexpr double MinStep = 1.0 / 1024.0;
// The step is one over zoom times pixel ratio: 1 / (256 * 4) gives 1/1024, and 1 / (1/64 * 1)
// gives 64.
constexpr double MaxStep = 64.0;

// Like FiniteNumber, but a missing field and one of the wrong type get the same message, so the
// caller need not call Field first.
double GridNumber(const json& grid, const char* name, double min, double max) {
    const auto it = grid.find(name);
    const std::string what = std::string("the grid's ") + name;
    if (it == grid.end() || !it->is_number()) {
        throw BadRequest(what + " must be a number");
    }
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < min || v > max) {
        throw BadRequest(what + " must be from " + std::to_string(min) + " to " +
                         std::to_string(max));
    }
    return v;
}

int32_t GridSide(const json& grid, const char* name) {
    const auto it = grid.find(name);
    // The type test must stay first, because reading a string as a number would throw the
    // library's exception rather than BadRequest. An unsigned value beyond int64 turns negative
    // when read and so fails the lower bound.
    if (it == grid.end() || !it->is_number_integer() || it->get<int64_t>() < 1 ||
        it->get<int64_t>() > MaxGridSide) {
        throw BadRequest(std::string("the grid's ") + name + " must be a whole number from 1 to " +
                         std::to_string(MaxGridSide));
    }
    return int32_t(it->get<int64_t>());
}

// "display": {"display", "view" (a view of that display), "raw", "exposure", "gamma"}, each
// optional; none: the default display and view, unchanged.
DisplayChoice Display(const json& j, const RequestLimits& limits) {
    DisplayChoice d;
    const auto it = j.find("display");
    if (it == j.end()) {
        return d;
    }
    if (!it->is_object()) {
        throw BadRequest("\"display\" must be an object with display, view, raw, exposure and "
                         "gamma");
    }
    const auto display = it->find("display");
    const auto view = it->find("view");
    // The two names stand or fall together: one without the other is refused. With neither, the
    // names stay at their defaults and raw, exposure and gamma still apply.
    if (display != it->end() || view != it->end()) {
        if (display == it->end() || view == it->end() || !display->is_string() ||
            !view->is_string()) {
            throw BadRequest("the display's \"display\" and \"view\" must both be names");
        }
        d.display = display->get<std::string>();
        d.view = view->get<std::string>();
        // Without a catalogue no named pair can be confirmed, so each is refused; the null test
        // has to come before the lookup.
        if (limits.displays == nullptr || !limits.displays->has(d.display, d.view)) {
            throw BadRequest("there is no display \"" + d.display + "\" with a view \"" + d.view +
                             "\"");
        }
    }
    d.raw = Flag(*it, "raw");
    const auto exposure = it->find("exposure");
    if (exposure != it->end()) {
        d.exposure =
            FiniteNumber(*exposure, "the display's exposure", -MaxExposureStops, MaxExposureStops);
    }
    const auto gamma = it->find("gamma");
    if (gamma != it->end()) {
        d.gamma = FiniteNumber(*gamma, "the display's gamma", MinGamma, MaxGamma);
    }
    return d;
}

} // namespace

ViewGrid ParseViewGrid(const json& grid) {
    if (!grid.is_object()) {
        throw BadRequest("\"grid\" must be an object with x, y, step, width and height");
    }
    ViewGrid g;
    g.x = GridNumber(grid, "x", -MaxOrigin, MaxOrigin);
    g.y = GridNumber(grid, "y", -MaxOrigin, MaxOrigin);
    g.step = GridNumber(grid, "step", MinStep, MaxStep);
    g.width = GridSide(grid, "width");
    g.height = GridSide(grid, "height");
    // Two sides can each be within bounds and still make too large a grid. The product is taken in
    // 64 bits because, for example, 50000 x 50000 is 2500000000, more than an int32_t holds. The
    // routes size their reply holds from this same product.
    if (int64_t(g.width) * g.height > MaxGridPixels) {
        throw BadRequest("the grid has more than " + std::to_string(MaxGridPixels) + " pixels");
    }
    return g;
}

bool IsJsonMediaType(std::string_view contentType) {
    // Without a ";" the whole text is kept. "Application/JSON ; charset=utf-8" is cut to
    // "Application/JSON ", loses its trailing blank below and then matches.
    std::string_view type = contentType.substr(0, contentType.find(';'));
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!type.empty() && blank(type.front())) {
        type.remove_prefix(1);
    }
    while (!type.empty() && blank(type.back())) {
        type.remove_suffix(1);
    }
    constexpr std::string_view json = "application/json";
    // The lengths must be compared first: std::equal reads as many characters from the constant as
    // `type` has, so a longer type would run past its end and a mere prefix would match. The cast
    // is needed because tolower is undefined for negative char values.
    return type.size() == json.size() &&
           std::equal(type.begin(), type.end(), json.begin(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == b; });
}

RenderRequest ParseRenderRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    RenderRequest r;
    CheckSequence(j);
    const auto token = j.find("colourToken");
    if (token != j.end()) {
        r.colourToken = uint64_t(WholeNumber(*token, "colourToken", 0, int64_t(1) << 53));
    }
    r.frame = Frame(j, limits);
    r.controls = Controls(j, limits);
    const json& preview = Field(j, "preview");
    const std::string p = preview.is_string() ? preview.get<std::string>() : "";
    if (p == "full") {
        r.preview = Preview::Full;
    } else if (p == "1/2") {
        r.preview = Preview::Half;
    } else if (p == "1/4") {
        r.preview = Preview::Quarter;
    } else if (p == "auto") {
        r.preview = Preview::Auto;
    } else {
        throw BadRequest("\"preview\" must be \"full\", \"1/2\", \"1/4\" or \"auto\"");
    }
    // The alphaOnly, image and ids fields are read only with a grid; without one they keep their
    // defaults.
    const auto grid = j.find("grid");
    if (grid != j.end()) {
        r.grid = ParseViewGrid(*grid);
        r.alphaOnly = Flag(j, "alphaOnly");
        r.image = Flag(j, "image");
        const auto ids = j.find("ids");
        if (ids != j.end() && !ids->is_null()) {
            r.ids = Kind(*ids);
        }
    }
    r.display = Display(j, limits);
    return r;
}

ClickRequest ParseClickRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    ClickRequest r;
    CheckSequence(j);
    r.frame = Frame(j, limits);
    r.controls = Controls(j, limits);
    const json& window = Field(j, "window");
    const std::string w = window.is_string() ? window.get<std::string>() : "";
    if (w == "composition") {
        r.windowKind = WindowKindComposition;
    } else if (w == "layer") {
        r.windowKind = WindowKindLayer;
    } else {
        throw BadRequest("\"window\" must be \"composition\" or \"layer\"");
    }
    r.at = Point(j);
    const json& view = Field(j, "view");
    // Without this check a "view" that is not an object would be reported as a missing zoom, since
    // a lookup in it finds nothing.
    if (!view.is_object()) {
        throw BadRequest("\"view\" must be an object with zoom, scrollX and scrollY");
    }
    // The lower bound is above zero, so a zoom of zero or less never gets into the view.
    r.view.zoom = FiniteNumber(Field(view, "zoom"), "the view's zoom", MinZoom, MaxZoom);
    r.view.scrollX =
        FiniteNumber(Field(view, "scrollX"), "the view's scrollX", -MaxScroll, MaxScroll);
    r.view.scrollY =
        FiniteNumber(Field(view, "scrollY"), "the view's scrollY", -MaxScroll, MaxScroll);
    return r;
}

// Both the download route and the command route read their bodies here, so a change to the
// accepted fields affects both.
DownloadRequest ParseDownloadRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    DownloadRequest r;
    r.frame = Frame(j, limits);
    r.controls = Controls(j, limits);
    const json& format = Field(j, "format");
    const std::string f = format.is_string() ? format.get<std::string>() : "";
    if (f == "png") {
        r.format = layerio::OutputFormat::Png;
    } else if (f == "exr") {
        r.format = layerio::OutputFormat::Exr;
    } else {
        throw BadRequest("\"format\" must be \"png\" or \"exr\"");
    }
    return r;
}

// Unlike a render, this requires a grid. Each plane asked for adds to the bytes the route holds
// before sampling: a 100 x 50 grid with image and ids takes 5000 * (4 + 4) = 40000 bytes.
PlanesRequest ParsePlanesRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    PlanesRequest r;
    r.frame = Frame(j, limits);
    r.grid = ParseViewGrid(Field(j, "grid"));
    r.image = Flag(j, "image");
    r.matte = Flag(j, "matte");
    r.matteAlpha = Flag(j, "matteAlpha");
    const auto ids = j.find("ids");
    if (ids != j.end() && !ids->is_null()) {
        r.ids = Kind(*ids);
    }
    r.display = Display(j, limits);
    return r;
}

// The point is only held to the window pixel bounds; whether the layer has such a pixel is not
// checked here.
HoverRequest ParseHoverRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    HoverRequest r;
    r.frame = Frame(j, limits);
    r.at = Point(j);
    return r;
}

SelectRequest ParseSelectRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    SelectRequest r;
    r.frame = j.contains("frame") ? Frame(j, limits) : limits.firstFrame;
    const SliderDef& d = limits.params->find(limits.controls.id)->record.u.slider;
    // A negative maximum is raised to 0 before the cast, as -1 would otherwise become 4294967295
    // and allow almost any ID in the text form.
    const uint32_t maxId = uint32_t(std::max(d.validMax, 0));
    const auto tooMany = [] {
        return BadRequest("a selection has at most " + std::to_string(MaxSelectedEntries) +
                          " IDs, names and patterns in all");
    };
    // Records that a field was present, not that it held anything: "ids": [] counts, and leaves
    // the selection empty.
    bool given = false;
    // One count runs across all three lists, so 4000 IDs leave room for 96 names and excludes
    // together. It is raised before each test, so entry 4096 passes and the next one throws before
    // it is stored.
    size_t entries = 0;
    if (const auto ids = j.find("ids"); ids != j.end()) {
        given = true;
        if (!ids->is_array()) {
            throw BadRequest("\"ids\" must be a list of IDs");
        }
        for (const json& id : *ids) {
            if (++entries > MaxSelectedEntries) {
                throw tooMany();
            }
            // The lower bound is at least 0 whatever the slider declares, so the cast to unsigned
            // cannot wrap.
            r.selection.ids.push_back(uint32_t(
                WholeNumber(id, "an ID of the selection", std::max(d.validMin, 0), d.validMax)));
        }
    }
    // Both lists go through the same checks, and the first letter of the field picks the
    // destination. Another field added to this loop would land in excludes unless that choice is
    // changed too.
    for (const char* field : {"names", "excludes"}) {
        const auto list = j.find(field);
        if (list == j.end()) {
            continue;
        }
        given = true;
        if (!list->is_array()) {
            throw BadRequest(std::string("\"") + field + "\" must be a list of names");
        }
        for (const json& name : *list) {
            if (++entries > MaxSelectedEntries) {
                throw tooMany();
            }
            // The length is counted in bytes, not characters, so a letter that takes two bytes in
            // UTF-8 counts twice. The string test guards the get_ref calls after it.
            if (!name.is_string() || name.get_ref<const std::string&>().empty() ||
                name.get_ref<const std::string&>().size() > MaxSelectedNameBytes) {
                throw BadRequest(std::string("each of \"") + field + "\" must be a name of 1 to " +
                                 std::to_string(MaxSelectedNameBytes) + " bytes");
            }
            (field[0] == 'n' ? r.selection.names : r.selection.excludes)
                .push_back(name.get<std::string>());
        }
    }
    if (const auto text = j.find("text"); text != j.end()) {
        // The result of the text form replaces the whole selection, so lists read before it would
        // be lost if both were allowed.
        if (given) {
            throw BadRequest("a selection is given as \"text\" or as lists, not both");
        }
        given = true;
        if (!text->is_string()) {
            throw BadRequest("\"text\" must be a string");
        }
        r.selection = ParseSelectionText(text->get<std::string>(), maxId, MaxSelectedEntries);
    }
    // This comes after the lists and the text because it needs the finished selection: "clear":
    // true goes with an empty list but not with an entry. "clear": false also counts as given, so
    // alone it yields an empty selection.
    if (const auto clear = j.find("clear"); clear != j.end()) {
        if (!clear->is_boolean()) {
            throw BadRequest("\"clear\" must be true or false");
        }
        r.clear = clear->get<bool>();
        if (r.clear && !r.selection.empty()) {
            throw BadRequest("a selection cannot be cleared and given at once");
        }
        given = true;
    }
    if (!given) {
        throw BadRequest("a selection needs \"ids\", \"names\", \"excludes\", \"text\" or "
                         "\"clear\"");
    }
    return r;
}

SelectionRequestOfFrame ParseSelectionRequest(const std::string& body,
                                              const RequestLimits& limits) {
    const json j = ParseObject(body);
    return {Frame(j, limits)};
}

NamesRequest ParseNamesRequest(const std::string& body, const RequestLimits& limits) {
    const json j = ParseObject(body);
    NamesRequest r;
    r.frame = Frame(j, limits);
    // The kind is required here, so a missing "ids" or a null one is refused.
    r.kind = Kind(Field(j, "ids"));
    return r;
}

} // namespace zarnith_host::viewer
