/*
 * Applies port roles to the module registry from a fixed table. Each row names a module type and
 * pairs port names with the role they carry, with inputs and outputs listed apart, so "left" can
 * be matched separately on each side. applyPortRoles walks every registered module and looks for
 * rows with the same type. It writes each paired role onto the port of that name. Ports that no
 * pair names keep whatever role they already had.
 */
#include "modules/PortRoles.h"

namespace se::graph {

const std::vector<PortRoles>& portRoleTable() {
    // Short local aliases of the PortRole enumerators, only to keep the rows below compact.
    constexpr PortRole audio = PortRole::Audio, control = PortRole::Control, gate = PortRole::Gate,
                       trigger = PortRole::Trigger, notes = PortRole::Notes, through = PortRole::Through,
                       visual = PortRole::Visual;
    // Function-local static, so it is built once on the first call (thread-safe initialisation)
    // and then only read. Type strings include their "@n" suffix, so "filter.ladder@1" and
    // "filter.ladder@2" are separate rows. A module gets roles only from a row whose string
    // matches its registered type exactly. A row for an unregistered type is never used, and a
    // port name that matches no registered port sets nothing.
    static const std::vector<PortRoles> table = {
        {"voice@1", {{"notes", notes}}, {{"freq", control}, {"gate", gate}, {"velocity", control}, {"note", control}, {"mod", control}}},
        {"osc.phasor@1", {{"freq", control}}, {{"out", audio}}},
        {"osc.sine@1", {{"phase", audio}}, {{"out", audio}}},
        {"osc.basic@1", {{"freq", control}, {"pitch", control}}, {{"out", audio}}},
        {"osc.super@1", {{"freq", control}, {"pitch", control}}, {{"out", audio}}},
        {"osc.metal@1", {{"pitch", control}}, {{"out", audio}}},
        {"string@1", {{"freq", control}, {"pitch", control}}, {{"out", audio}}},
        {"exciter@1", {{"gate", trigger}}, {{"out", audio}}},
        {"resonator.string@1", {{"in", audio}, {"freq", control}, {"pitch", control}}, {{"out", audio}}},
        {"body@1", {{"in", audio}}, {{"out", audio}}},
        {"hammer@1", {{"gate", trigger}, {"freq", control}}, {{"out", audio}, {"knock", audio}}},
        {"strings.piano@1", {{"in", audio}, {"freq", control}, {"pitch", control}}, {{"out", audio}, {"pan", control}}},
        {"soundboard@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"bow@1", {{"gate", gate}, {"dynamics", control}}, {{"speed", control}, {"force", control}, {"position", control}}},
        {"string.cello@1", {{"freq", control}, {"pitch", control}, {"speed", control}, {"force", control}, {"position", control}}, {{"out", audio}}},
        {"vibrato@1", {{"freq", control}, {"intensity", control}}, {{"out", control}}},
        {"body.cello@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"delay@1", {{"in", audio}, {"time", control}, {"freq", control}}, {{"out", audio}}},
        {"env.adsr@1", {{"gate", gate}}, {{"out", control}}},
        {"env.hit@1", {{"gate", trigger}}, {{"out", control}}},
        {"mod.variance@1", {}, {{"out", control}, {"offset", control}, {"drift", control}}},
        {"mod.steps@1", {}, {{"out", control}}},
        {"lfo@1", {}, {{"out", control}}},
        {"lfo.global@1", {}, {{"out", control}}},
        {"filter.svf@1", {{"in", through}, {"env", control}, {"mod", control}}, {{"out", through}}},
        {"filter.ladder@1", {{"in", through}, {"env", control}, {"mod", control}}, {{"out", through}}},
        {"filter.ladder@2", {{"in", through}, {"env", control}, {"mod", control}}, {{"out", through}}},
        {"shaper@1", {{"in", through}}, {{"out", through}}},
        {"granular@1", {{"in", audio}}, {{"out", audio}}},
        {"fm.op@1", {{"freq", control}, {"pm", audio}, {"amp", control}, {"pitch", control}}, {{"out", audio}}},
        {"vca@1", {{"in", through}, {"gain", control}, {"gain2", control}}, {{"out", through}}},
        {"out@1", {{"in", audio}, {"pan", control}, {"right", audio}}, {}},
        {"analyzer@1", {{"in", through}}, {{"out", through}}},
        {"xyplot@1", {{"x", through}, {"y", through}, {"z", through}, {"beam", control}, {"spin", control}, {"tilt", control}, {"depth", control}, {"size", control}, {"width", control}, {"glow", control}, {"persistence", control}, {"opacity", control}, {"hue", control}, {"feedback", control}, {"zoom", control}, {"rotate", control}}, {{"x", through}, {"y", through}, {"z", through}, {"visual", visual}}},
        {"screen@1", {{"in", visual}}, {}},
        {"art.kaleido@1", {{"in", visual}, {"folds", control}, {"spin", control}}, {{"out", visual}}},
        {"art.rotate@1", {{"in", visual}, {"angle", control}, {"speed", control}}, {{"out", visual}}},
        {"art.repeat@1", {{"in", visual}, {"scale", control}}, {{"out", visual}}},
        {"art.rings@1", {{"in", visual}, {"count", control}, {"speed", control}, {"shape", control}, {"fade", control}}, {{"out", visual}}},
        {"art.glow@1", {{"in", visual}, {"width", control}, {"sharp", control}}, {{"out", visual}}},
        {"art.palette@1", {{"in", visual}, {"hue", control}, {"cycle", control}, {"spread", control}}, {{"out", visual}}},
        {"art.layers@1", {{"in", visual}, {"count", control}}, {{"out", visual}}},
        {"voices@1", {}, {{"left", audio}, {"right", audio}}},
        {"fx.delay@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"fx.chorus@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"fx.tremolo@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"fx.phaser@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"fx.reverb@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"fx.granular@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"fx.reverb@2", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"master@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"au.instrument@1", {{"notes", notes}}, {{"left", audio}, {"right", audio}}},
        {"au.effect@1", {{"left", audio}, {"right", audio}}, {{"left", audio}, {"right", audio}}},
        {"notes.in@1", {}, {{"notes", notes}}},
        {"euclid@1", {}, {{"notes", notes}, {"step", control}}},
        {"chordnotes@1", {{"in", notes}}, {{"out", notes}}},
        {"chance@1", {{"in", notes}, {"amount", control}}, {{"out", notes}}},
        {"drift@1", {}, {{"out", control}}},
        {"perform@1", {{"in", notes}}, {{"out", notes}}},    };
    return table;
}

// Only modules already in the registry are touched, so a kind registered after this call gets no
// roles from it. Calling it again writes the same roles.
void applyPortRoles(std::vector<ModuleInfo>& registry) {
    // Each port is checked against every pair of the row. When a name appears twice, the later
    // role is the one that stays. A port that no pair names is left as it was, not reset.
    const auto apply = [](std::vector<PortInfo>& ports, const std::vector<std::pair<std::string, PortRole>>& roles) {
        for (PortInfo& port : ports)
            for (const auto& [name, role] : roles)
                if (port.name == name) port.role = role; // a later pair overrides an earlier one
    };
    for (ModuleInfo& info : registry) {
        // Every matching row is applied in table order, not just the first, so a second row for
        // the same type would override the first one's pairs.
        for (const PortRoles& row : portRoleTable()) {
            // Plain string equality, so the version suffix must match as well as the name.
            if (row.type != info.type) continue;
            apply(info.inputs, row.inputs);
            apply(info.outputs, row.outputs);
        }
    }
}

} // namespace se::graph
