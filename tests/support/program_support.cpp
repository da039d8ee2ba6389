/*
 * Runs the host program for tests and reads and writes the EXR files they use. Each run goes
 * through one spawning helper and one waiting helper: output lands in files that are read back
 * once the child has ended, except on a pseudo-terminal, where standard error is read while the
 * child runs. Temporary names combine the process id with a counter, so that tests running side by
 * side do not collide. The EXR reader brings all parts of a file onto the first part's data window
 * as float planes, and the writer lays out test samples in their stored types.
 */
#include "support/program_support.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStringAttribute.h>
#include <ImfTileDescription.h>
#include <ImfTiledOutputPart.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <half.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace program_test {
namespace {

// Atomic, so that directories made on several threads of one process still get different numbers.
std::atomic<int> gSerial{0};

} // namespace

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Starts zarnith-host with `args`, standard output into `outPath` and standard error onto
// `errPath` opened with `errFlags`; `closeInChild` is a descriptor the child must not keep.
// Returns the process id, or -1.
pid_t Start(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath, int errFlags, int closeInChild) {
    std::vector<std::string> all = {ZARNITH_HOST_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in `all`, so the array is filled only after the last
    // insertion; a later one could move them.
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they were added, before the program starts:
    // standard output, standard error, then the close.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), errFlags, 0644);
    if (closeInChild >= 0) {
        posix_spawn_file_actions_addclose(&actions, closeInChild);
    }
    pid_t pid = -1;
    // posix_spawn returns an error number on failure and may leave the pid unspecified, so it is
    // set back to -1, which Wait turns into an exit code of -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // A signal's number is added to 128, so a child ended by SIGINT, 2, gives 130, while one that
    // handles the signal gives its own exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// The child is left running: its id has to go to WaitHost, which also collects its exit status. A
// return of -1 means it did not start, and WaitHost then gives -1 too.
int StartHost(const std::vector<std::string>& args, const std::string& outPath,
              const std::string& errPath) {
    return Start(args, outPath, errPath, O_WRONLY | O_CREAT | O_TRUNC, -1);
}

int WaitHost(int pid) {
    return Wait(pid);
}

RunResult RunHost(const std::vector<std::string>& args) {
    TempDir io;
    RunResult r;
    r.exitCode =
        Wait(Start(args, io.path("stdout"), io.path("stderr"), O_WRONLY | O_CREAT | O_TRUNC, -1));
    r.out = ReadWhole(io.path("stdout"));
    r.err = ReadWhole(io.path("stderr"));
    return r;
}

RunResult RunHostOnTerminal(const std::vector<std::string>& args, bool interruptOnceDrawn) {
    RunResult r;
    // O_NOCTTY, here and in the child's open of the other side, keeps the terminal from becoming a
    // controlling terminal, so the interrupt below is sent with kill and not typed.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return r;
    }
    TempDir io;
    const pid_t pid = Start(args, io.path("stdout"), ptsname(master), O_RDWR | O_NOCTTY, master);
    if (pid >= 0) {
        // What the terminal shows, until the program has closed its side.
        char buffer[4096];
        bool interrupted = false;
        // Reading comes before waiting: a child that fills the terminal's buffer would block in
        // its write and never end. Once the last descriptor of the other side is closed, read on
        // Linux fails with EIO, and the loop stops on that as on an end of file.
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
            r.err.append(buffer, size_t(n));
            // The whole text so far is searched for the first '[', and the flag makes sure that
            // SIGINT goes out once, however many reads follow.
            if (interruptOnceDrawn && !interrupted && r.err.find('[') != std::string::npos) {
                kill(pid, SIGINT);
                interrupted = true;
            }
        }
    }
    r.exitCode = Wait(pid);
    close(master);
    r.out = ReadWhole(io.path("stdout"));
    return r;
}

// The pattern must contain "%04d", since replace throws when find returns npos. Only the first one
// is replaced: "out.%04d.exr" with frame 7 gives "out.0007.exr", and frame 12345 keeps its five
// digits.
std::string FrameName(const std::string& pattern, int frame) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", frame);
    std::string name = pattern;
    name.replace(name.find("%04d"), 4, digits);
    return name;
}

RunningHost::RunningHost(const std::vector<std::string>& args) {
    static std::atomic<int> serial{0};
    const std::string base =
        (std::filesystem::temp_directory_path() /
         ("zarnith-running-host-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
            .string();
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    pid_ = Start(args, outPath_, errPath_, O_WRONLY | O_CREAT | O_TRUNC, -1);
}

// A child not yet waited for is waited for here, so that it leaves no zombie and no output files.
// After an explicit wait the id is -1 and nothing is done twice.
RunningHost::~RunningHost() {
    if (pid_ >= 0) {
        wait();
    }
}

// Gives the result once: the id is cleared and the files are removed, so a second call returns
// exit code -1 with empty output.
RunResult RunningHost::wait() {
    RunResult r;
    r.exitCode = Wait(pid_);
    pid_ = -1;
    r.out = ReadWhole(outPath_);
    r.err = ReadWhole(errPath_);
    std::filesystem::remove(outPath_);
    std::filesystem::remove(errPath_);
    return r;
}

TempDir::TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    root_ = (base /
             ("zarnith-program-test-" + std::to_string(getpid()) + "-" + std::to_string(gSerial++)))
                .string();
    // An earlier process with the same id may have left a directory of this name; its files would
    // show up in files().
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure there instead of throwing, which would end
    // the test program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string TempDir::path(const std::string& name) const {
    return (std::filesystem::path(root_) / name).string();
}

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no set order, so the names are sorted to let tests compare them with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

ExrPlanes ReadExrPlanes(const std::string& path) {
    Imf::MultiPartInputFile file(path.c_str());
    ExrPlanes p;
    p.dataWindow = file.header(0).dataWindow();
    // Data windows include both corners, hence the + 1: columns 2 to 5 are 4 pixels.
    p.width = p.dataWindow.max.x - p.dataWindow.min.x + 1;
    p.height = p.dataWindow.max.y - p.dataWindow.min.y + 1;
    p.compression = file.header(0).compression();
    for (int part = 0; part < file.parts(); ++part) {
        const Imf::Header& h = file.header(part);
        for (auto it = h.begin(); it != h.end(); ++it) {
            if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&it.attribute())) {
                p.attributes.emplace(it.name(), s->value());
            }
        }
        const Imath::Box2i w = h.dataWindow();
        const int pw = w.max.x - w.min.x + 1;
        const int ph = w.max.y - w.min.y + 1;
        std::map<std::string, std::vector<float>> own;
        Imf::FrameBuffer fb;
        for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
            // The frame buffer keeps raw pointers into these vectors. A map's elements stay where
            // they are as others are added, and each vector gets its full size before its pointer
            // is taken.
            std::vector<float>& v = own[it.name()];
            v.assign(size_t(pw) * size_t(ph), 0.0f);
            p.types[it.name()] = it.channel().type;
            // All types are converted to float on reading: half values exactly, UINT values
            // exactly up to 2^24. Make takes the window `w` so that its first pixel, whatever its
            // coordinates, lands at the start of the vector.
            fb.insert(it.name(), Imf::Slice::Make(Imf::FLOAT, v.data(), w, sizeof(float),
                                                  sizeof(float) * size_t(pw)));
        }
        Imf::InputPart in(file, part);
        in.setFrameBuffer(fb);
        in.readPixels(w.min.y, w.max.y);
        for (auto& [name, values] : own) {
            std::vector<float>& out = p.planes[name];
            // The plane has the size of the first part's window and stays 0 where this part has no
            // pixels. A channel name met again in a later part replaces the earlier plane.
            out.assign(size_t(p.width) * size_t(p.height), 0.0f);
            for (int y = 0; y < p.height; ++y) {
                for (int x = 0; x < p.width; ++x) {
                    // Goes through absolute coordinates: with the first window starting at (0, 0)
                    // and this part's at (2, 1), 3 wide, output pixel (3, 1) takes value 0 * 3 + 1
                    // = 1 of the part.
                    const int ax = x + p.dataWindow.min.x, ay = y + p.dataWindow.min.y;
                    if (ax >= w.min.x && ax <= w.max.x && ay >= w.min.y && ay <= w.max.y) {
                        out[size_t(y) * size_t(p.width) + size_t(x)] =
                            values[size_t(ay - w.min.y) * size_t(pw) + size_t(ax - w.min.x)];
                    }
                }
            }
        }
    }
    return p;
}

void WriteTestExr(const std::string& path, const TestExr& exr) {
    // The highest part number decides the count, so a number skipped by the channels still gets a
    // header. Parts after the first need an entry in partWindows; at() throws without one.
    int parts = 1;
    for (const TestChannel& c : exr.channels) {
        parts = std::max(parts, c.part + 1);
    }
    std::vector<Imf::Header> headers;
    std::vector<Imath::Box2i> windows;
    for (int part = 0; part < parts; ++part) {
        const Imath::Box2i w =
            part == 0
                ? Imath::Box2i(exr.origin, exr.origin + Imath::V2i(exr.width - 1, exr.height - 1))
                : exr.partWindows.at(part);
        // Every part of a file shows the same frame: the first part's window.
        const Imath::Box2i display(exr.origin,
                                   exr.origin + Imath::V2i(exr.width - 1, exr.height - 1));
        Imf::Header h(display, w);
        // OpenEXR requires the parts of a multi-part file to have different names.
        h.setName("part" + std::to_string(part));
        h.setType(exr.tiled ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
        h.compression() = exr.compression;
        for (const auto& [name, value] : exr.attributes) {
            if (part == 0) {
                h.insert(name, Imf::StringAttribute(value));
            }
        }
        if (exr.tiled) {
            // One level only, so writing level 0 below completes the part.
            h.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
        }
        for (const TestChannel& c : exr.channels) {
            if (c.part == part) {
                h.channels().insert(c.name, Imf::Channel(c.type));
            }
        }
        headers.push_back(h);
        windows.push_back(w);
    }
    // The samples in their stored types.
    std::vector<std::vector<char>> storage(exr.channels.size());
    // The slices point into `storage`, which is sized in full beforehand and has to outlive the
    // writing at the end.
    std::vector<Imf::FrameBuffer> buffers(static_cast<size_t>(parts));
    for (size_t i = 0; i < exr.channels.size(); ++i) {
        const TestChannel& c = exr.channels[i];
        const Imath::Box2i& w = windows[size_t(c.part)];
        const size_t pw = size_t(w.max.x - w.min.x + 1);
        const size_t bytes = c.type == Imf::HALF ? 2 : 4;
        // `values` must hold one value per pixel of the part's window, row by row, because the
        // slice below steps through it by the window's width: a HALF channel 5 pixels wide has
        // rows of 10 bytes.
        storage[i].resize(c.values.size() * bytes);
        for (size_t k = 0; k < c.values.size(); ++k) {
            char* at = storage[i].data() + k * bytes;
            if (c.type == Imf::HALF) {
                const half h(c.values[k]);
                std::memcpy(at, &h, 2);
            } else if (c.type == Imf::UINT) {
                // UINT samples are given as floats, so they must not be negative, and whole
                // numbers are exact only up to 2^24.
                const uint32_t u = uint32_t(c.values[k]);
                std::memcpy(at, &u, 4);
            } else {
                std::memcpy(at, &c.values[k], 4);
            }
        }
        buffers[size_t(c.part)].insert(
            c.name, Imf::Slice::Make(c.type, storage[i].data(), w, bytes, bytes * pw));
    }
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), parts);
    for (int part = 0; part < parts; ++part) {
        const Imath::Box2i& w = windows[size_t(part)];
        if (exr.tiled) {
            Imf::TiledOutputPart out(file, part);
            out.setFrameBuffer(buffers[size_t(part)]);
            // Tile ranges include their last index: a window 40 pixels wide has 3 tiles across, 0
            // to 2, the last one partly filled.
            out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
        } else {
            Imf::OutputPart out(file, part);
            out.setFrameBuffer(buffers[size_t(part)]);
            out.writePixels(w.max.y - w.min.y + 1);
        }
    }
}

void WriteSample(const std::string& path, const std::string& size) {
    const RunResult r = RunHost({"sample", "-o", path, "--size", size});
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

} // namespace program_test
