// The effect's controls as a user reads them: what `zarnith-host info` prints, and what tests check
// of the declarations a plug-in made.
#pragma once

#include <string>

namespace refhost {

class Host;

// One line per declared control (visible name, kind, default, slider and valid ranges, choices),
// then the windows that send clicks. `host` has run parameter setup.
std::string DescribeControls(const Host& host);

} // namespace refhost
