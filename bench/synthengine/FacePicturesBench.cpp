// The checks on a sound's face pictures read each picture's size from its header; decoding the
// pictures would take far longer. A sound whose module carries 4 MB of photograph-like PNG pictures
// is checked, and the same pictures are decoded with QImage for comparison (the check should be at
// least 50 times faster). And the import of a 2 MB PNG, which must be re-encoded as HEIC to fit.
#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "SynthEngine/tests/PictureFixtures.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using vl::fixtures::encoded;
using vl::fixtures::facePicture;
using vl::fixtures::group;
using vl::fixtures::noisy;
using vl::fixtures::view;
using vl::fixtures::vStack;

// Four pictures of about 1 MB each, just within what one module may carry, each on an Image view.
const vl::Patch& soundWith4MBOfPictures() {
    static const vl::Patch sound = [] {
        vl::Patch::Node module = group("g", {vl::fixtures::node("osc")});
        module.setName("Photos");
        vl::PanelView face = vStack("root");
        std::vector<vl::PanelImage> pictures;
        std::int64_t total = 0;
        for (int i = 0; i < 4; ++i) {
            const vl::Bytes data = encoded(noisy(620, 590, i), "PNG");
            total += std::int64_t(data.size());
            pictures.push_back(facePicture(vl::pictureID(data), "Photo", data, 620, 590));
            vl::PanelView image = view("image" + std::to_string(i), vl::PanelView::Kind::image);
            image.image = pictures.back().id;
            face.children.push_back(image);
        }
        if (total > vl::FacePictureLimits::moduleBytes || total < vl::FacePictureLimits::moduleBytes * 9 / 10)
            throw std::runtime_error("the pictures should come to just under 4 MB, not " + std::to_string(total));
        module.editGroup()->panel = face;
        module.editGroup()->images = pictures;
        vl::Patch made = vl::Patch::defaultPatch();
        made.nodes.push_back(module);
        if (vl::firstFacePictureProblem(made.nodes)) throw std::runtime_error("the sound should pass the checks");
        return made;
    }();
    return sound;
}

std::int64_t pictureBytes(const vl::Patch& sound) {
    std::int64_t total = 0;
    for (const vl::PanelImage& picture : *sound.nodes.back().group()->images) total += std::int64_t(picture.data.size());
    return total;
}

void BM_CheckFacePictures(benchmark::State& state) {
    const vl::Patch& sound = soundWith4MBOfPictures();
    for (auto _ : state) benchmark::DoNotOptimize(vl::firstFacePictureProblem(sound.nodes));
    state.SetBytesProcessed(state.iterations() * pictureBytes(sound));
}
BENCHMARK(BM_CheckFacePictures)->Unit(benchmark::kMicrosecond);

void BM_DecodeFacePictures(benchmark::State& state) {
    const vl::Patch& sound = soundWith4MBOfPictures();
    for (auto _ : state)
        for (const vl::PanelImage& picture : *sound.nodes.back().group()->images) {
            QImage image;
            image.loadFromData(picture.data.data(), int(picture.data.size()), "PNG");
            benchmark::DoNotOptimize(image.bits());
        }
    state.SetBytesProcessed(state.iterations() * pictureBytes(sound));
}
BENCHMARK(BM_DecodeFacePictures)->Unit(benchmark::kMicrosecond);

// A photograph-like 840 × 840 PNG of about 2 MB, stored as a HEIC of under 1.5 MB.
void BM_ImportPngThatNeedsHEIC(benchmark::State& state) {
    const vl::Bytes photo = encoded(noisy(840, 840), "PNG");
    for (auto _ : state) benchmark::DoNotOptimize(vl::importFacePicture(photo, "Photo", 1, false));
    state.counters["png_bytes"] = double(photo.size());
    state.counters["heic_bytes"] = double(vl::importFacePicture(photo, "Photo", 1, false).data.size());
}
// The encoder works on threads of its own, so the time that counts is the time on the clock.
BENCHMARK(BM_ImportPngThatNeedsHEIC)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
