// What `render --farm slurm` is told besides the render's own flags.
#pragma once

#include <string>
#include <vector>

namespace zarnith_host::farm {

struct FarmOptions {
    std::string scheduler;             // --farm: "slurm"; empty for a local render
    int chunk = 10;                    // --chunk: frames per task
    int maxRunning = 0;                // --max-running: tasks at once (0: no throttle)
    int cpusPerTask = 4;               // --cpus-per-task: each task's -j
    std::string partition;             // --partition
    std::vector<std::string> farmArgs; // --farm-arg: more sbatch arguments, each one word
    bool dryRun = false;               // --dry-run: print the scripts, submit nothing
    bool wait = false;                 // --wait: follow the job until the verify job ends
    bool resume = false;               // --resume: only the missing or damaged frames
};

} // namespace zarnith_host::farm
