#include "zarnith-host/pick_command.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "layerio/cryptomatte_channels.h"
#include "layerio/shown_text.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/effect_session.h"
#include "zarnith-host/layer_click.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {

int RunPick(const PickOptions& o, std::ostream& out, std::ostream& err) {
    try {
        EffectSession session(o.pluginPath);
        refhost::Host& host = session.host();
        const ControlIndices at = FindControls(host.params);
        ApplyControls(host.params, at, o.controls);
        const layerio::AuxKind kind = SelectedChannelKind(host.params, at);
        layerio::LayerRequest request = o.layer;
        request.kinds = {kind};
        request.cryptomatte.objectLimit = SelectableIds(host.params, at);
        layerio::Layer layer = layerio::LoadExrLayer(o.input, request);

        PlanFaults(host, o.failCallbacks);
        LayerClick click;
        click.at = o.at;
        click.windowKind = o.windowKind;
        click.view = o.view;
        click.placement = o.placement;
        ClickOnLayer(host, layer, click);
        const int32_t selected = host.params.value(at.id).u.slider.value;
        out << host.events.infoLine1 << "\n" << host.events.infoLine2 << "\n";
        if (const layerio::IdNames* names = layerio::FindIdNames(layer, kind)) {
            const std::string* name = names->nameOf(uint32_t(std::max(selected, 0)));
            out << "Name: "
                << (name != nullptr ? layerio::EscapedText(*name) : std::string("(none)")) << "\n";
        }
        out << "ID Selection: " << selected << "\n";

        const layerio::AuxKindInfo& k = Info(kind);
        if (layer.find(k.channelType) == nullptr) {
            err << "zarnith-host: note: " << o.input << " has no " << k.title << " channel ("
                << k.flag << "; recognised: " << k.fileNames << ")\n";
            return ExitUnmatted;
        }
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

} // namespace zarnith_host
