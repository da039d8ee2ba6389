// Every bad input to zarnith-host: one line on standard error that names the file or flag, a
// non-zero exit, and no output file (nor a temporary one) left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sys/stat.h>

#include "support/program_support.h"

namespace program_test {
namespace {

// Runs the program on bad input described as rows of data, and checks the exit code, standard
// error and the files in the folder. Each row is an ErrorCase: the ProgramErrors fixture lays out
// a folder of inputs for it, Expand turns its placeholders into paths there, and one parameterised
// body runs it. The fixture lists the folder before the run, and that list has to be taken after
// the last input is written. Four tables feed the same body. Two plain tests at the end cover what
// a row cannot express: inputs that are not regular files, and an output that exists before the
// run.
struct ErrorCase {
    // Becomes the last part of the GoogleTest name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<std::string> args; // "{in}", "{out}", "{dir}" are replaced
    // Compared exactly. The tables expect 2 for an unknown flag or command, a required flag left
    // out, and values such as --depth 12 or --jobs 0; they expect 1 for unusable files, failures
    // of the plug-in and values outside a range it declares.
    int exitCode;
    // Found anywhere in the text, so a row may give only the part that matters: "{cut}: " pins the
    // file and leaves the reason open.
    std::string needle; // must appear in the one line ("{in}" etc. replaced)
    // For "{ids}": a 4 x 2 layer whose ID channel of this name holds these values.
    std::string idChannel = "";
    // Row by row from the top, so index i is pixel (i % 4, i / 4): 70000 at index 2 is reported at
    // (2, 0), and 65535.5 at index 7 at (3, 1). Eight values are needed whenever idChannel is set;
    // rows without an ID layer leave both out.
    std::vector<float> ids = {};
};

// Test logs name the case rather than dump its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Used for the arguments and for the expected text alike, so a path in a message is compared with
// the very path that was passed. It works on its own copy of the text, and a placeholder that is
// not in the table stays as it is.
std::string Expand(std::string s, const TempDir& dir) {
    // Having a placeholder does not mean that the file exists. The fixture writes in, bad, cut and
    // nocolour; ids.exr is there only for rows with an idChannel, and out.png and the seq frames
    // are not written at all. The %04d in {seq} is left for the program to fill in.
    const std::pair<const char*, std::string> names[] = {
        {"{in}", dir.path("in.exr")},
        {"{out}", dir.path("out.png")},
        {"{dir}", dir.root()},
        {"{seq}", dir.path("seq.%04d.exr")},
        {"{bad}", dir.path("bad.exr")},
        {"{cut}", dir.path("cut.exr")},
        {"{nocolour}", dir.path("nocolour.exr")},
        {"{ids}", dir.path("ids.exr")},
    };
    for (const auto& [key, value] : names) {
        // Searches from the start again after each replacement, so repeated placeholders are all
        // filled, as in "{dir}/no/such/out.png: cannot write in {dir}/no/such". The loop ends only
        // because the inserted path does not itself contain the key.
        for (size_t at = s.find(key); at != std::string::npos; at = s.find(key)) {
            s.replace(at, std::strlen(key), value);
        }
    }
    return s;
}

// A 4 x 2 layer whose object IDs are `ids` (4 x 2 values), as floats or unsigned integers.
void WriteIds(const std::string& path, const std::string& channel, std::vector<float> ids,
              Imf::PixelType type = Imf::FLOAT) {
    TestExr e;
    e.width = 4;
    e.height = 2;
    // One value for each of the 4 x 2 pixels. The colour channels are there so that the IDs are
    // the only thing wrong with the layer; without them it would resemble nocolour.exr, which is
    // refused for another reason.
    const std::vector<float> grey(8, 0.5f);
    // The ID channel defaults to FLOAT because the rows need values that an unsigned channel
    // cannot store: -1, 65535.5, nan and inf.
    e.channels = {{"R", Imf::FLOAT, grey, 0},
                  {"G", Imf::FLOAT, grey, 0},
                  {"B", Imf::FLOAT, grey, 0},
                  {channel, type, std::move(ids), 0}};
    WriteTestExr(path, e);
}

// GoogleTest builds a new fixture object for each row, so every row gets its own folder and
// inputs, and nothing one row leaves behind can affect the next. A file added to SetUp is
// therefore written once per row.
class ProgramErrors : public ::testing::TestWithParam<ErrorCase> {
protected:
    // The order matters: in.exr comes first because cut.exr is made from it, and the listing comes
    // last so that it includes every input.
    void SetUp() override {
        // 32 x 18 is 576 pixels, which is why the --max-pixels rows use 575, one pixel too few.
        // Changing this size means changing those rows and the size quoted in their message.
        WriteSample(dir_.path("in.exr"), "32x18");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the program is started.
        std::ofstream(dir_.path("bad.exr")) << "this is not an image\n";
        // The sample cut short inside its pixel data.
        const auto size = std::filesystem::file_size(dir_.path("in.exr"));
        // Works on a copy because in.exr has to stay whole for the rows that use {in}.
        std::filesystem::copy_file(dir_.path("in.exr"), dir_.path("cut.exr"));
        // Multiplies before dividing, since this is integer arithmetic: 3001 bytes become 6002 / 3
        // = 2000, whereas 2 / 3 worked out first would be 0 and leave an empty file.
        std::filesystem::resize_file(dir_.path("cut.exr"), size * 2 / 3);
        TestExr noColour;
        noColour.width = 2;
        noColour.height = 2;
        // Whole, small IDs, so that the lack of R, G and B is the only reason to refuse this file.
        noColour.channels = {{"ObjectID", Imf::FLOAT, {1, 2, 3, 4}, 0}};
        WriteTestExr(dir_.path("nocolour.exr"), noColour);
        before_ = dir_.files();
    }
    TempDir dir_;
    // The names in the folder just before the program runs; the test body compares them with the
    // names found afterwards.
    std::vector<std::string> before_;
};

// The body shared by all four tables. Its checks are EXPECT rather than ASSERT, so a failing row
// reports the exit code, the message and the leftover files together.
TEST_P(ProgramErrors, OneLineNamingTheCulpritAndNoOutput) {
    const ErrorCase& c = GetParam();
    // An ID layer differs from row to row, so it is written here and not in SetUp. The listing has
    // to be taken again afterwards, or ids.exr itself would count as a file left behind.
    if (!c.idChannel.empty()) {
        WriteIds(dir_.path("ids.exr"), c.idChannel, c.ids);
        before_ = dir_.files();
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        args.push_back(Expand(a, dir_));
    }
    const RunResult r = RunHost(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Counts line ends, so an empty message, a message without its final newline and a second line
    // of output all fail.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // With a start position of 0, rfind can only match at the beginning: it gives 0 when the text
    // starts with the prefix and npos otherwise.
    EXPECT_EQ(r.err.rfind("zarnith-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(Expand(c.needle, dir_)), std::string::npos) << r.err;
    // Equality works both ways: an extra file fails, and so does an input that was removed or
    // renamed. Only names are compared here, not contents.
    EXPECT_EQ(dir_.files(), before_) << "an output or temporary file was left";
}

const std::string Render = "render";
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Rows whose fault lies mostly in a file, a channel, the plug-in or a limit. The ID rows sit near
// the edges: 65535.5 rounds to 65536, one past the largest 16-bit value, and 300 fits an object ID
// but not a material ID, which ends at 255. The final lambda names each test after its row, as in
// Inputs/ProgramErrors.OneLineNamingTheCulpritAndNoOutput/MissingInput.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ProgramErrors,
    ::testing::Values(
        ErrorCase{"MissingInput",
                  {Render, "{dir}/none.exr", "-o", "{out}"},
                  1,
                  "{dir}/none.exr: cannot open"},
        ErrorCase{"NotAnExrFile", {Render, "{bad}", "-o", "{out}"}, 1, "{bad}: not an OpenEXR"},
        ErrorCase{"TruncatedFile", {Render, "{cut}", "-o", "{out}"}, 1, "{cut}: "},
        ErrorCase{"NoColourChannels",
                  {Render, "{nocolour}", "-o", "{out}"},
                  1,
                  "{nocolour}: no colour channels"},
        ErrorCase{"IdValueAbove16Bits",
                  {Render, "{ids}", "-o", "{out}"},
                  1,
                  "{ids}: channel objectid holds 70000 at pixel (2, 0)",
                  "objectid",
                  {1, 2, 70000, 3, 1, 1, 1, 1}},
        ErrorCase{"IdValueRoundsTo65536",
                  {Render, "{ids}", "-o", "{out}"},
                  1,
                  "holds 65535.5 at pixel (3, 1)",
                  "objectid",
                  {1, 2, 3, 4, 5, 6, 7, 65535.5f}},
        ErrorCase{"IdValueNegative",
                  {Render, "{ids}", "-o", "{out}"},
                  1,
                  "IndexOB holds -1",
                  "IndexOB",
                  {1, -1, 1, 1, 1, 1, 1, 1}},
        ErrorCase{"IdValueNotANumber",
                  {Render, "{ids}", "-o", "{out}"},
                  1,
                  "holds nan at pixel (1, 1)",
                  "objectid",
                  {1, 1, 1, 1, 1, NaN, 1, 1}},
        ErrorCase{"IdValueInfinite",
                  {Render, "{ids}", "-o", "{out}"},
                  1,
                  "holds inf at pixel (2, 1)",
                  "objectid",
                  {1, 1, 1, 1, 1, 1, Inf, 1}},
        ErrorCase{"IdValueMaterialAbove8Bits",
                  {Render, "{ids}", "-o", "{out}", "--channel", "material"},
                  1,
                  "materialid holds 300 at pixel (1, 0), which is no material-ID (the host's "
                  "channel holds whole numbers 0 to 255)",
                  "materialid",
                  {1, 300, 1, 1, 1, 1, 1, 1}},
        ErrorCase{"ChannelNamedByFlagMissing",
                  {Render, "{in}", "-o", "{out}", "--object-channel", "nope"},
                  1,
                  "--object-channel nope: {in} has no channel of that name"},
        ErrorCase{"ColourLayerMissing",
                  {Render, "{in}", "-o", "{out}", "--layer", "Beauty"},
                  1,
                  "--layer Beauty: {in} has no channels Beauty.R"},
        ErrorCase{"PluginMissing",
                  {Render, "{in}", "-o", "{out}", "--plugin", "{dir}/nothing.so"},
                  1,
                  "{dir}/nothing.so"},
        ErrorCase{
            "InfoPluginMissing", {"info", "--plugin", "{dir}/nothing.so"}, 1, "{dir}/nothing.so"},
        ErrorCase{"PluginReportsThroughReturnMsg",
                  {Render, "{in}", "-o", "{out}", "--fail-callback", "AcquireSuite"},
                  1,
                  "{in}: the plug-in failed to render: Not able to acquire QZFX Suite. (code "
                  "516)"},
        ErrorCase{"PluginFailsWithoutMessage",
                  {Render, "{in}", "-o", "{out}", "--fail-callback", "CheckoutChannel"},
                  1,
                  "{in}: the plug-in failed to render: code 512"},
        ErrorCase{"BadFaultFlag",
                  {Render, "{in}", "-o", "{out}", "--fail-callback", "progress@0"},
                  1,
                  "--fail-callback progress@0"},
        // A pipeline's budget below the program's own limit, and never above it.
        ErrorCase{"MaxPixelsBelowTheLayer",
                  {Render, "{in}", "-o", "{out}", "--max-pixels", "575"},
                  1,
                  "{in}: an image of 32 x 18 pixels is more than zarnith-host reads (--max-pixels "
                  "575)"},
        ErrorCase{
            "MaxPixelsForNames", {"names", "{in}", "--max-pixels", "575"}, 1, "(--max-pixels 575)"},
        ErrorCase{"MaxPixelsAboveTheLimit",
                  {"pick", "{in}", "--at", "1,1", "--max-pixels", "268435457"},
                  2,
                  "--max-pixels"},
        // A misspelt name would inject nothing: it is refused, with the names there are.
        ErrorCase{"FailCallbackUnknown",
                  {Render, "{in}", "-o", "{out}", "--fail-callback", "CheckoutChanel@2"},
                  1,
                  "--fail-callback CheckoutChanel@2: the host has no callback CheckoutChanel "
                  "(callbacks: AcquireSuite, CheckinChannel, CheckoutChannel, "}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

// Rows about flags and their values. "{dir}/./in.exr" spells the input's path differently, so
// comparing the two strings would not reveal the overwrite. The pick rows follow the click's
// arithmetic: 65539 is 65536 + 3 and would wrap to 3 in 16 bits; 20000,1 at zoom 0.5 is divided by
// the zoom to give (40000, 2); and a layer placed at -40000,0 turns 1,1 into (40001, 1).
INSTANTIATE_TEST_SUITE_P(
    Flags, ProgramErrors,
    ::testing::Values(
        ErrorCase{"IdAboveDeclaredRange",
                  {Render, "{in}", "-o", "{out}", "--id", "40000"},
                  1,
                  "--id 40000: outside the valid range 0 to 32000 that the plug-in declares for "
                  "ID Selection"},
        ErrorCase{"IdBelowDeclaredRange",
                  {Render, "{in}", "-o", "{out}", "--id", "-1"},
                  1,
                  "--id -1: outside the valid range 0 to 32000"},
        ErrorCase{"FeatherBelowDeclaredRange",
                  {Render, "{in}", "-o", "{out}", "--feather", "-0.5"},
                  1,
                  "--feather -0.5: outside the valid range 0 to 32000 that the plug-in declares "
                  "for Feather"},
        ErrorCase{"FeatherNotANumber",
                  {Render, "{in}", "-o", "{out}", "--feather", "nan"},
                  1,
                  "--feather nan"},
        ErrorCase{"FeatherAboveDeclaredRange",
                  {Render, "{in}", "-o", "{out}", "--feather", "32000.5"},
                  1,
                  "--feather 32000.5: outside"},
        ErrorCase{"ChannelNotOffered",
                  {Render, "{in}", "-o", "{out}", "--channel", "depth"},
                  1,
                  "--channel depth: the plug-in's Aux. Channel offers material or object"},
        ErrorCase{"UnknownFlag", {Render, "{in}", "-o", "{out}", "--bogus"}, 2, "--bogus"},
        ErrorCase{
            "DepthNotOffered", {Render, "{in}", "-o", "{out}", "--depth", "12"}, 2, "--depth"},
        ErrorCase{"NoOutputFlag", {Render, "{in}"}, 2, "--output"},
        ErrorCase{"OutputExtension",
                  {Render, "{in}", "-o", "{dir}/out.jpg"},
                  1,
                  "-o {dir}/out.jpg: the file name must end in .exr or .png"},
        ErrorCase{"OutputFolderMissing",
                  {Render, "{in}", "-o", "{dir}/no/such/out.png"},
                  1,
                  "{dir}/no/such/out.png: cannot write in {dir}/no/such"},
        ErrorCase{"OutputIsTheInput",
                  {Render, "{in}", "-o", "{dir}/./in.exr"},
                  1,
                  "the output would overwrite the input"},
        ErrorCase{"FramesWithoutField",
                  {Render, "{in}", "-o", "{out}", "--frames", "1-3"},
                  1,
                  "--frames 1-3: INPUT {in} has no frame field"},
        ErrorCase{"OutputWithoutField",
                  {Render, "{seq}", "-o", "{out}", "--frames", "1-3"},
                  1,
                  "-o {out} has no frame field"},
        ErrorCase{"FieldWithoutFrames",
                  {Render, "{seq}", "-o", "{dir}/m.%04d.png"},
                  1,
                  "has a frame field: give the frames with --frames"},
        ErrorCase{"FramesBackwards",
                  {Render, "{seq}", "-o", "{dir}/m.%04d.png", "--frames", "5-2"},
                  1,
                  "--frames '5-2'"},
        ErrorCase{"TwoFrameFields",
                  {Render, "{dir}/a.%02d.%04d.exr", "-o", "{dir}/m.%04d.png", "--frames", "1"},
                  1,
                  "more than one frame field"},
        ErrorCase{"MissingFrameOfSequence",
                  {Render, "{seq}", "-o", "{dir}/m.%04d.png", "--frames", "1-2"},
                  1,
                  "{dir}/seq.0001.exr: cannot open"},
        ErrorCase{"DownsampleZero",
                  {Render, "{in}", "-o", "{out}", "--downsample", "0/1"},
                  1,
                  "--downsample 0/1"},
        ErrorCase{"DownsampleAboveOne",
                  {Render, "{in}", "-o", "{out}", "--downsample", "1/2,3/2"},
                  1,
                  "--downsample 1/2,3/2"},
        ErrorCase{"JobsZero", {Render, "{in}", "-o", "{out}", "-j", "0"}, 2, "--jobs"},
        ErrorCase{"PickWithoutPoint", {"pick", "{in}"}, 2, "--at"},
        ErrorCase{"PickPointMalformed", {"pick", "{in}", "--at", "3"}, 1, "--at 3: expected X,Y"},
        ErrorCase{"PickZoomZero", {"pick", "{in}", "--at", "1,1", "--zoom", "0"}, 1, "--zoom"},
        ErrorCase{"PickOnDamagedFile", {"pick", "{cut}", "--at", "1,1"}, 1, "{cut}: "},
        // A click whose window, image or layer point the plug-in's 16.16 coordinates cannot hold
        // is refused before it is sent (it would reach the plug-in wrapped onto another pixel).
        ErrorCase{"PickBeyond16BitCoordinates",
                  {"pick", "{in}", "--at", "65539,1"},
                  1,
                  "{in}: the click at 65539,1 lies beyond the -32767 to 32767 pixels"},
        ErrorCase{"PickZoomedOutBeyond16BitCoordinates",
                  {"pick", "{in}", "--at", "20000,1", "--zoom", "0.5"},
                  1,
                  "its image point (40000, 2) lies beyond"},
        ErrorCase{"PickLayerPlacedBeyond16BitCoordinates",
                  {"pick", "{in}", "--at", "1,1", "--layer-position", "-40000,0"},
                  1,
                  "its layer point (40001, 1) lies beyond"},
        ErrorCase{"PickPluginFails",
                  {"pick", "{in}", "--at", "1,1", "--fail-callback", "AcquireSuite"},
                  1,
                  "the click failed: "},
        // The viewer refuses before it serves anything.
        ErrorCase{"ViewFieldWithoutFrames", {"view", "{seq}"}, 1, "has a frame field"},
        ErrorCase{"ViewFramesWithoutField",
                  {"view", "{in}", "--frames", "1-3"},
                  1,
                  "--frames 1-3: INPUT {in} has no frame field"},
        ErrorCase{"ViewDamagedFile", {"view", "{cut}"}, 1, "{cut}: "},
        ErrorCase{"ViewPortOutOfRange", {"view", "{in}", "--port", "70000"}, 2, "--port"},
        ErrorCase{"ViewLayerPositionMalformed",
                  {"view", "{in}", "--layer-position", "3"},
                  1,
                  "--layer-position 3: expected X,Y"},
        ErrorCase{"ViewIdOutsideDeclaredRange",
                  {"view", "{in}", "--id", "40000"},
                  1,
                  "--id 40000: outside the valid range 0 to 32000"},
        ErrorCase{"SampleSize", {"sample", "-o", "{dir}/s.exr", "--size", "0x5"}, 1, "--size 0x5"},
        ErrorCase{"SampleNotExr",
                  {"sample", "-o", "{dir}/s.png"},
                  1,
                  "-o {dir}/s.png: the built-in scene is written as OpenEXR"},
        ErrorCase{"UnknownCommand", {"paint", "{in}"}, 2, "unknown command paint"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

// Frames run from 0 to 999999999 (nine digits): a frame beyond, in the one-frame form as in a
// range, is refused by every command that takes --frames before anything is read or written (a
// loop up to the largest int would never end).
const std::string FramesMessage = "--frames '";
// Each refused row expects its whole value in quotes after the flag. 4294967297 is 2^32 + 1, so
// cut to 32 bits the range 1-4294967297 would pass for 1-1. A range ending at 2147483646 shows
// that testing for the largest int alone is not enough. The highest-frame row also expects an
// error, but a later one: failing to open seq.999999999.exr proves that the frame number was
// accepted.
INSTANTIATE_TEST_SUITE_P(
    FrameLimits, ProgramErrors,
    ::testing::Values(
        ErrorCase{"RenderOneFrameAtIntMax",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "2147483647"},
                  1,
                  FramesMessage + "2147483647': expected FIRST-LAST or FRAME, frames 0 to "
                                  "999999999, FIRST <= LAST"},
        ErrorCase{"RenderRangeEndingAtIntMax",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "2147483640-2147483647"},
                  1,
                  FramesMessage + "2147483640-2147483647'"},
        ErrorCase{"RenderRangeEndingBelowIntMax",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "2147483600-2147483646"},
                  1,
                  FramesMessage + "2147483600-2147483646'"},
        ErrorCase{"RenderOneFrameAboveNineDigits",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "1000000000"},
                  1,
                  FramesMessage + "1000000000'"},
        ErrorCase{"RenderFrameBeyondInt",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "1-4294967297"},
                  1,
                  FramesMessage + "1-4294967297'"},
        ErrorCase{"RenderFrameAtIntMin",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "-2147483648"},
                  1,
                  FramesMessage + "-2147483648'"},
        // The last frame there is: taken, and the render goes on to open its input.
        ErrorCase{"RenderHighestFrameIsTaken",
                  {Render, "{seq}", "-o", "{dir}/m.%d.exr", "--frames", "999999999"},
                  1,
                  "{dir}/seq.999999999.exr: cannot open"},
        ErrorCase{"VerifyOneFrameAtIntMax",
                  {"verify", "{dir}/m.%04d.exr", "--frames", "2147483647"},
                  1,
                  FramesMessage + "2147483647'"},
        ErrorCase{"VerifyRangeEndingAtIntMax",
                  {"verify", "{dir}/m.%04d.exr", "--frames", "2147483646-2147483647"},
                  1,
                  FramesMessage + "2147483646-2147483647'"},
        ErrorCase{"FarmDryRunOneFrameAtIntMax",
                  {Render, "{seq}", "-o", "{dir}/m.%04d.exr", "--frames", "2147483647", "--farm",
                   "slurm", "--dry-run"},
                  1,
                  FramesMessage + "2147483647'"},
        ErrorCase{"FarmDryRunRangeEndingAtIntMax",
                  {Render, "{seq}", "-o", "{dir}/m.%04d.exr", "--frames", "1-2147483647", "--farm",
                   "slurm", "--dry-run"},
                  1,
                  FramesMessage + "1-2147483647'"},
        ErrorCase{"SampleOneFrameAtIntMax",
                  {"sample", "-o", "{dir}/s.%d.exr", "--frames", "2147483647"},
                  1,
                  FramesMessage + "2147483647'"},
        ErrorCase{"SampleRangeEndingAtIntMax",
                  {"sample", "-o", "{dir}/s.%d.exr", "--frames", "2147483645-2147483647"},
                  1,
                  FramesMessage + "2147483645-2147483647'"},
        ErrorCase{"ViewOneFrameAtIntMax",
                  {"view", "{seq}", "--frames", "2147483647"},
                  1,
                  FramesMessage + "2147483647'"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

// Every entry of an --id list is checked as given against ID Selection's declared range, by every
// command that takes one: none wraps onto another ID on its way.
INSTANTIATE_TEST_SUITE_P(
    IdEntries, ProgramErrors,
    ::testing::Values(ErrorCase{"RenderEntryBeyond32Bits",
                                {Render, "{in}", "-o", "{out}", "--id", "1,4294967299"},
                                1,
                                "--id 4294967299: outside the valid range 0 to 32000 that the "
                                "plug-in declares for ID Selection"},
                      ErrorCase{"RenderEntryAboveRange",
                                {Render, "{in}", "-o", "{out}", "--id", "2,32001"},
                                1,
                                "--id 32001: outside the valid range 0 to 32000"},
                      ErrorCase{"NamesEntryNegative",
                                {"names", "{in}", "--id", "3,-5"},
                                1,
                                "--id -5: outside the valid range 0 to 32000"},
                      ErrorCase{"NamesOneIdNegative",
                                {"names", "{in}", "--id", "-1"},
                                1,
                                "--id -1: outside the valid range 0 to 32000"},
                      ErrorCase{"PickEntryWrappingOntoZero",
                                {"pick", "{in}", "--at", "1,1", "--id", "2,4294967296"},
                                1,
                                "--id 4294967296: outside the valid range 0 to 32000"},
                      ErrorCase{"ViewEntryBeyond32Bits",
                                {"view", "{in}", "--id", "4294967298,2"},
                                1,
                                "--id 4294967298: outside the valid range 0 to 32000"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

// An INPUT that is not a regular file is refused before it is opened: a FIFO with no writer
// would block the program for ever, a folder or a device holds no layer.
TEST(ProgramErrorsInput, AnInputThatIsNoRegularFileIsRefusedBeforeItIsOpened) {
    TempDir dir;
    // ASSERT, because without the FIFO the rest would test a missing file instead. Mode 0600 lets
    // the owner read and write it, so permissions are not what stops the program.
    ASSERT_EQ(::mkfifo(dir.path("fifo.exr").c_str(), 0600), 0);
    // Named like a layer, so that the extension cannot be the reason for refusing it.
    std::filesystem::create_directory(dir.path("folder.exr"));
    // The device path is wrapped in std::string because all entries of a braced list in a
    // range-for must have the same type.
    for (const std::string& input :
         {dir.path("fifo.exr"), dir.path("folder.exr"), std::string("/dev/null")}) {
        SCOPED_TRACE(input);
        for (const char* command : {"render", "names"}) {
            std::vector<std::string> args = {command, input};
            // Made a std::string so that the text is compared; == on two char pointers would
            // compare addresses. Only render is given an output.
            if (std::string(command) == "render") {
                args.insert(args.end(), {"-o", dir.path("out.png")});
            }
            const RunResult r = RunHost(args);
            EXPECT_EQ(r.exitCode, 1) << command;
            // Compares the whole of standard error, not a part as the tables do. If the program
            // did open the FIFO, the run would block and this line would not be reached, so a hang
            // here points to the check having moved after the open.
            EXPECT_EQ(r.err, "zarnith-host: " + input + ": not a regular file\n") << command;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.png")));
}

// Covers what the tables cannot, since their {out} does not exist beforehand: the program must not
// truncate or replace the output before it knows that the render succeeds.
TEST(ProgramErrorsKeep, AFailedRenderLeavesAnExistingOutputAsItWas) {
    TempDir dir;
    std::ofstream(dir.path("bad.exr")) << "not an image";
    std::ofstream(dir.path("out.png")) << "the earlier result";
    const RunResult r = RunHost({"render", dir.path("bad.exr"), "-o", dir.path("out.png")});
    EXPECT_EQ(r.exitCode, 1);
    std::ifstream in(dir.path("out.png"));
    std::string text;
    // The earlier text has no newline, so one getline reads all of it. Had the file been emptied,
    // text would stay empty and the comparison below would fail.
    std::getline(in, text);
    EXPECT_EQ(text, "the earlier result");
    // The exact list also catches a temporary file left beside the untouched output.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"bad.exr", "out.png"}));
}

} // namespace
} // namespace program_test
