// The effect's controls as the program sets them from its flags. The host finds each control
// among the plug-in's declarations by its visible name ("Aux. Channel", "ID Selection",
// "Feather", and the checkboxes' labels "Invert", "Use Coverage"), and checks every value against
// the range the plug-in declared for it, so that no range is written down twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "layerio/channel_mapping.h"
#include "refhost/param_store.h"

namespace zarnith_host {

// Values from the command line; what is not given keeps the control's default.
struct ControlRequest {
    std::optional<std::string> channel; // --channel: the first word of a choice ("material")
    std::optional<int64_t> id;          // --id
    std::optional<double> feather;      // --feather
    std::optional<bool> invert;         // --invert
    std::optional<bool> coverage;       // --coverage
};

// Where the controls sit in the parameter array.
struct ControlIndices {
    int32_t channel = 0;
    int32_t id = 0;
    int32_t feather = 0;
    int32_t invert = 0;
    int32_t coverage = 0;
};

// Throws ProgramError when the plug-in declared no control of a name, or one of another type.
ControlIndices FindControls(const refhost::ParamStore& params);

// Stores the requested values, each checked against the plug-in's declaration; throws
// ProgramError naming the flag for a value outside it.
void ApplyControls(refhost::ParamStore& params, const ControlIndices& at,
                   const ControlRequest& request);

// Throws ProgramError naming `flag` when `id` lies outside the range the plug-in declares for ID
// Selection (checked as given, before any conversion).
void CheckIdSelection(const refhost::ParamStore& params, const ControlIndices& at, int64_t id,
                      const std::string& flag = "--id");

// The channel kind that the current Aux. Channel value selects: its choice's text begins with
// "Material" or "Object".
layerio::AuxKind SelectedChannelKind(const refhost::ParamStore& params, const ControlIndices& at);
bool CoverageOn(const refhost::ParamStore& params, const ControlIndices& at);
bool InvertOn(const refhost::ParamStore& params, const ControlIndices& at);

// The highest ID that ID Selection can choose, as the plug-in declares it (0 when it declares
// none above 0): how many objects a host can number for it.
uint32_t SelectableIds(const refhost::ParamStore& params, const ControlIndices& at);

} // namespace zarnith_host
