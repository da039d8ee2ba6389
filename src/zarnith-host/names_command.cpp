#include "zarnith-host/names_command.h"

#include <ostream>
#include <vector>

#include "layerio/cryptomatte_channels.h"
#include "layerio/shown_text.h"
#include "zarnith-host/effect_session.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {

int RunNames(const NamesOptions& o, std::ostream& out, std::ostream& err) {
    try {
        EffectSession session(o.pluginPath);
        refhost::ParamStore& params = session.host().params;
        const ControlIndices at = FindControls(params);
        ApplyControls(params, at, o.controls);
        const layerio::AuxKind kind = SelectedChannelKind(params, at);
        layerio::LayerRequest request = o.layer;
        request.kinds = {kind};
        request.cryptomatte.source = layerio::IdSource::Cryptomatte;
        request.cryptomatte.objectLimit = SelectableIds(params, at);
        const layerio::Layer layer = layerio::LoadExrLayer(o.input, request);

        const layerio::IdNames& names = *layerio::FindIdNames(layer, kind);
        const refhost::Channel& ids = *layer.find(layerio::Info(kind).channelType);
        std::vector<size_t> pixels(names.names.size() + 1, 0);
        const size_t count = size_t(ids.width) * size_t(ids.height);
        const auto* ids16 = reinterpret_cast<const uint16_t*>(ids.bytes.data());
        for (size_t i = 0; i < count; ++i) {
            ++pixels[kind == layerio::AuxKind::Material ? ids.bytes[i] : ids16[i]];
        }
        for (size_t n = 1; n < pixels.size(); ++n) {
            out << n << "\t" << layerio::EscapedText(names.names[n - 1]) << "\t" << pixels[n]
                << "\n";
        }
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host
