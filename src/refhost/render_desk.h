// Rendering services: image buffers and "PF World Suite", fill and copy, the feathering filter,
// and the check-outs of the two render commands.
#pragma once

namespace refhost {

class Host;

class RenderDesk {
public:
    explicit RenderDesk(Host& host) : host_(host) {}
    // Installs the render callbacks and suites into the host's records.
    void wire();

private:
    [[maybe_unused]] Host& host_;
};

} // namespace refhost
