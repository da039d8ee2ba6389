// A matte of every object in one pass (render --each, --pack): each frame's layer is read once,
// then rendered once per object through the same layer session (every control, Invert, coverage
// and feather as for a render of that object alone), and the outputs are written while the next
// object renders.
//
// --each writes a file per object and frame, -o naming it by %n (the object's file-safe name,
// each_objects.h) or %i (its ID: the pass index, or the 8-hex-digit Cryptomatte ID); --pack
// writes one EXR a frame whose channels are the mattes, `<name>.A` by the same names (ZIP, which
// keeps them exact). Before any matte is written, the objects over the whole range are listed in
// a file beside the outputs (OUTPUT.objects), from which `verify` learns what to look for.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zarnith-host/each_objects.h"
#include "zarnith-host/render_options.h"

namespace zarnith_host {

// -o with %n and %i (each only in the file's name, not its folder) and at most one frame field.
class EachOutputPattern {
public:
    // Throws ProgramError naming -o for a '%' that begins no field, or a %n or %i in a folder.
    explicit EachOutputPattern(const std::string& text);
    bool namesObjects() const { return namesObjects_; }
    // The text with the object's %n and %i put in: a frame pattern (frame_pattern.h).
    std::string forObject(const EachObject& object) const;

private:
    std::string text_;
    bool namesObjects_ = false;
};

// The list beside the outputs of -o `output`.
std::string ObjectListPath(const std::string& output);
// Writes it: a line of column names, then a line per object: its ID, its file-safe name and its
// name as listings show it, separated by tabs.
void WriteObjectList(const std::string& path, const EachObjects& objects);
// The objects of such a list (their names as shown); throws ProgramError naming the list when it
// cannot be read.
std::vector<EachObject> ReadObjectList(const std::string& path);

// Throws ProgramError naming the flag for --each and --pack together, an -o that --each cannot
// name a file per object by (no %n or %i) or --pack cannot write (%n, %i, or no .exr), or a frame
// field that does not suit --frames.
void CheckEachArguments(const RenderOptions& o);

// Renders as RunRender does (render_command.h), with o.each or o.pack.
int RunRenderEach(const RenderOptions& o, std::ostream& out, std::ostream& err);

} // namespace zarnith_host
