// How many CPUs this process may run on: what every thread pool of the host sizes itself by, so
// that a process given some of a machine's CPUs (taskset, a farm task's allocation, a container)
// runs as many workers as it has CPUs, not as the machine has.
#pragma once

namespace refhost {

// The CPUs in the process's affinity mask, fewer where a cgroup CPU limit (cgroup v2's cpu.max,
// or v1's cfs quota) allows fewer, rounded up; at least 1. Read anew at each call, so that it
// follows a mask changed while the process runs.
unsigned UsableCpus();

} // namespace refhost
