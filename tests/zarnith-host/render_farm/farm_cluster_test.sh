#!/usr/bin/env bash
# The farm on a real Slurm cluster (scripts/farm-local; SLURM_CONF names it): a sequence as an
# array job equals a local render byte for byte, each task's log beginning with the program's
# version, its tasks' frames cover the range exactly once
# and --wait reports them; every render flag (the selection by names with "$", quotes and spaces,
# --invert, --coverage, --feather, --layer, --downsample) reaches the task unchanged; a damaged
# input frame fails its task alone and verify names exactly that frame; --resume renders only
# that frame; a second submission while a job runs is refused; scancel of a running task
# leaves no partial or temporary file and its log names the frames never rendered; no reachable
# controller is one line and exit 1. Every
# case runs whatever the one before it did; the last line counts the checks that passed and
# failed. Tasks ask for at most 2 CPUs, fewer where the cluster's smallest node has fewer.
#
#   tests/zarnith-host/render_farm/farm_cluster_test.sh BIN_FOLDER
set -uo pipefail
bin=$(cd "$1" && pwd)
host="$bin/zarnith-host"
: "${SLURM_CONF:?set by scripts/farm-local start}"

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnith-farm-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
passes=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
node_cpus=$(sinfo -h -N -o '%c' | sort -n | head -n 1)
task_cpus=$((node_cpus < 2 ? node_cpus : 2))
echo "== tasks of $task_cpus CPUs (the smallest node has $node_cpus)"
# The lines of a file that are not temporary files or the job folder.
temporaries() { find "$1" -name '.*.tmp' | sort; }

echo "== 48 frames, 5 a task, at most 4 at once"
mkdir in ref out
"$host" sample -o 'in/scene.%04d.exr' --frames 1-48 --size 320x180 >/dev/null
flags=(--id 2 --coverage --feather 2.5)
"$host" render 'in/scene.%04d.exr' -o 'ref/m.%04d.exr' --frames 1-48 "${flags[@]}" -j 4 -q
if "$host" render 'in/scene.%04d.exr' -o 'out/m.%04d.exr' --frames 1-48 "${flags[@]}" \
  --farm slurm --chunk 5 --max-running 4 --cpus-per-task "$task_cpus" --wait >submit.txt 2>&1; then
  pass "the farm render and its verify job passed"
else
  fail "the farm render: $(cat submit.txt)"
fi
job=$(sed -n 's/^submitted render job \([0-9]*\) .*/\1/p' submit.txt)
tasks=$(ls out/m.####.exr.farm/logs 2>/dev/null | grep -c "^render\.$job\.")
[[ $tasks -eq 10 ]] && pass "10 tasks" || fail "$tasks tasks, not 10"
version=$("$host" --version)
unnamed=0
for log in out/m.####.exr.farm/logs/render."$job".*.log; do
  [[ "$(head -n 1 "$log")" == "$version "* ]] || unnamed=$((unnamed + 1))
done
[[ $unnamed -eq 0 ]] && pass "every task log begins with the version ($version)" \
  || fail "$unnamed task logs do not begin with '$version'"
grep -q "^render job $job: 0 pending, 0 running, 10 done, 0 failed of 10 tasks; 48 of 48 frames written$" \
  submit.txt && pass "--wait reported the tasks" || fail "--wait: $(cat submit.txt)"
# Each task log's first line names its frames: together every frame of 1-48, each once.
covered=$(sed -s -n '1s/.*: frames \([0-9,-]*\), started .*/\1/p' out/m.####.exr.farm/logs/render."$job".*.log |
  tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done | sort -n | tr '\n' ' ')
[[ $covered == "$(seq 1 48 | tr '\n' ' ')" ]] && pass "the tasks covered 1-48 once" \
  || fail "the tasks' frames: $covered"
throttle=$(scontrol show job "$job" 2>/dev/null | grep -o 'ArrayTaskThrottle=[0-9]*' | head -1)
[[ $throttle == ArrayTaskThrottle=4 ]] && pass "throttle 4" || fail "throttle: '$throttle'"
nodes=$(scontrol show job "$job" 2>/dev/null | sed -n 's/^ *NodeList=\(.*\)/\1/p' | sort -u | wc -l)
echo "   tasks ran on $nodes node(s)"
different=0
for f in ref/*.exr; do cmp -s "$f" "out/${f#ref/}" || different=$((different + 1)); done
[[ $different -eq 0 && $(ls out/*.exr 2>/dev/null | wc -l) -eq 48 ]] && pass "every frame equals the local render" \
  || fail "$different frames differ from the local render"
cmp -s ref/m.0001.exr ref/m.0002.exr && fail "the frames do not differ from frame to frame"

echo "== every render flag through a task"
mkdir in5 ref5 out5
"$bin/zarnith_farm_scene" 'in5/s.%04d.exr' 1 6 320x180
flags5=(--name "it's a \$HOME slab" --name '* sphere' --name 'red*' --exclude 'red $box "1"'
  --exclude 'small blue sphere' --invert --coverage --feather 1.5 --layer comp --downsample 1/2)
"$host" render 'in5/s.%04d.exr' -o 'ref5/m.%04d.exr' --frames 1-6 "${flags5[@]}" -q
if "$host" render 'in5/s.%04d.exr' -o 'out5/m.%04d.exr' --frames 1-6 "${flags5[@]}" \
  --farm slurm --chunk 4 --cpus-per-task "$task_cpus" --wait >submit5.txt 2>&1; then
  pass "the farm render with every flag passed"
else
  fail "every flag: $(cat submit5.txt)"
fi
different=0
for f in ref5/*.exr; do cmp -s "$f" "out5/${f#ref5/}" || different=$((different + 1)); done
[[ $different -eq 0 && $(ls out5/*.exr 2>/dev/null | wc -l) -eq 6 ]] \
  && pass "every frame equals the local render" || fail "$different frames differ"

echo "== a damaged input frame, then --resume"
mkdir in2 out2
cp in/*.exr in2/
head -c 3000 in/scene.0017.exr >in2/scene.0017.exr
resubmit=(render 'in2/scene.%04d.exr' -o 'out2/m.%04d.exr' --frames 1-48 "${flags[@]}"
  --farm slurm --chunk 5 --max-running 4 --cpus-per-task "$task_cpus" --wait)
if "$host" "${resubmit[@]}" >submit2.txt 2>&1; then
  fail "the farm render passed with a damaged input"
else
  pass "the verify job failed"
fi
job2=$(sed -n 's/^submitted render job \([0-9]*\) .*/\1/p' submit2.txt)
# The verify job's frame list: the one line of digits, commas and dashes.
listed=$(grep -xE '[0-9,-]+' submit2.txt || true)
[[ $listed == 17 ]] && pass "verify named frame 17" || fail "verify named '$listed': $(cat submit2.txt)"
failed_tasks=$(scontrol show job "$job2" 2>/dev/null | grep -c 'JobState=FAILED' || true)
[[ $failed_tasks -eq 1 ]] && pass "one task failed" || fail "$failed_tasks tasks failed"
[[ -e out2/m.0017.exr ]] && fail "a frame 17 was written"
written=$(ls out2/*.exr 2>/dev/null | wc -l)
[[ $written -eq 47 ]] && pass "the other 47 frames are there" || fail "$written frames written"
[[ -z $(temporaries out2) ]] || fail "temporary files left: $(temporaries out2)"
cp in/scene.0017.exr in2/
if "$host" "${resubmit[@]}" --resume >resume.txt 2>&1; then
  pass "the resumed render and its verify job passed"
else
  fail "resume: $(cat resume.txt)"
fi
grep -q 'submitted render job [0-9]* (1 task ' resume.txt && pass "resume submitted one task" \
  || fail "resume: $(cat resume.txt)"
grep -q '^resuming 1 of 48 frames in 1 task: 17$' resume.txt && pass "resume renders frame 17 alone" \
  || fail "resume: $(cat resume.txt)"
different=0
for f in ref/*.exr; do cmp -s "$f" "out2/${f#ref/}" || different=$((different + 1)); done
[[ $different -eq 0 ]] && pass "every frame equals the local render" || fail "$different frames differ"

echo "== scancel of a running task"
mkdir in3 out3
"$host" sample -o in3/big.exr --size 1920x1080 --no-cryptomatte >/dev/null
for i in $(seq -w 1 30); do cp in3/big.exr "in3/big.00$i.exr"; done
"$host" render 'in3/big.%04d.exr' -o 'out3/m.%04d.exr' --frames 1-30 --feather 4 \
  --farm slurm --chunk 30 --cpus-per-task "$task_cpus" >submit3.txt
job3=$(sed -n 's/^submitted render job \([0-9]*\) .*/\1/p' submit3.txt)
# Cancelled while a frame is being written.
for ((i = 0; i < 3000; ++i)); do
  [[ -n $(temporaries out3) ]] && break
  sleep 0.01
done
[[ -n $(temporaries out3) ]] || fail "the task never wrote"
"$host" render 'in3/big.%04d.exr' -o 'out3/m.%04d.exr' --frames 1-30 --feather 4 \
  --farm slurm --chunk 30 --cpus-per-task "$task_cpus" >second.out 2>second.err
status=$?
[[ $status -eq 1 ]] && grep -q "still queued or running (job $job3,.*scancel $job3 " second.err \
  && pass "a second submission is refused: $(cat second.err)" || fail "second: exit $status $(cat second.*)"
scancel "$job3"
for ((i = 0; i < 300; ++i)); do
  [[ -z $(squeue -h -j "$job3" 2>/dev/null) ]] && break
  sleep 0.1
done
written=$(ls out3/*.exr 2>/dev/null | wc -l)
[[ -z $(temporaries out3) ]] && pass "no temporary file after scancel ($written frames written)" \
  || fail "temporary files after scancel: $(temporaries out3)"
if [[ $written -gt 0 ]]; then
  "$host" verify 'out3/m.%04d.exr' --frames 1-30 >verify3.out 2>verify3.err || true
  damaged=$(grep -v -e ': missing' -e 'frames missing or damaged' verify3.err || true)
  [[ -z $damaged ]] && pass "every written frame is whole" || fail "partial frames: $damaged"
fi
log=$(ls out3/m.####.exr.farm/logs/render."$job3".*.log 2>/dev/null | head -n 1)
[[ -n $log ]] && grep -q "interrupted: .* frames not rendered: " "$log" \
  && pass "the task stopped on the signal and named the frames it never rendered" \
  || fail "task log: $(cat "$log" 2>/dev/null)"

echo "== no reachable controller"
sed 's/^SlurmctldPort=.*/SlurmctldPort=1/' "$SLURM_CONF" >dead.conf
mkdir out4
SLURM_CONF="$work/dead.conf" "$host" render 'in/scene.%04d.exr' -o 'out4/m.%04d.exr' \
  --frames 1-48 --farm slurm >dead.out 2>dead.err
status=$?
[[ $status -eq 1 && $(wc -l <dead.err) -eq 1 && ! -s dead.out ]] \
  && pass "one line, exit 1: $(cat dead.err)" || fail "exit $status: $(cat dead.out dead.err)"
[[ -z $(ls -A out4) ]] && pass "nothing written" || fail "written: $(ls -A out4)"

echo "farm tests: $passes passed, $failures failed"
[[ $failures -eq 0 ]]
