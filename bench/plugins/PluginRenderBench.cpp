// What the renderer adds to a plug-in's own work: a 128-frame render of a packaged plug-in through
// Lv2Instrument (the C function the engine calls), against the same plug-in run by a bare lilv
// host that only connects its ports, writes the same MIDI into its event input and runs it.
//   mda ePiano with 8 notes: the renderer should take at most 1.05 times as long;
//   eg-amp, a gain on a mono signal: at most 0.5 µs more.
#include "platform/plugins/Lv2Instrument.h"
#include "platform/plugins/Lv2World.h"

#include <benchmark/benchmark.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Both hosts render blocks of this length, so each block is 128 / 48000 ≈ 2.7 ms of sound at the
// 48000 Hz rate every benchmark here uses.
constexpr std::uint32_t frames = 128;
const char* const ePiano = "http://drobilla.net/plugins/mda/EPiano";
const char* const amp = "http://lv2plug.in/plugins/eg-amp";
// Eight MIDI note numbers, all struck at the first frame of every block in both ePiano benchmarks.
const std::uint8_t chord[8] = {48, 52, 55, 60, 64, 67, 72, 76};

// Throws when discovery does not find the URI, so a benchmark stops before any timing instead of
// measuring nothing.
vl::PluginComponent component(const char* uri) {
    const std::optional<vl::PluginComponent> found = vl::PluginDiscovery::findURI(uri);
    if (!found) throw std::runtime_error(std::string(uri) + " is not installed (scripts/setup installs it)");
    return *found;
}

// The bare host: every port connected once, control inputs at their defaults.
class BareHost {
public:
    // The shared world's mutex is held for the whole setup, because loading bundles, the lookup
    // and instantiation all go through that one world.
    explicit BareHost(const char* uri, double rate) {
        vl::Lv2World& lv2 = vl::Lv2World::shared();
        const std::lock_guard lock(lv2.mutex());
        lv2.loadNewBundles();
        LilvNode* const node = lilv_new_uri(lv2.world(), uri);
        const LilvPlugin* const plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lv2.world()), node);
        lilv_node_free(node);
        // The URID map is the only feature offered, and the array ends with a null pointer as LV2
        // requires.
        map_ = {LV2_URID__map, lv2.mapFeatureData()};
        const LV2_Feature* const features[] = {&map_, nullptr};
        instance_ = lilv_plugin_instantiate(plugin, rate, features);
        if (instance_ == nullptr) throw std::runtime_error("the plug-in does not start");
        const vl::Lv2World::Nodes& n = lv2.nodes();
        const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
        // Sized to the port count before any connection so that the &controls_[i] pointers handed
        // to the plug-in never move; the inner audio and atom vectors keep their buffers when the
        // outer vectors grow, so their connected pointers stay valid too.
        controls_.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const LilvPort* const port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, n.audioPort)) {
                audio_.push_back(std::vector<float>(frames, 0.1f));
                lilv_instance_connect_port(instance_, i, audio_.back().data());
                if (lilv_port_is_a(plugin, port, n.outputPort)) outputs_.push_back(audio_.size() - 1);
            } else if (lilv_port_is_a(plugin, port, n.atomPort)) {
                // 4096 × 8 = 32768 bytes per atom port, 8-byte aligned through uint64_t; when
                // several atom inputs exist, events_ ends up on the last one.
                atoms_.push_back(std::vector<std::uint64_t>(4096));
                lilv_instance_connect_port(instance_, i, atoms_.back().data());
                if (lilv_port_is_a(plugin, port, n.inputPort)) events_ = atoms_.back().data();
            } else {
                // A control port with no default gets 0.0f.
                LilvNode* def = nullptr;
                lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
                controls_[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
                lilv_node_free(def);
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            }
        }
        // The forge maps URIDs through the same map the plug-in was given, so the sequence and
        // MIDI event types it writes are ones the plug-in recognises.
        lv2_atom_forge_init(&forge_, lv2.mapFeatureData());
        midiEvent_ = lv2.map(LV2_MIDI__MidiEvent);
        lilv_instance_activate(instance_);
    }
    // Deactivation comes before freeing, and the free runs under the world mutex like the
    // instantiation did.
    ~BareHost() {
        lilv_instance_deactivate(instance_);
        const std::lock_guard lock(vl::Lv2World::shared().mutex());
        lilv_instance_free(instance_);
    }

    // One run with the notes given as MIDI note ons at the start of the block.
    void run(const std::uint8_t* notes, std::size_t count) {
        // Plug-ins without an atom input, such as eg-amp, get no events and only process audio.
        if (events_ != nullptr) {
            // The forge restarts at the buffer's start on every run, so each block carries just
            // this run's events across the full 32768 bytes.
            lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(events_), 4096 * 8);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
            for (std::size_t i = 0; i < count; ++i) {
                // Status 0x90 is a note-on, sent at velocity 100.
                const std::uint8_t message[3] = {0x90, notes[i], 100};
                lv2_atom_forge_frame_time(&forge_, 0);
                lv2_atom_forge_atom(&forge_, 3, midiEvent_);
                lv2_atom_forge_write(&forge_, message, 3);
            }
            // Closing the frame writes the sequence's final size into its header.
            lv2_atom_forge_pop(&forge_, &sequence);
        }
        lilv_instance_run(instance_, frames);
    }
    // Requires at least one audio output port; returns the first one.
    const float* output() const { return audio_[outputs_.front()].data(); }

private:
    LilvInstance* instance_ = nullptr;
    LV2_Feature map_{};
    LV2_Atom_Forge forge_{};
    LV2_URID midiEvent_ = 0;
    std::vector<float> controls_;
    std::vector<std::vector<float>> audio_;
    std::vector<std::size_t> outputs_;
    std::vector<std::vector<std::uint64_t>> atoms_;
    std::uint64_t* events_ = nullptr;
};

std::vector<se_host_event> chordEvents() {
    std::vector<se_host_event> events;
    // 100.0f / 127.0f ≈ 0.787 puts the bare host's velocity of 100 on a 0 to 1 scale.
    for (const std::uint8_t note : chord) events.push_back({0, 1, note, 100.0f / 127.0f});
    return events;
}

void BM_EPianoThroughTheRenderer(benchmark::State& state) {
    const auto piano = vl::Lv2Instrument::instantiate(component(ePiano), 48000);
    const std::vector<se_host_event> events = chordEvents();
    const se_host_transport transport{0, 120, 0, 0, 4, 1, 0};
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // Calls the same C render entry the engine uses, with the instrument's own render state.
        vl::HostedInstrument::renderCallback(piano->renderState(), events.data(), std::uint32_t(events.size()),
                                             &transport, left.data(), right.data(), frames);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_EPianoThroughTheRenderer);

void BM_EPianoBareLilv(benchmark::State& state) {
    BareHost piano(ePiano, 48000);
    std::vector<float> left(frames), right(frames);
    for (auto _ : state) {
        // These clears are not needed by the bare host; they match the renderer loop's, so the two
        // timings differ only in the render work.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        piano.run(chord, 8);
        benchmark::DoNotOptimize(piano.output());
    }
}
BENCHMARK(BM_EPianoBareLilv);

void BM_AmpThroughTheRenderer(benchmark::State& state) {
    const auto gain = vl::Lv2Instrument::instantiate(component(amp), 48000);
    const se_host_transport transport{0, 120, 0, 0, 4, 1, 0};
    // The 0.1 input is not refilled between passes, and no events are sent: the render carries
    // audio only.
    std::vector<float> left(frames, 0.1f), right(frames, 0.1f);
    for (auto _ : state) {
        vl::HostedInstrument::renderCallback(gain->renderState(), nullptr, 0, &transport, left.data(), right.data(),
                                             frames);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_AmpThroughTheRenderer);

void BM_AmpBareLilv(benchmark::State& state) {
    BareHost gain(amp, 48000);
    for (auto _ : state) {
        gain.run(nullptr, 0);
        benchmark::DoNotOptimize(gain.output());
    }
}
BENCHMARK(BM_AmpBareLilv);

} // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
