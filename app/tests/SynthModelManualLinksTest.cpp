// Performing manual links on a real editing model under the manual clock: opening sounds, showing
// and playing songs, spotlights that last 6 s, focus links that open their sound when needed, and
// listen phrases handed to the preview player.
#include "ModelFixtures.h"
#include "app/audio/PcmBuffer.h"
#include "app/manual/BuiltInTutorials.h"
#include "app/manual/ManualLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::ManualLink;
using vltest::ModelTest;

// Parses an address with a predicate that accepts only built-in tutorial ids. On a parse failure
// it records a non-fatal failure that names the address and returns a placeholder open link, so
// the test goes on to its own checks instead of throwing from value().
ManualLink linkOf(std::string_view address) {
    const std::optional<ManualLink> link =
        ManualLink::parse(address, [](std::string_view id) { return vl::isBuiltInTutorial(id); });
    EXPECT_TRUE(link) << address;
    return link.value_or(ManualLink{ManualLink::OpenPatch{"?"}});
}

// The link of a box that opens a sound before pointing at something of it.
ManualLink focusIn(std::string patch, std::string_view focus) {
    // The inner link goes into a shared pointer to const, so the focus-in value can be copied
    // without copying the link it wraps.
    return ManualLink{ManualLink::FocusIn{std::move(patch), std::make_shared<const ManualLink>(linkOf(focus))}};
}

class ManualLinks : public ModelTest {
protected:
    ManualLinks() { makeModel(); }

    // Runs the main thread's events until the listen renders are back.
    void waitForListenRenders() {
        // Listen phrases render away from the test and come back through the event loop, so the
        // loop is driven until none are pending. The 30000 ms cap turns a render that never
        // returns into failed expectations instead of a hung test.
        QElapsedTimer waited;
        waited.start();
        while (model().pendingListenRenders() > 0 && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more pass delivers events that were posted while the count was dropping to zero.
        QCoreApplication::processEvents();
    }
};

// Names are matched without regard to case, and %20 in the address decodes to a space, so
// "round%20saw%20bass" finds "Round Saw Bass".
TEST_F(ManualLinks, OpenFindsInitFactoryAndLibrarySoundsWithoutRegardToCase) {
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:open?patch=round%20saw%20bass")));
    EXPECT_EQ(model().patch().name, "Round Saw Bass");
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:open?patch=INIT")));
    EXPECT_EQ(model().patch().name, "Init");

    vl::Patch own = vl::Patch::defaultPatch();
    own.id = "mine";
    own.name = "My Own Pad";
    // The sound is added to the store after the model exists, so lookups must read the store each
    // time a link is performed.
    store().add(own);
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:open?patch=my%20own%20pad")));
    EXPECT_EQ(model().patch().name, "My Own Pad");

    // A name that matches nothing must return false and leave the open sound equal to this copy.
    const vl::Patch before = model().patch();
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:open?patch=No%20Such%20Sound")));
    EXPECT_EQ(model().patch(), before);
}

TEST_F(ManualLinks, AFocusSpotlightsItsTargetForSixSeconds) {
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:focus?module=amp&param=release")));
    ASSERT_TRUE(model().spotlight());
    EXPECT_EQ(model().spotlight()->param, "release");
    // At 5900 ms the spotlight remains; the 100 ms step that follows makes exactly 6 s, and by
    // then it has gone.
    clock_.advance(5900ms);
    EXPECT_TRUE(model().spotlight());
    clock_.advance(100ms);
    EXPECT_FALSE(model().spotlight());

    // A later focus restarts the time.
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:focus?module=amp")));
    // After 4 s plus 4 s, 8 s have passed since the first of these two focuses, past its 6 s. The
    // spotlight is still lit only because the second focus restarted the time 4 s ago.
    clock_.advance(4s);
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:focus?module=amp&param=attack")));
    clock_.advance(4s);
    ASSERT_TRUE(model().spotlight());
    EXPECT_EQ(model().spotlight()->param, "attack");

    // An unknown module or panel makes the link fail, and no spotlight is set for it.
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:focus?module=nothing")));
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:focus?panel=grain")));
}

TEST_F(ManualLinks, AFocusInOpensItsSoundOnlyWhenTheOpenOneLacksTheTarget) {
    // Init has an amplitude envelope: it stays open.
    EXPECT_TRUE(model().performManualLink(focusIn("Round Saw Bass", "vellora:focus?module=amp&param=attack")));
    // The amplitude target exists in the default sound, so the named sound is not opened.
    EXPECT_EQ(model().patch().name, vl::Patch::defaultPatch().name);
    ASSERT_TRUE(model().spotlight());

    // Init has no filter: the sound opens, then the cutoff lights.
    EXPECT_TRUE(model().performManualLink(focusIn("Round Saw Bass", "vellora:focus?panel=cutoff")));
    EXPECT_EQ(model().patch().name, "Round Saw Bass");
    ASSERT_TRUE(model().spotlight());
    EXPECT_EQ(model().spotlight()->param, "cutoff");

    // A sound that does not exist leaves the open one, and the focus answers for itself.
    EXPECT_FALSE(model().performManualLink(focusIn("Nope", "vellora:focus?module=granular")));
    EXPECT_EQ(model().patch().name, "Round Saw Bass");
}

TEST_F(ManualLinks, ShowAndSongsGoThroughTheShellsActions) {
    // Show and song links have nothing to call until the shell sets these callbacks, so they
    // report false.
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:show?view=song"))); // no action yet
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:song?name=Night%20Drive")));
    int shown = 0;
    std::vector<std::string> played;
    model().showSong = [&] { ++shown; };
    model().playSong = [&](const vl::Song& song) { played.push_back(song.name); };

    EXPECT_TRUE(model().performManualLink(linkOf("vellora:show?view=song")));
    // Only the song view is shown: "rack" is refused, and the count below proves it made no call.
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:show?view=rack")));
    EXPECT_EQ(shown, 1);
    // Song names also match without regard to case, so the lower-case name plays "Night Drive".
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:song?name=night%20drive")));
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:song?name=Day%20Drive")));
    EXPECT_EQ(played, std::vector<std::string>{"Night Drive"});
    // This tutorial id parses, because linkOf accepts built-in ids, but performing it here still
    // returns false.
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:tutorial?id=filters")));
}

TEST_F(ManualLinks, AListenPhraseIsOneStereoBufferAtTheEnginesRateAndLeavesTheSoundAlone) {
    std::vector<vl::PcmBuffer> phrases;
    model().onListenPhrase = [&](const vl::PcmBuffer& buffer) { phrases.push_back(buffer); };
    const vl::Patch before = model().patch();
    // Undo version and patch are recorded so that a phrase rendered from another sound is shown to
    // make no edit and no undo step.
    const unsigned before_version = model().undoVersion();

    EXPECT_TRUE(model().performManualLink(linkOf("vellora:listen?patch=Round%20Saw%20Bass&phrase=bass")));
    waitForListenRenders();
    ASSERT_EQ(phrases.size(), 1u);
    EXPECT_EQ(phrases[0].channels.size(), 2u);
    EXPECT_EQ(phrases[0].sampleRate, host().engine()->sampleRate());
    EXPECT_GT(phrases[0].frames(), 0u);
    EXPECT_EQ(host().previewPlayer().keptCount(), 1u) << "the phrase went to the preview player";
    EXPECT_EQ(model().patch(), before);
    EXPECT_EQ(model().undoVersion(), before_version);

    // A setting the sound lacks: nothing plays.
    EXPECT_FALSE(model().performManualLink(linkOf("vellora:listen?patch=Init&set=osc1.detune:0.25")));
    waitForListenRenders();
    EXPECT_EQ(phrases.size(), 1u);
}

TEST_F(ManualLinks, ANewerListenOrAnOpenedSoundDropsAPhraseStillRendering) {
    std::vector<vl::PcmBuffer> phrases;
    model().onListenPhrase = [&](const vl::PcmBuffer& buffer) { phrases.push_back(buffer); };
    // The second listen starts before the first render is back; only its phrase may be delivered.
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:listen?patch=Round%20Saw%20Bass")));
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:listen?patch=Init")));
    waitForListenRenders();
    EXPECT_EQ(phrases.size(), 1u);

    EXPECT_TRUE(model().performManualLink(linkOf("vellora:listen?patch=Init")));
    // Opening a sound while a phrase renders discards that phrase, so the count stays at the one
    // from before.
    EXPECT_TRUE(model().performManualLink(linkOf("vellora:open?patch=Init")));
    waitForListenRenders();
    EXPECT_EQ(phrases.size(), 1u);
}

} // namespace
