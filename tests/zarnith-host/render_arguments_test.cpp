// A render's options said as words (RenderArguments) and read back through the render command's
// own flags give the same options, for every flag render has; a farm task's command is the same
// words with its paths made absolute and the words of how it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "zarnith-host/render_arguments.h"
#include "zarnith-host/render_command.h"
#include "zarnith-host/render_farm/task_command.h"

namespace zarnith_host {
namespace {

// An empty optional prints as "(none)", so an option left unset and one set to 0 or false give
// different text, and a round trip that turns one into the other is caught.
template <typename T> std::string Text(const std::optional<T>& value) {
    std::ostringstream s;
    if (value) {
        s << *value;
    } else {
        s << "(none)";
    }
    return s.str();
}

// Works on the text of the path alone, from the current directory, so the files need not exist.
// Normalizing drops "." steps: "./-out.png" and "-out.png" come out as the same string.
std::string Absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

// The pair is printed as it is held, without reducing it, so 2/4 and 1/2 would count as different.
std::string Rational(const HostRational& r) {
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Every option a render's words can carry, one a line, so that a difference names its field.
// Paths absolute, as a task gives them.
std::string Described(const RenderOptions& o) {
    std::ostringstream s;
    // The ID source is cast to int to print as a number, and a frame range prints as its two ends,
    // such as "1001-1100".
    s << "input " << Absolute(o.input) << "\noutput " << Absolute(o.output) << "\nframes "
      << (o.frames ? std::to_string(o.frames->first) + "-" + std::to_string(o.frames->last)
                   : "(none)")
      << "\nchannel " << Text(o.controls.channel) << "\nid " << Text(o.controls.id) << "\nfeather "
      << Text(o.controls.feather) << "\ninvert " << Text(o.controls.invert) << "\ncoverage "
      << Text(o.controls.coverage) << "\ndepth " << o.depth << "\ndownsample "
      << Rational(o.downsample.x) << "," << Rational(o.downsample.y) << "\npng bits "
      << Text(o.pngBits) << "\nexr type " << o.exrType << "\nlayer " << o.layer.colourLayer
      << "\nobject channel " << o.layer.objectChannel << "\nmaterial channel "
      << o.layer.materialChannel << "\ncoverage channel " << o.layer.coverageChannel
      << "\nid source " << int(o.layer.cryptomatte.source) << "\ncrypto layer "
      << o.layer.cryptomatte.layer << "\nmax pixels " << o.layer.maxPixels << "\nmax bytes "
      << o.layer.maxBytes << "\nallow lossy ids " << o.layer.allowLossyIds << "\neach " << o.each
      << "\npack " << o.pack << "\nids";
    // Both ID lists run on after the one "ids" label in the order they are held, so a changed
    // order shows as a difference.
    for (const uint32_t id : o.selection.ids) {
        s << " " << id;
    }
    for (const int64_t id : o.selectionIds) {
        s << " " << id;
    }
    // Brackets show where a name begins and ends, which matters for names with spaces; the labels
    // keep a chosen name apart from an excluded one.
    for (const std::string& name : o.selection.names) {
        s << "\nname [" << name << "]";
    }
    for (const std::string& name : o.selection.excludes) {
        s << "\nexclude [" << name << "]";
    }
    return s.str() + "\n";
}

// "plugin.so" is the plugin path handed to the parser, and the task test expects it back after
// --plugin. A failed parse is reported with the parser's own message and then yields default
// options: ASSERT_TRUE cannot be used in a function that returns a value.
RenderOptions Parsed(const std::vector<std::string>& words) {
    std::ostringstream err;
    const std::optional<RenderOptions> o = ParseRenderWords(words, "plugin.so", err);
    EXPECT_TRUE(o.has_value()) << err.str();
    return o.value_or(RenderOptions{});
}

// Each word gets its own angle brackets, so one word "red box" cannot be mistaken for two in a
// failure message.
std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        line += "<" + w + "> ";
    }
    return line;
}

// Command lines that between them use every flag of render that RenderArguments says; the names
// hold spaces, quotes, dollars, backslashes, leading dashes and pattern characters.
const std::vector<std::vector<std::string>> CommandLines = {
    {"render", "in.exr", "-o", "out.png"},
    {"render", "shot.%04d.exr", "-o", "m.%04d.exr", "--frames", "1001-1100", "--id", "7",
     "--feather", "2.5", "--invert", "--coverage", "--depth", "16", "--exr-type", "half"},
    {"render", "in.exr", "-o", "out.png", "--channel", "material", "--id", "3,255", "--png-bits",
     "8", "--depth", "8", "--downsample", "1/2"},
    {"render",
     "in.exr",
     "-o",
     "out.exr",
     "--downsample",
     "1/3,2/5",
     "--feather",
     "0.1",
     "--layer",
     "beauty",
     "--object-channel",
     "obj.V",
     "--material-channel",
     "mat.V",
     "--coverage-channel",
     "cov.A",
     "--id-source",
     "index",
     "--max-pixels",
     "1000000"},
    {"render", "in.exr", "-o", "out.exr", "--id-source", "cryptomatte", "--crypto-layer",
     "uCryptoAsset", "--id", "2,5,9", "--exclude", "Tree_07", "--coverage", "--allow-lossy-ids"},
    {"render", "in.exr", "-o", "out.exr", "--name", "red box", "--name", "it's \"quoted\"",
     "--name", "Lamp$1", "--name", "a\\b", "--name", "Tree_*", "--name=-dash", "--exclude",
     "Tree_0?", "--exclude", "[!a]x"},
    {"render", "--id", "0", "-o", "./-out.png", "--", "-leading.exr"},
    {"render", "shot.%04d.exr", "-o", "mattes/%n.%04d.exr", "--frames", "1-9", "--each", "--name",
     "Tree_*", "--coverage"},
    {"render", "in.exr", "-o", "pack.exr", "--pack", "--id-source", "cryptomatte"},
};

TEST(RenderArguments, ParsedBackGiveTheSameOptions) {
    for (const std::vector<std::string>& line : CommandLines) {
        // The comparison is between two parsed results, not between words, because a line may
        // spell an option in another way or order than RenderArguments does, as "--name=-dash" may
        // be.
        const RenderOptions first = Parsed(line);
        const std::vector<std::string> words = RenderArguments(first);
        const RenderOptions again = Parsed(words);
        EXPECT_EQ(Described(again), Described(first)) << Joined(line) << "\n -> " << Joined(words);
        // Said twice, the same words.
        EXPECT_EQ(RenderArguments(again), words) << Joined(line);
    }
}

TEST(RenderArguments, SayOnlyWhatDiffersFromRendersDefaults) {
    // Depth 32, source auto and downsample 1/1 are typed out here and still vanish from the words:
    // what counts is whether the value equals the default, not whether the user gave it.
    EXPECT_EQ(RenderArguments(Parsed({"render", "in.exr", "-o", "out.png", "--depth", "32",
                                      "--id-source", "auto", "--downsample", "1/1"})),
              (std::vector<std::string>{"render", "in.exr", "-o", "out.png"}));
}

TEST(TaskRenderArguments, AreTheRenderWordsWithAbsolutePathsAndHowTheTaskRuns) {
    const RenderOptions options =
        Parsed({"render", "shot.%04d.exr", "-o", "m.%04d.exr", "--frames", "1-9", "--name",
                "Lamp$1", "--exclude", "x y", "--invert", "--fail-callback", "fill@2"});
    // The program path becomes the first word and 4 the value after -j.
    const std::vector<std::string> task = farm::TaskRenderArguments(options, "/bin/zh", 4);
    std::vector<std::string> expected = {"/bin/zh", "render", Absolute("shot.%04d.exr"), "-o",
                                         Absolute("m.%04d.exr")};
    const std::vector<std::string> words = RenderArguments(options);
    // The render's own words after INPUT -o OUTPUT, but for --frames (each task has its own).
    for (size_t i = 4; i < words.size(); ++i) {
        if (words[i] == "--frames") {
            // Steps onto the value "1-9", and the loop's own increment then passes it, so the flag
            // and its range both drop out.
            ++i;
        } else {
            expected.push_back(words[i]);
        }
    }
    // --fail-callback is added here by hand because it is expected from the task command and not
    // from RenderArguments; if both said it, the lists would differ. The command ends in a bare
    // --frames, so that the word put after it is the task's frames.
    expected.insert(expected.end(), {"--plugin", Absolute("plugin.so"), "--fail-callback", "fill@2",
                                     "-j", "4", "--keep-going", "--frames"});
    EXPECT_EQ(task, expected) << Joined(task);
}

} // namespace
} // namespace zarnith_host
