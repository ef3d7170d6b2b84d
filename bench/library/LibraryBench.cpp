// The sound library's costs against the work it cannot avoid:
// - scanning a folder of 1,000 sound files (ten of them about 4 MB) against reading and decoding the
//   same files in a plain loop; "ratio" is the scan's time over the loop's;
// - PatchStore::save of a 500-node sound (held as pending, shown in the list, the autosave restarted)
//   against encoding that sound, which the write that follows does once; "ratio" is the encoding's
//   time over the save's.
// The folder goes under the working directory, on the disk the build is on.
#include "SynthEngine/patch/Patch.h"
#include "app/library/PatchStore.h"
#include "platform/foundation/AppLifecycle.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sound of voice, `groups` oscillator pairs with an amplifier each, an envelope and the output:
// 3 × groups + 3 nodes, every setting given.
vl::Patch soundOf(int groups, const std::string& id) {
    vl::Patch patch = vl::Patch::defaultPatch();
    patch.id = id;
    patch.name = "Sound " + id;
    patch.nodes.resize(1);
    patch.links.clear();
    const auto add = [&](std::string nodeId, std::string type,
                         std::map<std::string, vl::FiniteFloat> params) {
        vl::Patch::Node node;
        node.id = std::move(nodeId);
        node.type = std::move(type);
        node.params = std::move(params);
        node.rack.order = std::int64_t(patch.nodes.size());
        patch.nodes.push_back(std::move(node));
    };
    const auto link = [&](std::string from, std::string fromPort, std::string to, std::string toPort) {
        patch.links.push_back({"l" + std::to_string(patch.links.size() + 1),
                               {std::move(from), std::move(fromPort)},
                               {std::move(to), std::move(toPort)}});
    };
    add("env", "env.adsr@1", {{"attack", 0.01f}, {"decay", 0.3f}, {"sustain", 0.7f}, {"release", 0.4f}});
    link("voice", "gate", "env", "gate");
    for (int i = 1; i <= groups; ++i) {
        const std::string n = std::to_string(i);
        add("phasor" + n, "osc.phasor@1", {{"phase", 0.125f * float(i % 8)}});
        add("sine" + n, "osc.sine@1", {{"shape", 0.5f}, {"fold", 0.25f}});
        add("vca" + n, "vca@1", {{"level", 1.0f / float(i)}});
        link("voice", "freq", "phasor" + n, "freq");
        link("phasor" + n, "out", "sine" + n, "phase");
        link("sine" + n, "out", "vca" + n, "in");
        link("env", "out", "vca" + n, "gain");
        link("vca" + n, "out", "out", "in");
    }
    add("out", "out@1", {});
    return patch;
}

// 990 sounds of 10 to 100 nodes and ten of just under 4 MB, written once per run.
const fs::path& libraryFolder() {
    static const fs::path folder = [] {
        const fs::path made = fs::current_path() / "library-bench";
        fs::remove_all(made);
        fs::create_directories(made);
        for (int i = 0; i < 990; ++i) {
            const std::string id = "sound-" + std::to_string(i);
            std::ofstream(made / (id + ".vlpatch")) << soundOf(3 + i % 30, id).encoded();
        }
        const std::string large = soundOf(2700, "large").encoded();
        for (int i = 0; i < 10; ++i) {
            const std::string id = "large-" + std::to_string(i);
            vl::Patch patch = vl::Patch::decode(large);
            patch.id = id;
            std::ofstream(made / (id + ".vlpatch")) << patch.encoded();
        }
        return made;
    }();
    return folder;
}

// What the scan cannot do without: every file read whole and decoded, the sounds kept.
std::vector<vl::Patch> readAndDecodeAll(const fs::path& folder) {
    std::vector<vl::Patch> sounds;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string bytes(std::size_t(entry.file_size()), '\0');
        std::ifstream(entry.path(), std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        sounds.push_back(vl::Patch::decode(bytes));
    }
    return sounds;
}

// The scan as the application runs it, when the store is made; the store and the plain loop's sounds
// go outside the timing, so both pay for what they read and decode, not for freeing it.
void BM_ScanOverPlainLoop(benchmark::State& state) {
    const fs::path& folder = libraryFolder();
    vl::MemorySettings settings;
    vl::AppLifecycle lifecycle;
    vl::ManualClock clock;
    Clock::duration scan{}, plain{};
    bool scanFirst =
        true; // the two take turns at going first, so that neither meets the other's leftovers alone
    for (auto _ : state) {
        std::unique_ptr<vl::PatchStore> store;
        std::vector<vl::Patch> sounds;
        for (const bool scanning : {scanFirst, !scanFirst}) {
            const auto start = Clock::now();
            if (scanning)
                store = std::make_unique<vl::PatchStore>(folder, settings, std::chrono::milliseconds(500),
                                                         clock, lifecycle);
            else
                sounds = readAndDecodeAll(folder);
            (scanning ? scan : plain) += Clock::now() - start;
        }
        scanFirst = !scanFirst;
        if (store->patches().size() != sounds.size()) state.SkipWithError("the scan did not list every file");
    }
    const auto milliseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
    };
    state.counters["scan_ms"] = milliseconds(scan);
    state.counters["plain_ms"] = milliseconds(plain);
    state.counters["ratio"] = milliseconds(scan) / milliseconds(plain);
}

// A store whose folder lists 100 other sounds and the one saved.
struct SaveFixture {
    SaveFixture() : folder(fs::current_path() / "library-bench-save") {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int i = 0; i < 100; ++i)
            std::ofstream(folder / ("s" + std::to_string(i) + ".vlpatch"))
                << soundOf(3, "s" + std::to_string(i)).encoded();
        std::ofstream(folder / "big.vlpatch") << sound.encoded();
        store = std::make_unique<vl::PatchStore>(folder, settings, std::chrono::milliseconds(500), clock,
                                                 lifecycle);
    }
    fs::path folder;
    vl::Patch sound = soundOf(166, "big"); // 501 nodes
    vl::MemorySettings settings;
    vl::AppLifecycle lifecycle;
    vl::ManualClock clock;
    std::unique_ptr<vl::PatchStore> store;
};

void BM_SaveAgainstEncoding(benchmark::State& state) {
    SaveFixture fixture;
    // Two versions in turn, so that every save changes the listed sound.
    std::vector<std::shared_ptr<const vl::Patch>> versions = {
        std::make_shared<const vl::Patch>(fixture.sound)};
    vl::Patch other = fixture.sound;
    other.nodes.back().params["level"] = 0.5f;
    versions.push_back(std::make_shared<const vl::Patch>(other));
    Clock::duration save{}, encode{};
    std::size_t turn = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        fixture.store->save(versions[++turn % 2]);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(versions[turn % 2]->encoded());
        save += middle - start;
        encode += Clock::now() - middle;
    }
    const auto microseconds = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / double(state.iterations());
    };
    state.counters["save_us"] = microseconds(save);
    state.counters["encode_us"] = microseconds(encode);
    state.counters["ratio"] = microseconds(encode) / microseconds(save);
    if (fixture.store->writeCount() != 0) state.SkipWithError("the save wrote");
}

BENCHMARK(BM_ScanOverPlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_SaveAgainstEncoding)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
