/*
 * Writes a RenderOptions back as command words, the two paths first and the flags after them in a
 * fixed order. Most flags that carry a value go through one helper that drops an empty one, so an
 * unset string leaves no trace; the other options are tested before they are added. Values are
 * spelled to survive being read again: doubles exactly, downsampling as N/D, and a leading dash
 * guarded in paths and names.
 */
#include "zarnith-host/render_arguments.h"

#include <charconv>

#include "zarnith-host/frame_list.h"

namespace zarnith_host {
namespace {

std::string Rational(const HostRational& r) {
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Auto leaves the switch and shares the last return with any value outside the enum.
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

// A path as a word that no parser takes for a flag.
std::string PathWord(const std::string& path) {
    return !path.empty() && path.front() == '-' ? "./" + path : path;
}

} // namespace

std::string ExactNumber(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::vector<std::string> RenderArguments(const RenderOptions& o) {
    std::vector<std::string> a = {"render", PathWord(o.input), "-o", PathWord(o.output)};
    const auto add = [&a](const std::string& flag, const std::string& value) {
        if (!value.empty()) {
            a.push_back(flag);
            a.push_back(value);
        }
    };
    if (o.frames) {
        // The list goes first because a list such as 1-3,7 also fills `frames` with its ends, and
        // the range alone would say 1-7.
        add("--frames", !o.frameList.empty() ? FrameListText(o.frameList)
                                             : std::to_string(o.frames->first) + "-" +
                                                   std::to_string(o.frames->last));
    }
    const ControlRequest& c = o.controls;
    add("--channel", c.channel.value_or(""));
    const layerio::SelectionRequest& selection = o.selection;
    // A list as given on a command line (each entry checked once the plug-in is loaded), or as a
    // session holds it.
    std::vector<int64_t> listed = o.selectionIds;
    // Both sources are joined, the command line's first. With 2 and 5 listed the flag becomes --id
    // 2,5, and the single ID control is not looked at.
    listed.insert(listed.end(), selection.ids.begin(), selection.ids.end());
    if (!listed.empty()) {
        std::string ids;
        for (const int64_t id : listed) {
            if (!ids.empty()) {
                ids += ',';
            }
            ids += std::to_string(id);
        }
        add("--id", ids);
    } else if (c.id) {
        add("--id", std::to_string(*c.id));
    }
    // A value that begins with "-" as `--name=VALUE`, which no parser reads as a flag.
    const auto addName = [&a](const std::string& flag, const std::string& name) {
        if (!name.empty() && name.front() == '-') {
            a.push_back(flag + "=" + name);
        } else {
            a.push_back(flag);
            a.push_back(name);
        }
    };
    for (const std::string& name : selection.names) {
        addName("--name", name);
    }
    for (const std::string& name : selection.excludes) {
        addName("--exclude", name);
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
    if (o.each) {
        a.push_back("--each");
    }
    if (o.pack) {
        a.push_back("--pack");
    }
    // The default is read from a fresh RenderOptions, so a change made there is followed here.
    if (o.depth != RenderOptions{}.depth) {
        add("--depth", std::to_string(o.depth));
    }
    const DownsampleFactors& d = o.downsample;
    // A factor counts as full size when num equals den, so 2/2 is left out like 1/1. Otherwise
    // both axes are written, such as 1/2,1/1.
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
    if (o.layer.cryptomatte.source != layerio::IdSource::Auto) {
        add("--id-source", IdSourceName(o.layer.cryptomatte.source));
    }
    add("--crypto-layer", o.layer.cryptomatte.layer);
    if (o.layer.maxPixels != layerio::DefaultMaxLayerPixels) {
        add("--max-pixels", std::to_string(o.layer.maxPixels));
    }
    if (o.layer.maxBytes > 0) {
        add("--max-bytes", std::to_string(o.layer.maxBytes));
    }
    if (o.layer.allowLossyIds) {
        a.push_back("--allow-lossy-ids");
    }
    return a;
}

} // namespace zarnith_host
