// What the editing model's tests share: a library on a temporary folder under a manual clock (which
// the model's tasks sleep on too), an audio host on the null output that is never started (so its
// part engines take a new sound only when a test renders them, and a busy engine answers at once),
// and the model over both.
#pragma once

#include "HostFixtures.h"
#include "LibraryFixtures.h"
#include "SynthEngine/tests/PatchFixtures.h"
#include "app/model/SynthModel.h"
#include "app/visuals/BuiltInShader.h"
#include "platform/foundation/UndoManager.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vltest {

// A visual other than "Pulse": a shader of one knob.
inline vl::Visual otherVisual() {
    return vl::Visual(vl::VisualShader{"Glow", "float4 scene() { return 0; }", {{"Size", 0, 1, 0.5f}}});
}

// The refusal the edit throws; a refusal without words when it throws none.
inline vl::PatchOperationError refusalOf(const std::function<void()>& edit) {
    try {
        edit();
    } catch (const vl::PatchOperationError& refusal) {
        return refusal;
    }
    return vl::PatchOperationError("");
}

class ModelTest : public LibraryTest {
protected:
    ModelTest() : host_(48000, [](std::chrono::microseconds) {}) {}
    ~ModelTest() override {
        model_.reset();
        close();
    }

    vl::AudioHost& host() { return *host_.host; }
    vl::SynthModel& model() { return *model_; }

    // Makes the model over the library (opened first when there is none) and the host.
    vl::SynthModel& makeModel(vl::Patch sound = vl::Patch::defaultPatch()) {
        if (!store_) open();
        model_.reset();
        model_ = std::make_unique<vl::SynthModel>(host(), std::move(sound), store_.get(), clock_, lifecycle_);
        return *model_;
    }
    // The same without a library.
    vl::SynthModel& makeModelWithoutLibrary(vl::Patch sound = vl::Patch::defaultPatch()) {
        model_.reset();
        model_ = std::make_unique<vl::SynthModel>(host(), std::move(sound), nullptr, clock_, lifecycle_);
        return *model_;
    }

    // One buffer of the selected part, as the audio thread would render it: the engine takes the
    // newest sound loaded and hands back the ones before.
    void renderSelectedPart() {
        std::array<float, 64> left{}, right{};
        se_engine_render(host().engine()->handle(), left.data(), right.data(), 64);
    }
    // Loads the selected part's sound again and again, rendering nothing, until its engine is busy.
    void fillEngine() {
        for (int load = 0; load < 16; ++load) {
            try {
                host().loadIntoEngine(host().partPatches()[std::size_t(host().selectedPart())],
                                      host().selectedPart());
            } catch (const vl::PatchError& error) {
                ASSERT_EQ(error.errorCase(), vl::PatchError::Case::busy);
                return;
            }
        }
        FAIL() << "the engine never became busy";
    }
    // Graphs the selected part's engine has been handed.
    std::uint64_t loads() { return vl::fixtures::loadsOf(*host().engine()); }

    // The open sound with a setting changed.
    vl::Patch withSetting(const std::string& node, const std::string& setting, float value) {
        vl::Patch edited = model().patch();
        edited.setParam(node, setting, value);
        return edited;
    }

    vl::fixtures::TestHost host_;
    std::unique_ptr<vl::SynthModel> model_;
};

} // namespace vltest
