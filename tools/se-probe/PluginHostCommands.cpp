// se-probe plugins host|params|state: sounds loaded into part 0 of an audio host on the null output,
// with their plug-ins loaded by the plug-in host as the application loads them.
#include "Arguments.h"
#include "Commands.h"
#include "FileBytes.h"
#include "ProbeHost.h"
#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/pluginhost/PluginHost.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/FileError.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace probe {
namespace {

// The byte limit that load() passes to readFileBytes: 64 << 20 is 67108864 bytes, that is 64 MiB.
constexpr std::size_t soundLimit = 64 << 20;

// The machine's plug-ins, with their instantiations counted.
class CountedSystem final : public vl::PluginSystem {
public:
    // Raised on every instantiate call, whether or not it succeeds, and printed by host() after
    // all sounds load; atomic, so an increment and a read on different threads do not race.
    std::atomic<int> instantiations{0};
    bool lists(const vl::ComponentDescription& description) override { return system_.lists(description); }
    Loaded instantiate(const vl::ComponentDescription& description, double rate) override {
        ++instantiations;
        return system_.instantiate(description, rate);
    }

private:
    vl::Lv2PluginSystem system_;
};

// A QCoreApplication and an audio host on the null output at 48000 Hz.
struct Session {
    // argc, name and argv are declared before application, so they are built first and outlive it,
    // as QCoreApplication needs of the argc and argv it is given; keep this member order.
    int argc = 1;
    char name[9] = "se-probe";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    // Shared with the plug-in host through setSystem, while the session keeps its own pointer so
    // the count can be read.
    std::shared_ptr<CountedSystem> system = std::make_shared<CountedSystem>();
    std::unique_ptr<vl::AudioHost> host;

    // The counting system is set on the plug-in host before start(), so the host runs with it from
    // the first load.
    Session() {
        vl::AudioHost::Options options;
        options.output = std::make_unique<vl::NullAudioOutput>(48000);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        host->plugins()->setSystem(system);
        host->start();
    }

    // Loads a sound into part 0 and waits until none of its plug-ins is loading; false, with the
    // reason on standard error, when the sound does not read or load.
    bool load(const std::string& path, vl::Patch& patch) {
        std::string bytes;
        if (!readFileBytes(path, soundLimit, bytes)) {
            std::fprintf(stderr, "se-probe: %s cannot be read\n", path.c_str());
            return false;
        }
        try {
            patch = vl::Patch::decode(bytes);
            host->load(patch, 0);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "se-probe: %s: %s\n", path.c_str(), error.what());
            return false;
        }
        // pluginLoadPatience is 20 s, beyond the host's own 15 s limit, so a plug-in the host
        // gives up on normally stops loading before this deadline.
        const auto giveUp = std::chrono::steady_clock::now() + pluginLoadPatience;
        const auto loading = [&] {
            for (const auto& [key, status] : host->plugins()->statuses())
                if (key.part == 0 && status == vl::PluginHost::Status::loading()) return true;
            return false;
        };
        // Polls about once a millisecond and runs queued Qt events between polls; true is returned
        // whether the loop ends because nothing in part 0 is loading or because the deadline
        // passed.
        while (loading() && std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last pass, so events still queued when the loop ended are handled before the caller
        // reads statuses.
        QCoreApplication::processEvents();
        return true;
    }
};

// Any argument starting with "-" is refused with 2 before a session is made; the sounds then load
// in turn into part 0 of one session, each followed by its path and its part 0 statuses, and the
// final count covers them all.
int host(Args args) {
    if (args.empty()) return 2;
    for (const std::string_view arg : args)
        if (arg.starts_with("-")) return 2;
    Session session;
    for (const std::string_view arg : args) {
        vl::Patch patch;
        // The first sound that fails to read or load ends the command with 1, and the count is
        // never printed.
        if (!session.load(std::string(arg), patch)) return 1;
        std::printf("%.*s\n", int(arg.size()), arg.data());
        for (const auto& [key, status] : session.host->plugins()->statuses())
            if (key.part == 0) std::printf("  %s\t%s\n", key.path.c_str(), status.description().c_str());
    }
    std::printf("instantiated %d\n", session.system->instantiations.load());
    return 0;
}

// The sound file, then --node PATH and the options a command takes (by name, each with a value).
bool readOptions(Args args, std::string& sound, std::string& node, std::vector<std::pair<std::string, std::string>>& options,
                 std::initializer_list<std::string_view> allowed) {
    // A later --node replaces an earlier one. With allowed {"--set"}, "a.sound --node osc --set
    // gain=1" gives sound a.sound, node osc and options [(--set, gain=1)]; an option with no value
    // after it, an unknown option or a second sound returns false.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--node" && hasValue) {
            node = args[++i];
        } else if (std::find(allowed.begin(), allowed.end(), args[i]) != allowed.end() && hasValue) {
            options.emplace_back(std::string(args[i]), std::string(args[i + 1]));
            ++i;
        } else if (sound.empty() && !args[i].starts_with("-")) {
            sound = args[i];
        } else {
            return false;
        }
    }
    return !sound.empty() && !node.empty();
}

// The node's plug-in, ready; false with the reason printed when it is not.
bool ready(Session& session, const std::string& node) {
    // nullopt means the node has no plug-in status in part 0; both failures print to standard
    // output.
    const std::optional<vl::PluginHost::Status> status = session.host->plugins()->status(0, node);
    if (!status) {
        std::printf("No plug-in at node \"%s\"\n", node.c_str());
        return false;
    }
    if (*status != vl::PluginHost::Status::ready()) {
        std::printf("%s\t%s\n", node.c_str(), status->description().c_str());
        return false;
    }
    return true;
}

int params(Args args) {
    std::string sound, node;
    std::vector<std::pair<std::string, std::string>> options;
    // No options are allowed, so only the sound and --node are read.
    if (!readOptions(args, sound, node, options, {})) return 2;
    Session session;
    vl::Patch patch;
    if (!session.load(sound, patch)) return 1;
    if (!ready(session, node)) return 1;
    // Each line holds the address, the path, the value narrowed to float, and the knob's option
    // names joined by ", ", which is empty when the knob has none.
    for (const vl::PluginHost::Parameter& parameter : session.host->plugins()->parameters(0, node)) {
        std::string names;
        if (parameter.knob.options)
            for (const std::string& option : *parameter.knob.options) names += (names.empty() ? "" : ", ") + option;
        std::printf("%llu\t%s\t%g\t%s\n", static_cast<unsigned long long>(parameter.address), parameter.path.c_str(),
                    double(float(parameter.knob.value)), names.c_str());
    }
    return 0;
}

int state(Args args) {
    std::string sound, node;
    std::vector<std::pair<std::string, std::string>> options;
    if (!readOptions(args, sound, node, options, {"--set", "-o"})) return 2;
    std::string out;
    std::vector<std::pair<std::string, float>> sets;
    // The last -o wins. Each --set value splits at its first '=', so "gain=0.5" becomes (gain,
    // 0.5); a value without '=' or with an unreadable number ends with 2 before any session
    // starts.
    for (const auto& [name, value] : options) {
        if (name == "-o") {
            out = value;
            continue;
        }
        const std::size_t equals = value.find('=');
        float number = 0;
        if (equals == std::string::npos || !parseNumber(std::string_view(value).substr(equals + 1), number)) return 2;
        sets.emplace_back(value.substr(0, equals), number);
    }
    // Without -o there is nowhere to write, so this is a usage error too.
    if (out.empty()) return 2;
    Session session;
    vl::Patch patch;
    if (!session.load(sound, patch)) return 1;
    if (!ready(session, node)) return 1;
    vl::PluginHost& plugins = *session.host->plugins();
    const std::shared_ptr<vl::PluginUnit> unit = plugins.slots.at({0, node})->unit;
    for (const auto& [symbol, value] : sets) {
        const std::optional<vl::PluginHost::Parameter> parameter = plugins.findParameter(0, node, symbol);
        if (!parameter) {
            std::printf("No parameter \"%s\" at node \"%s\"\n", symbol.c_str(), node.c_str());
            return 1;
        }
        unit->setParameterValue(parameter->address, value, 0); // as the plug-in's own view would
        // Prints the value read back from the unit, not the value that was asked for.
        std::printf("%s\t%g\n", parameter->path.c_str(), double(*unit->parameterValue(parameter->address)));
    }
    // nullopt means the sets left no changed state, and the command ends with 1 without writing.
    const std::optional<vl::Bytes> changed = plugins.changedState(0, node);
    if (!changed) {
        std::printf("The state did not change\n");
        return 1;
    }
    // Only a node whose editPlugin() is non-null takes the new state; the rest of the patch
    // decoded in load() goes into the file as it was.
    patch.updateNode(node, [&](vl::Patch::Node& hosted) {
        if (hosted.editPlugin()) hosted.editPlugin()->state = changed;
    });
    try {
        vl::writeAtomically(out, patch.encoded());
    } catch (const vl::FileError& error) {
        std::fprintf(stderr, "se-probe: %s: %s\n", out.c_str(), error.what());
        return 1;
    }
    std::printf("state %zu bytes\n", changed->size());
    return 0;
}

} // namespace

// The first word picks the command and the remaining words go to it; no word or an unknown word
// returns 2.
int pluginHostCommand(Args args) {
    if (args.empty()) return 2;
    const Args rest = args.subspan(1);
    if (args[0] == "host") return host(rest);
    if (args[0] == "params") return params(rest);
    if (args[0] == "state") return state(rest);
    return 2;
}

} // namespace probe
