/*
 * Declares the render command's cluster flags and the help text that explains them. Each flag is
 * bound to a field of the caller's FarmOptions, which CLI11 fills while parsing, so that object
 * must outlive the parse and is read only after it.
 */
#include "zarnith-host/render_farm/farm_flags.h"

namespace zarnith_host::farm {

void AddFarmFlags(CLI::App* render, FarmOptions& o) {
    const std::string group = "Render farm";
    CLI::Option* farm =
        render
            ->add_option("--farm", o.scheduler,
                         "render the sequence on a cluster instead: slurm (one array job, a task "
                         "per chunk, and a verify job)")
            ->check(CLI::IsMember({"slurm"}))
            ->group(group);
    // Makes CLI11 reject the flag when --farm is not given too, so a farm setting is not silently
    // ignored in a local render.
    const auto needsFarm = [&](CLI::Option* option) { option->needs(farm)->group(group); };
    // The range includes both ends, so a chunk of 0 frames is refused at parsing. The default
    // shown in the help is the value the field holds at this call.
    needsFarm(render->add_option("--chunk", o.chunk, "frames per task")
                  ->check(CLI::Range(1, 1000000))
                  ->capture_default_str());
    needsFarm(render->add_option("--max-running", o.maxRunning, "tasks at once (default: no limit)")
                  ->check(CLI::Range(1, 1000000)));
    needsFarm(
        render->add_option("--cpus-per-task", o.cpusPerTask, "CPUs each task asks for, and its -j")
            ->check(CLI::Range(1, 256))
            ->capture_default_str());
    needsFarm(render->add_option("--partition", o.partition, "the partition to submit to"));
    // Each --farm-arg takes exactly one value. Without allow_extra_args(false) a list option would
    // also take the words after it, so the flag is repeated for a second argument.
    needsFarm(render
                  ->add_option("--farm-arg", o.farmArgs,
                               "one more argument for both sbatch calls (repeatable), such as "
                               "--farm-arg=--account=shots")
                  ->allow_extra_args(false));
    needsFarm(render->add_flag("--dry-run", o.dryRun, "print the job scripts; submit nothing"));
    needsFarm(
        render->add_flag("--wait", o.wait,
                         "follow the job until its verify job has ended, on one line; exit 1 when "
                         "frames are missing or damaged, 3 when some were written unmatted"));
    needsFarm(
        render->add_flag("--resume", o.resume, "submit exactly the missing or damaged frames"));
}

// The lines are broken by hand, so a changed sentence has to be wrapped again here.
std::string FarmHelp() {
    return "With --farm slurm the frames are cut into chunks (--chunk), each one task of an array\n"
           "job that runs this program's render of its frames with the same flags, -j C and\n"
           "--keep-going; its scripts, results and logs go into a folder beside the outputs\n"
           "(m.####.exr.farm for m.%04d.exr). A verify job gathers the tasks' results when the\n"
           "array has ended. While a job for the outputs is queued or running, another\n"
           "submission is refused (docs/farm.md).\n";
}

} // namespace zarnith_host::farm
