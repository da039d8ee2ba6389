// The displays and views the page may show a layer through: the built-in sRGB encoding, or those
// of an OpenColorIO config (`view --ocio CONFIG`, or $OCIO), whose scene_linear role is taken as
// the layer's colour space. Raw (no display transform), exposure and gamma go with any of them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "zarnith-host/viewer/display_transform.h"

namespace zarnith_host::viewer {

// What the page asks to be shown through.
struct DisplayChoice {
    std::string display; // empty: the default display and its default view
    std::string view;
    bool raw = false;      // no display transform; exposure and gamma still apply
    double exposure = 0.0; // stops
    double gamma = 1.0;
};

// The page's exposure and gamma ranges.
inline constexpr double MaxExposureStops = 20.0;
inline constexpr double MinGamma = 0.1;
inline constexpr double MaxGamma = 10.0;

// The name of the built-in display and of its one view.
inline constexpr const char* BuiltInDisplay = "sRGB";

class DisplayCatalog {
public:
    // The built-in sRGB encoding for an empty `configPath`; otherwise the OpenColorIO config
    // there. Throws ProgramError (one line naming the config) for a config that cannot be read,
    // lacks a scene_linear role or has no display.
    explicit DisplayCatalog(const std::string& configPath);
    ~DisplayCatalog();
    DisplayCatalog(const DisplayCatalog&) = delete;
    DisplayCatalog& operator=(const DisplayCatalog&) = delete;

    // For the page: {"config": path or null, "displays": [{"name", "views": [...]}],
    // "display", "view": the defaults}.
    nlohmann::json describe() const;
    // Whether `view` is one of `display`'s.
    bool has(const std::string& display, const std::string& view) const;
    // The transform for a choice (names already checked with has(); empty names: the defaults).
    // Throws ProgramError when the config cannot make the processor.
    DisplayTransform transform(const DisplayChoice& choice) const;

private:
    struct Config;
    RowProcessor processor(const std::string& display, const std::string& view) const;

    std::string configPath_;
    std::unique_ptr<Config> config_; // none: the built-in sRGB
    std::vector<std::pair<std::string, std::vector<std::string>>> displays_;
    std::string defaultDisplay_;
    std::string defaultView_;
    mutable std::mutex mutex_;
    mutable std::map<std::pair<std::string, std::string>, RowProcessor> processors_;
};

} // namespace zarnith_host::viewer
