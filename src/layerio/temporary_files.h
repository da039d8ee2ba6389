// The temporary files that atomic writes leave beside their targets while they write, and the
// ones a killed run (SIGKILL, a node lost) left behind.
//
// A temporary file is named ".TARGET.HOST.PID.RANDOM.tmp": the writer's host name, its process ID
// and a random part. So that the name stays within the 255 bytes a file name may hold, whatever
// the target's length, TARGET is the target's name when that is at most MaxTemporaryTargetBytes
// long, else its first bytes (cut between characters), '~' and a hash of the whole name; HOST is
// at most 64 bytes. A target's leftovers are found under either form. On storage shared by several
// machines a process ID alone says nothing about another machine's file, so a leftover is judged by
// its owner only when HOST is this machine: it is stale when no process PID runs here. A file of
// another machine is stale only when it has not been modified for StaleForeignAge (no write of one
// frame pauses that long); younger ones are left alone.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace layerio {

inline constexpr std::chrono::seconds StaleForeignAge{60 * 60};

// The longest TARGET part: 255 bytes less the dots, the longest HOST (64) and PID (10 digits),
// RANDOM (16) and ".tmp".
inline constexpr size_t MaxTemporaryTargetBytes = 255 - (1 + 1 + 64 + 1 + 10 + 1 + 16 + 4);

// The TARGET part of the temporary names of the target named `targetName` (see above).
std::string TemporaryTargetPart(const std::string& targetName);

// This machine's host name as it appears in temporary names (characters other than letters,
// digits, '-' and '_' replaced by '_').
const std::string& TemporaryHostName();

// A fresh name (without folder) for a temporary file of the target named `targetName`.
std::string TemporaryName(const std::string& targetName);

// Who wrote a temporary file, and for which target: its name parsed, or nothing when the name
// is no temporary name.
struct TemporaryOwner {
    std::string target; // the TARGET part: the target's file name, or its shortened form
    std::string host;
    long pid = 0;
};
std::optional<TemporaryOwner> OwnerOfTemporary(const std::string& name);

// Removes the stale temporary files of the target `target` (see above) from its folder, as the
// process first listed that folder (once per folder and process). Errors are ignored: a file that
// cannot be judged or removed stays.
void RemoveStaleTemporaries(const std::filesystem::path& target);

} // namespace layerio
