// Support for the tests of the zarnith-host program: running it, temporary folders, and OpenEXR
// files written and read with the OpenEXR library directly (independently of the program's own
// reading and writing).
#pragma once

#include <ImathBox.h>
#include <ImfCompression.h>
#include <ImfPixelType.h>
#include <map>
#include <string>
#include <vector>

namespace program_test {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built zarnith-host with `args`; the plug-in is the one built beside it.
RunResult RunHost(const std::vector<std::string>& args);
// Starts it with `args`, standard output into `outPath` and standard error into `errPath`, and
// returns at once: the process id (-1 when it could not start), for WaitHost.
int StartHost(const std::vector<std::string>& args, const std::string& outPath,
              const std::string& errPath);
// Waits for a started zarnith-host: its exit code (128 + the signal when one ended it).
int WaitHost(int pid);
// A file's bytes; empty when it cannot be read.
std::string ReadWhole(const std::string& path);
// The same with standard error on a terminal (a pseudo-terminal): `err` is what it showed. With
// `interruptOnceDrawn`, the program gets SIGINT (as from Ctrl-C) as soon as the terminal shows
// its progress bar.
RunResult RunHostOnTerminal(const std::vector<std::string>& args, bool interruptOnceDrawn = false);

// zarnith-host running in the background, for a test that signals it while it works.
class RunningHost {
public:
    explicit RunningHost(const std::vector<std::string>& args);
    ~RunningHost(); // waits for the program when the test has not
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;
    int pid() const { return pid_; }
    // Waits for the program to end.
    RunResult wait();

private:
    std::string outPath_;
    std::string errPath_;
    int pid_ = -1;
};

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const;
    const std::string& root() const { return root_; }
    // The names in the folder, sorted (hidden temporary files included).
    std::vector<std::string> files() const;

private:
    std::string root_;
};

// Every channel of every part of a file as floats over the first part's data window (samples
// outside a part's own window are 0).
struct ExrPlanes {
    int width = 0;
    int height = 0;
    Imath::Box2i dataWindow;
    std::map<std::string, std::vector<float>> planes;
    std::map<std::string, Imf::PixelType> types;
    std::map<std::string, std::string> attributes; // the string attributes of every part's header
    Imf::Compression compression = Imf::NO_COMPRESSION; // the first part's
    bool has(const std::string& name) const { return planes.count(name) > 0; }
    float at(const std::string& name, int x, int y) const {
        return planes.at(name)[size_t(y) * size_t(width) + size_t(x)];
    }
};
ExrPlanes ReadExrPlanes(const std::string& path);

// A file to write: channels with values over `width` x `height`, stored as their type, in their
// part (parts with another data window are given by `partWindows`).
struct TestChannel {
    std::string name;
    Imf::PixelType type = Imf::FLOAT;
    std::vector<float> values; // row by row over the channel's part window
    int part = 0;
};
struct TestExr {
    int width = 0;
    int height = 0;
    Imath::V2i origin{0, 0};                 // the first part's data window origin
    std::map<int, Imath::Box2i> partWindows; // parts other than 0: their data window
    bool tiled = false;
    std::vector<TestChannel> channels;
    std::map<std::string, std::string> attributes; // string attributes of the first part's header
    Imf::Compression compression = Imf::ZIP_COMPRESSION; // every part's
};
void WriteTestExr(const std::string& path, const TestExr& exr);

// A sequence's frame name: `pattern` with its "%04d" replaced by the frame's four digits.
std::string FrameName(const std::string& pattern, int frame);

// The built-in scene written by `zarnith-host sample` into `path` at a size ("160x90").
void WriteSample(const std::string& path, const std::string& size);

} // namespace program_test
