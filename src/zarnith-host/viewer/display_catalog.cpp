/*
 * Holds the displays and views on offer, either the single built-in one or those of an OpenColorIO
 * config, and turns a page's choice into a DisplayTransform. The constructor settles the list and
 * the defaults; after that only the processor cache changes, under its mutex. transform() picks
 * raw, the built-in curve or a config's processor, and gives each result a key that names the
 * whole look.
 */
#include "zarnith-host/viewer/display_catalog.h"

#include <OpenColorIO/OpenColorIO.h>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "zarnith-host/program_error.h"

namespace OCIO = OCIO_NAMESPACE;

namespace zarnith_host::viewer {
namespace {

// A library message as one line.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string Number(double v) {
    char text[32];
    // 17 significant digits tell any two different doubles apart, so a slight change of exposure
    // or gamma still changes the key.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace

struct DisplayCatalog::Config {
    OCIO::ConstConfigRcPtr config;
};

DisplayCatalog::DisplayCatalog(const std::string& configPath) : configPath_(configPath) {
    // config_ stays null on this path, which is how describe() and transform() know the built-in
    // display.
    if (configPath.empty()) {
        displays_.push_back({BuiltInDisplay, {BuiltInDisplay}});
        defaultDisplay_ = BuiltInDisplay;
        defaultView_ = BuiltInDisplay;
        return;
    }
    const std::string what = "the OpenColorIO config " + configPath;
    config_ = std::make_unique<Config>();
    try {
        config_->config = OCIO::Config::CreateFromFile(configPath.c_str());
    } catch (const std::exception& e) {
        throw ProgramError("cannot read " + what + ": " + OneLine(e.what()));
    }
    const OCIO::Config& c = *config_->config;
    // Every processor starts from this role, so a config without it is refused here and not at the
    // first frame.
    if (!c.getColorSpace(OCIO::ROLE_SCENE_LINEAR)) {
        throw ProgramError(what + " has no scene_linear role (the colour space of the layer)");
    }
    for (int d = 0; d < c.getNumDisplays(); ++d) {
        const std::string display = c.getDisplay(d);
        std::vector<std::string> views;
        for (int v = 0; v < c.getNumViews(display.c_str()); ++v) {
            views.emplace_back(c.getView(display.c_str(), v));
        }
        // Displays without views are dropped, so each listed display has a first view to fall back
        // on.
        if (!views.empty()) {
            displays_.emplace_back(display, std::move(views));
        }
    }
    if (displays_.empty()) {
        throw ProgramError(what + " has no display with a view");
    }
    defaultDisplay_ = c.getDefaultDisplay();
    // The config's own default may not be among the listed pairs; the first listed display then
    // takes its place.
    if (!has(defaultDisplay_, c.getDefaultView(defaultDisplay_.c_str()))) {
        defaultDisplay_ = displays_.front().first;
    }
    defaultView_ = c.getDefaultView(defaultDisplay_.c_str());
    if (!has(defaultDisplay_, defaultView_)) {
        // Reached only when the display fell back to the first one, since otherwise this same pair
        // has just passed the check above. That is why the first display's view is the right one.
        defaultView_ = displays_.front().second.front();
    }
}

// Defined here, where Config is a complete type, as the unique_ptr needs in order to delete it.
DisplayCatalog::~DisplayCatalog() = default;

nlohmann::json DisplayCatalog::describe() const {
    nlohmann::json displays = nlohmann::json::array();
    for (const auto& [name, views] : displays_) {
        displays.push_back({{"name", name}, {"views", views}});
    }
    return {{"config", config_ ? nlohmann::json(configPath_) : nlohmann::json(nullptr)},
            {"displays", displays},
            {"display", defaultDisplay_},
            {"view", defaultView_},
            {"maxExposure", MaxExposureStops},
            {"minGamma", MinGamma},
            {"maxGamma", MaxGamma}};
}

bool DisplayCatalog::has(const std::string& display, const std::string& view) const {
    const auto it = std::find_if(displays_.begin(), displays_.end(),
                                 [&](const auto& d) { return d.first == display; });
    return it != displays_.end() &&
           std::find(it->second.begin(), it->second.end(), view) != it->second.end();
}

RowProcessor DisplayCatalog::processor(const std::string& display, const std::string& view) const {
    // The lock is held while a processor is built too, so two threads asking for the same pair
    // build it once and the second finds it in the map.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto held = processors_.find({display, view});
    if (held != processors_.end()) {
        return held->second;
    }
    OCIO::ConstCPUProcessorRcPtr cpu;
    try {
        OCIO::DisplayViewTransformRcPtr t = OCIO::DisplayViewTransform::Create();
        t->setSrc(OCIO::ROLE_SCENE_LINEAR);
        t->setDisplay(display.c_str());
        t->setView(view.c_str());
        cpu = config_->config->getProcessor(t)->getOptimizedCPUProcessor(
            OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_DEFAULT);
    } catch (const std::exception& e) {
        throw ProgramError("the OpenColorIO config " + configPath_ + " cannot show " + display +
                           " / " + view + ": " + OneLine(e.what()));
    }
    // The lambda shares ownership of the processor, so a transform that holds a copy does not
    // depend on the cache entry.
    RowProcessor p = [cpu](float* rgba, int32_t count) {
        OCIO::PackedImageDesc row(rgba, count, 1, 4);
        cpu->apply(row);
    };
    processors_.emplace(std::make_pair(display, view), p);
    return p;
}

DisplayTransform DisplayCatalog::transform(const DisplayChoice& choice) const {
    const std::string& display = choice.display.empty() ? defaultDisplay_ : choice.display;
    // An empty display brings its default view with it, whatever choice.view says.
    const std::string& view = choice.display.empty() ? defaultView_ : choice.view;
    const std::string looks =
        "exposure " + Number(choice.exposure) + " gamma " + Number(choice.gamma);
    // The raw key leaves out display and view, because they have no effect on a raw picture.
    if (choice.raw) {
        return DisplayTransform::BuiltIn(false, choice.exposure, choice.gamma, "raw " + looks);
    }
    const std::string key = display + "\n" + view + "\n" + looks;
    // This test must come before processor(), which dereferences config_.
    if (!config_) {
        return DisplayTransform::BuiltIn(true, choice.exposure, choice.gamma, key);
    }
    return DisplayTransform::Processed(processor(display, view), choice.exposure, choice.gamma,
                                       key);
}

} // namespace zarnith_host::viewer
