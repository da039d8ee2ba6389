// `zarnith-host render INPUT -o OUTPUT --frames A-B --farm slurm ...`: a sequence as one array job
// on a Slurm cluster, one task per frame list of up to --chunk frames, and a verify job after it.
//
// The job's folder sits beside the outputs (job_folder.h: "m.####.exr.farm" for m.%04d.exr):
// render.sh and verify.sh (job_script.h), `jobs`, logs/ (render.JOB.TASK.log, verify.JOB.log)
// and results/ (each task's result file, task_report.h). The jobs are named after the output
// ("m-render", "m-verify") and run in the job folder. A submission or --resume is refused while
// the folder's last job is still queued or running (active_job.h). The array job is submitted
// through `sbatch` with "%K" as its throttle; the verify job depends on it with afterany, so that
// it runs whatever the tasks' results, and gathers the tasks' results. With --wait the command
// follows the job (job_watch.h) and exits 1 when frames are missing or damaged, else 3 when
// frames were written unmatted, else 0. --resume submits exactly the frames that verify finds
// missing or damaged. No sbatch on the PATH, or a cluster that refuses a job: one line naming the
// cause, exit 1, and no folder or file left at the targets.
#pragma once

#include <iosfwd>
#include <string>

#include "zarnith-host/render_farm/farm_options.h"
#include "zarnith-host/render_options.h"

namespace zarnith_host::farm {

// `program` is the zarnith-host that the tasks run (the running program's own path).
int RunFarmRender(const RenderOptions& render, const FarmOptions& farm, const std::string& program,
                  std::ostream& out, std::ostream& err);

} // namespace zarnith_host::farm
