#include "zarnith-host/render_farm/task_command.h"

#include <filesystem>

#include "zarnith-host/render_arguments.h"

namespace zarnith_host::farm {
namespace {

std::string Absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

} // namespace

std::vector<std::string> TaskRenderArguments(const RenderOptions& options,
                                             const std::string& program, int jobs) {
    RenderOptions task = options;
    task.input = Absolute(options.input);
    task.output = Absolute(options.output);
    task.frames.reset(); // each task's own, appended by the caller
    std::vector<std::string> a = {program};
    for (std::string& word : RenderArguments(task)) {
        a.push_back(std::move(word));
    }
    a.push_back("--plugin");
    a.push_back(Absolute(options.pluginPath));
    for (const CallbackFault& f : options.failCallbacks) {
        a.push_back("--fail-callback");
        a.push_back(f.name + "@" + std::to_string(f.nth));
    }
    a.push_back("-j");
    a.push_back(std::to_string(jobs));
    a.push_back("--keep-going");
    a.push_back("--frames");
    return a;
}

} // namespace zarnith_host::farm
