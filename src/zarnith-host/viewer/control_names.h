// The name a user reads beside each of the effect's controls: the declared name, or for a
// checkbox the label shown beside it. The page labels its controls with these, and its requests
// name the controls by them.
#pragma once

#include <cstdint>
#include <string>

#include "refhost/param_store.h"

namespace zarnith_host::viewer {

inline std::string ControlName(const refhost::ParamStore& params, int32_t index) {
    const refhost::ParamDeclaration& d = *params.find(index);
    return d.record.type == ParamTypeCheckbox ? d.label : d.name;
}

} // namespace zarnith_host::viewer
