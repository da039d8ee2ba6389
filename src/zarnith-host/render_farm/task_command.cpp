/*
 * Turns parsed render options back into the words of a command line. TaskRenderArguments starts
 * with the program, input and output, adds the flags in a fixed order while leaving out unset
 * ones, and ends on a bare --frames. The helpers above it turn paths, ratios, enum values and
 * doubles into text. The words are not quoted for a shell; that is left to whoever writes them
 * into a script.
 */
#include "zarnith-host/render_farm/task_command.h"

#include <charconv>
#include <filesystem>

namespace zarnith_host::farm {
namespace {

// A relative path is resolved against the current folder, so this has to run in the submitting
// process. The normalising works on the text alone, without looking at links: /a/b/../c becomes
// /a/c.
std::string Absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

std::string Rational(const HostRational& r) {
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

const char* IdSourceName(layerio::IdSource source) {
    switch (source) {
    case layerio::IdSource::Index:
        return "index";
    case layerio::IdSource::Cryptomatte:
        return "cryptomatte";
    case layerio::IdSource::Auto:
        break;
    }
    return "auto";
}

} // namespace

// Without a precision, to_chars gives the shortest text that reads back as the same double.
// 0.0000001 becomes 1e-07, where std::to_string would give 0.000000.
std::string ExactNumber(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::vector<std::string> TaskRenderArguments(const RenderOptions& o, const std::string& program,
                                             int jobs) {
    std::vector<std::string> a = {program, "render", Absolute(o.input), "-o", Absolute(o.output)};
    // An empty value drops the flag along with it.
    const auto add = [&a](const std::string& flag, const std::string& value) {
        if (!value.empty()) {
            a.push_back(flag);
            a.push_back(value);
        }
    };
    const ControlRequest& c = o.controls;
    add("--channel", c.channel.value_or(""));
    const layerio::SelectionRequest& selection = o.selection;
    // The selection's IDs win over the single ID of the controls, so --id is given at most once.
    if (!selection.ids.empty()) {
        std::string ids;
        for (const uint32_t id : selection.ids) {
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
        }
        add("--id", ids);
    } else if (c.id) {
        add("--id", std::to_string(*c.id));
    }
    for (const std::string& name : selection.names) {
        add("--name", name);
    }
    for (const std::string& name : selection.excludes) {
        add("--exclude", name);
    }
    if (c.feather) {
        add("--feather", ExactNumber(*c.feather));
    }
    if (c.invert.value_or(false)) {
        a.push_back("--invert");
    }
    if (c.coverage.value_or(false)) {
        a.push_back("--coverage");
    }
    add("--depth", std::to_string(o.depth));
    const DownsampleFactors& d = o.downsample;
    // Equal numerator and denominator mean full resolution, which needs no flag; 1/2 across and
    // 1/1 down give "1/2,1/1".
    if (d.x.num != int32_t(d.x.den) || d.y.num != int32_t(d.y.den)) {
        add("--downsample", Rational(d.x) + "," + Rational(d.y));
    }
    if (o.pngBits) {
        add("--png-bits", std::to_string(*o.pngBits));
    }
    add("--exr-type", o.exrType);
    add("--layer", o.layer.colourLayer);
    add("--object-channel", o.layer.objectChannel);
    add("--material-channel", o.layer.materialChannel);
    add("--coverage-channel", o.layer.coverageChannel);
    add("--id-source", IdSourceName(o.layer.cryptomatte.source));
    add("--crypto-layer", o.layer.cryptomatte.layer);
    if (o.layer.maxPixels != layerio::DefaultMaxLayerPixels) {
        add("--max-pixels", std::to_string(o.layer.maxPixels));
    }
    if (o.layer.maxBytes > 0) {
        add("--max-bytes", std::to_string(o.layer.maxBytes));
    }
    for (const CallbackFault& f : o.failCallbacks) {
        add("--fail-callback", f.name + "@" + std::to_string(f.nth));
    }
    add("--plugin", Absolute(o.pluginPath));
    add("-j", std::to_string(jobs));
    a.push_back("--keep-going");
    // RenderJobScript puts the frame list straight after the last word, so nothing may follow this
    // one.
    a.push_back("--frames");
    return a;
}

} // namespace zarnith_host::farm
