// The effect's controls in one host of a layer session: found once by their visible names,
// set from the flags or the page, read back, and described for `info` and the viewer.
#pragma once

#include <cstdint>
#include <vector>

#include "layerio/channel_mapping.h"
#include "refhost/controls_description.h"
#include "refhost/param_store.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host {

class SessionControls {
public:
    // Throws ProgramError when the plug-in declared no control of a name the host looks for.
    explicit SessionControls(refhost::ParamStore& params);

    const refhost::ParamStore& params() const { return params_; }
    const ControlIndices& at() const { return at_; }

    // Stores the requested values, each checked against the plug-in's declaration.
    void apply(const ControlRequest& request) { ApplyControls(params_, at_, request); }
    layerio::AuxKind kind() const { return SelectedChannelKind(params_, at_); }
    bool coverage() const { return CoverageOn(params_, at_); }
    bool invert() const { return InvertOn(params_, at_); }
    int32_t idSelection() const { return params_.value(at_.id).u.slider.value; }
    void setIdSelection(int32_t id) { params_.setInt(at_.id, id); }
    uint32_t selectableIds() const { return SelectableIds(params_, at_); }
    // The values now, as the flags that would set them say them: --channel and --id always,
    // --feather, --invert and --coverage where they are not off.
    ControlRequest current() const;
    // Throws ProgramError for an ID that ID Selection cannot take.
    void checkId(int64_t id) const { CheckIdSelection(params_, at_, id); }

    // The controls the host sets, in parameter order, with their current values.
    std::vector<refhost::ControlDescription> describe() const;

private:
    refhost::ParamStore& params_;
    ControlIndices at_;
};

} // namespace zarnith_host
