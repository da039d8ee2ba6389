// `zarnith-host render INPUT -o OUTPUT --frames A-B --farm slurm ...`: a sequence as one array job
// on a Slurm cluster, one task per chunk of frames, and a verify job after it.
//
// The job's folder sits beside the outputs ("matte.farm" for matte.%04d.exr): render.sh and
// verify.sh (job_script.h) and logs/ (render.JOB.TASK.log, verify.JOB.log). The array job is
// submitted through `sbatch` with "%K" as its throttle; the verify job depends on it with
// afterany, so that it runs whatever the tasks' results, and its result is the job's: with
// --wait the command waits for it and exits with it. --resume submits only the chunks whose frames
// verify finds missing or damaged. No sbatch on the PATH, or a cluster that refuses a job: one
// line naming the cause, exit 1, and no folder or file left at the targets.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/render_farm/farm_options.h"
#include "zarnith-host/render_options.h"

namespace zarnith_host::farm {

// `program` is the zarnith-host that the tasks run (the running program's own path).
int RunFarmRender(const RenderOptions& render, const FarmOptions& farm, const std::string& program,
                  std::ostream& out, std::ostream& err);

// The job folder for an output pattern.
std::string FarmFolder(const std::string& outputPattern);

} // namespace zarnith_host::farm
