// How many CPUs this process may run on: what every thread pool of the host sizes itself by, so
// that a process given some of a machine's CPUs (taskset, a farm task's allocation, a container)
// runs as many workers as it has CPUs, not as the machine has.
#pragma once

namespace refhost {

// The CPUs in the process's affinity mask, fewer where a cgroup CPU limit (cgroup v2's cpu.max,
// or v1's cfs quota) allows fewer, rounded up; at least 1. Read anew at each call, so that it
// follows a mask changed while the process runs.
unsigned UsableCpus();

// The CPUs one frame's own passes take (the host's memory passes and feather strips): the usable
// CPUs shared among the frames a process renders at once, as ShareCpusAmongFrames says them (one
// by default), at least 1. So that `render -j 2` on 4 CPUs runs its frames' passes on 2 threads
// each, not 4.
unsigned FrameCpus();
void ShareCpusAmongFrames(int frames);

} // namespace refhost
