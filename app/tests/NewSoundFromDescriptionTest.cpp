// New Sound from Description… without widgets, over an inventSound hook that the test answers: the
// made sound is stored as the user's own and opened, a failure stays in the sheet, Cancel stops the
// request and drops its late answer.
#include "ModelFixtures.h"
#include "app/commands/NewSoundFromDescription.h"
#include "app/designs/SoundDesign.h"
#include "app/library/PatchStore.h"

#include <QSignalSpy>

namespace {

using vl::InventedSound;
using vl::NewSoundFromDescription;
using State = NewSoundFromDescription::State;

// A fixed answer for the hook: a bass with one saw oscillator an octave down. The first test
// compares the opened patch against madeDesign().makePatch(), so a change here moves both sides of
// that comparison alike.
vl::SoundDesign madeDesign() {
    vl::SoundDesign design;
    design.slug = "made-1a2b3c4d";
    design.name = "Velvet Bass";
    design.kind = vl::PatchKind::bass;
    design.oscillators = {{.wave = vl::SoundDesign::Osc::Wave::saw, .octave = -1}};
    design.amp = {0.005f, 0.2f, 0.8f, 0.2f};
    design.level = 0.4f;
    return design;
}

// The hook the model calls to invent a sound: each description asked is recorded, its done
// callback is kept in `pending` so a test answers later or never, and the returned stop function
// only counts its calls in `stops`.
class NewSoundRequest : public vltest::ModelTest {
protected:
    NewSoundRequest() {
        makeModel();
        model().inventSound = [this](const std::string& description, vl::SynthModel::InventSoundDone done) {
            asked.push_back(description);
            // Each call replaces the kept callback, so only the latest request can be answered.
            pending = std::move(done);
            return std::function<void()>([this] { ++stops; });
        };
    }
    std::vector<std::string> asked;
    vl::SynthModel::InventSoundDone pending;
    int stops = 0;
};

TEST_F(NewSoundRequest, MakesTheUsersOwnSoundUnderTheRecipesNameAndOpensIt) {
    NewSoundFromDescription request(model());
    QSignalSpy finished(&request, &NewSoundFromDescription::finished);
    EXPECT_FALSE(request.canMake());
    request.setDescription("   ");
    EXPECT_FALSE(request.canMake());
    // The description reaches the hook trimmed ("  a velvet bass " is asked as "a velvet bass"),
    // and one of spaces only keeps canMake false.
    request.setDescription("  a velvet bass ");
    ASSERT_TRUE(request.canMake());
    const std::size_t before = store_->patches().size();
    request.make();
    EXPECT_EQ(asked, (std::vector<std::string>{"a velvet bass"}));
    EXPECT_TRUE(request.isWorking());
    EXPECT_FALSE(request.canMake());
    request.make(); // ignored while working
    EXPECT_EQ(asked.size(), 1u);

    // Answering through `pending` runs the success path at once: the state goes back to editing,
    // finished(true) is emitted once and the store holds one more patch.
    pending(InventedSound{madeDesign()});
    EXPECT_EQ(request.state(), State::editing);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(store_->patches().size(), before + 1);
    const vl::Patch& opened = model().patch();
    EXPECT_EQ(opened.name, "Velvet Bass");
    EXPECT_FALSE(opened.id.starts_with("factory.")) << opened.id;
    EXPECT_FALSE(store_->isFactory(opened.id));
    EXPECT_EQ(request.madeName(), "Velvet Bass");
    // Node by node, by id, the opened patch carries the recipe's parameters.
    for (const vl::Patch::Node& node : madeDesign().makePatch().nodes) {
        ASSERT_NE(opened.node(node.id), nullptr) << node.id;
        EXPECT_EQ(opened.node(node.id)->params, node.params) << node.id;
    }
    EXPECT_EQ(stops, 0);
}

TEST_F(NewSoundRequest, AFailureStaysInTheSheetUntilTheDescriptionChanges) {
    NewSoundFromDescription request(model());
    request.setDescription("glass bell");
    const vl::Patch before = model().patch();
    request.make();
    // A failure answer leaves the patch untouched and keeps its message for the sheet.
    pending(InventedSound{vl::AIFailure{"The sound didn't build."}});
    EXPECT_EQ(request.state(), State::failed);
    EXPECT_EQ(request.message().toStdString(), "The sound didn't build.");
    // After a failure the same description may be tried again.
    EXPECT_TRUE(request.canMake());
    EXPECT_EQ(model().patch(), before);
    request.setDescription("glass bells");
    EXPECT_EQ(request.state(), State::editing);
    EXPECT_TRUE(request.message().isEmpty());
}

TEST_F(NewSoundRequest, CancelStopsTheRequestAndDropsItsLateAnswer) {
    NewSoundFromDescription request(model());
    QSignalSpy finished(&request, &NewSoundFromDescription::finished);
    request.setDescription("warm pad");
    request.make();
    // Taken after make, so this is the patch shown while the request is out.
    const vl::Patch before = model().patch();
    // Cancel calls the hook's stop function once, returns to editing and emits finished(false).
    request.cancel();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(request.state(), State::editing);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    // The late answer opens nothing and emits no second finished.
    pending(InventedSound{madeDesign()});
    EXPECT_EQ(model().patch(), before);
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(NewSoundRequest, WithoutTheHookItSaysTheAIIsNotReady) {
    // With no hook, make fails at once with its own message and nothing is left pending.
    model().inventSound = nullptr;
    NewSoundFromDescription request(model());
    request.setDescription("warm pad");
    request.make();
    EXPECT_EQ(request.state(), State::failed);
    EXPECT_EQ(request.message().toStdString(), "The AI isn't ready yet.");
}

} // namespace
