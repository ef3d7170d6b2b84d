/*
 * Connects the flow editor's actions to a SynthModel and supplies the module lists behind its
 * menus. forModel fills a FlowEditor with callbacks that each make one model edit through attempt.
 * attempt turns a PatchOperationError into the sentence shown to people and a finished edit into
 * none. sections is the fixed table behind the add menu, and replacements picks the other types of
 * a type's section from it. moduleMenu builds a module box's context menu from these and the
 * editing state, and menuLines flattens that menu into text.
 */
#include "app/flow/FlowEditor.h"

#include "SynthEngine/bridge/HostedInstrument.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "app/flow/FlowCatalog.h"
#include "app/model/PatchEditing.h"
#include "app/model/SynthModel.h"

#include <algorithm>

namespace vl {

namespace {

// Runs an edit: none when it was made, else the refusal's sentence for people (or its message).
template <class Edit>
FlowEditor::Refusal attempt(Edit&& edit) {
    try {
        edit();
        return std::nullopt;
    } catch (const PatchOperationError& refusal) {
        // Only PatchOperationError is turned into text; any other exception leaves the edit's
        // caller.
        return refusal.forPeople.value_or(refusal.message);
    }
}

// Gives the text before the first "@", or the text between the first two when the first piece is
// empty. For example, "fx.reverb@2" gives "fx.reverb", "@fx@2" gives "fx" and "@fx" gives "fx",
// because substr clamps the oversized length.
std::string_view family(std::string_view type) {
    const std::size_t at = type.find('@');
    const std::string_view first = type.substr(0, at);
    return first.empty() && at != std::string_view::npos ? type.substr(at + 1, type.find('@', at + 1) - at - 1) : first;
}

} // namespace

// Every callback holds a raw pointer to model, so the model must outlive the returned editor and
// all its copies.
FlowEditor FlowEditor::forModel(SynthModel& model) {
    FlowEditor editor;
    SynthModel* m = &model;
    editor.connect = [m](const Endpoint& source, const Endpoint& target) {
        return attempt([&] { m->connect(source.node, source.port, target.node, target.port); });
    };
    editor.disconnect = [m](const std::string& link) { return attempt([&] { m->disconnect(link); }); };
    editor.add = [m](const std::string& type) {
        return attempt([&] { m->addModule(type, std::nullopt, {}, true); });
    };
    editor.insert = [m](const std::string& type, const std::string& link) {
        return attempt([&] { m->insertModule(type, link); });
    };
    editor.remove = [m](const std::string& id) { return attempt([&] { m->removeModule(id); }); };
    editor.duplicate = [m](const std::string& id) { return attempt([&] { m->duplicateModule(id); }); };
    editor.replace = [m](const std::string& id, const std::string& type) {
        return attempt([&] { m->replaceModule(id, type); });
    };
    // The flow selection when the module is in it, else the module alone.
    editor.makeModule = [m](const std::string& id) { m->requestMakeModule(id); };
    editor.showPlugin = [m](const std::string& id) { m->showPluginWindow(id); };
    return editor;
}

const std::vector<FlowEditor::Section>& FlowEditor::sections() {
    // Built once, on first call. The order here is the order of the add menu, and it also decides
    // which section replacements finds first.
    static const std::vector<Section> table = {
        {"Notes", {"euclid@1", "chordnotes@1", "chance@1", "drift@1", "perform@1"}},
        {"Sources", {"osc.basic@1", "osc.super@1", "string@1", "osc.sine@1", "osc.phasor@1"}},
        {"Physics",
         {"exciter@1", "resonator.string@1", "body@1", "bow@1", "string.cello@1", "vibrato@1", "hammer@1",
          "strings.piano@1"}},
        {"FM", {"fm.op@1"}},
        {"Drums", {"env.hit@1", "osc.metal@1"}},
        {"Filters", {"filter.svf@1", "filter.ladder@2"}},
        {"Shape and move",
         {"env.adsr@1", "lfo@1", "lfo.global@1", "mod.variance@1", "mod.steps@1", "vca@1", "shaper@1"}},
        {"Grains", {"granular@1"}},
        {"Effects",
         {"fx.chorus@1", "fx.tremolo@1", "fx.phaser@1", "fx.delay@1", "fx.reverb@2", "fx.granular@1",
          "soundboard@1", "body.cello@1"}},
        {"Tools", {"analyzer@1"}},
        {"Plugins", {std::string(HostedInstrument::instrumentType), std::string(HostedInstrument::effectType)}},
        {"Visuals", {"xyplot@1", "screen@1"}},
        {"Shader art",
         {"art.kaleido@1", "art.rotate@1", "art.repeat@1", "art.rings@1", "art.glow@1", "art.palette@1",
          "art.layers@1"}},
    };
    return table;
}

// Hosted plugin types get no replacements. First the section listing this exact type is found.
// Failing that, the first section with a type of the same family is used. For example,
// "filter.ladder@1" is in no section, but its family matches "filter.ladder@2", so the result is
// {"filter.svf@1", "filter.ladder@2"}.
std::vector<std::string> FlowEditor::replacements(std::string_view type) {
    if (HostedInstrument::isHostedType(type)) return {};
    const auto& all = sections();
    auto section = std::find_if(all.begin(), all.end(), [&](const Section& s) {
        return std::find(s.types.begin(), s.types.end(), type) != s.types.end();
    });
    if (section == all.end())
        section = std::find_if(all.begin(), all.end(), [&](const Section& s) {
            return std::any_of(s.types.begin(), s.types.end(),
                               [&](const std::string& t) { return family(t) == family(type); });
        });
    if (section == all.end()) return {};
    std::vector<std::string> others;
    // Only the type itself is left out, so a match found by family returns its whole section.
    for (const std::string& t : section->types)
        if (t != type) others.push_back(t);
    return others;
}

// The caption, when there is one, follows the title after a space.
std::string menuModuleName(const FlowLayout::NodeBox& box) {
    return box.caption ? box.title + " " + *box.caption : box.title.str();
}

namespace {

FlowMenuEntry menuEntry(FlowMenuEntry::Action action, std::string text, std::string symbol, std::string type = {}) {
    FlowMenuEntry entry;
    entry.action = action;
    entry.text = std::move(text);
    entry.symbol = std::move(symbol);
    entry.type = std::move(type);
    return entry;
}

} // namespace

// Entries come in a fixed order: Open, Show Plugin, Duplicate, Replace with, Remove, Make Module….
// Open is offered only for a group that is shown closed outside editing. The editing entries need
// both an editor and editing mode. Single-instance types get no Duplicate, Replace or Make Module.
// trackNotes never gets Remove.
std::vector<FlowMenuEntry> moduleMenu(const FlowLayout::NodeBox& box, const FlowMenuContext& context) {
    std::vector<FlowMenuEntry> entries;
    const FlowEditor* editor = context.editor;
    const bool single = isSingleInstanceType(box.type);
    if (box.type == Patch::groupType && !context.isEditing && !context.isOpen)
        entries.push_back(menuEntry(FlowMenuEntry::Action::open, "Open", "chevron.down"));
    if (HostedInstrument::isHostedType(box.type) && editor != nullptr && editor->showPlugin)
        entries.push_back(menuEntry(FlowMenuEntry::Action::showPlugin, "Show Plugin", "macwindow"));
    if (editor != nullptr && context.isEditing) {
        const std::string name = menuModuleName(box);
        if (!single) {
            entries.push_back(menuEntry(FlowMenuEntry::Action::duplicate, "Duplicate " + name, "plus.square.on.square"));
            if (const auto candidates = FlowEditor::replacements(box.type); !candidates.empty()) {
                FlowMenuEntry replace = menuEntry(FlowMenuEntry::Action::replace, "Replace with", "arrow.triangle.swap");
                for (const std::string& type : candidates)
                    replace.submenu.push_back(
                        menuEntry(FlowMenuEntry::Action::replace, FlowCatalog::shared().title(type), {}, type));
                entries.push_back(std::move(replace));
            }
        }
        if (box.type != moduleTypes::trackNotes) {
            FlowMenuEntry remove = menuEntry(FlowMenuEntry::Action::remove, "Remove " + name, "trash");
            remove.destructive = true;
            entries.push_back(std::move(remove));
        }
    }
    // Unlike the entries above, Make Module… is offered whether or not editing is on.
    if (editor != nullptr && editor->makeModule && !single)
        entries.push_back(menuEntry(FlowMenuEntry::Action::makeModule, "Make Module…", "square.stack.3d.up"));
    return entries;
}

// Only one level is indented: a submenu item becomes its text with two leading spaces, as in
// "Replace with" followed by "  Sine".
std::vector<std::string> menuLines(const std::vector<FlowMenuEntry>& entries) {
    std::vector<std::string> lines;
    for (const FlowMenuEntry& entry : entries) {
        lines.push_back(entry.text);
        for (const FlowMenuEntry& inner : entry.submenu) lines.push_back("  " + inner.text);
    }
    return lines;
}

} // namespace vl
