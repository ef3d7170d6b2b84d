// Paste as New Sound without widgets: the alert's informative text for every kind of failure, and
// the opening of a pasted link or patch text as a new sound of the library.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/commands/PasteAsNewSound.h"
#include "app/library/PatchStore.h"
#include "app/model/ShareLink.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/CompactPatchText.h"

#include <stdexcept>

namespace {

using vl::SynthModel;
using vltest::ModelTest;
using vltest::sound;

TEST(PasteFailureText, ChosenFromTheError) {
    const struct {
        std::exception_ptr failure;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(vl::PatchOperationError("for the model", "For people.")), "For people."},
        {std::make_exception_ptr(vl::PatchOperationError("for the model")), "The operation couldn’t be completed."},
        {std::make_exception_ptr(vl::Vlpl::Problem(3, "unknown module kind")), "Line 3: unknown module kind"},
        {std::make_exception_ptr(vl::PastedSoundError("That isn't a Vellora link or a sound's text.")),
         "That isn't a Vellora link or a sound's text."},
        {std::make_exception_ptr(std::runtime_error("")), "The operation couldn’t be completed."},
        {std::make_exception_ptr(42), "The operation couldn’t be completed."},
    };
    for (const auto& each : cases) EXPECT_EQ(vl::pasteFailureText(each.failure), each.text);
}

// The tersest pasted text, bare module lines of ten bytes or so, as a share link and as the text
// itself: making its sound holds under nine times each byte more of the text at its peak, the sound's
// own 72 bytes a node included. The text is read where the link's decoding or the paste's trimming
// left it, and the sound read is the one given track notes: neither is copied.
TEST(PastedSound, TheTersestTextOpensInUnderNineTimesEachByteMore) {
    using vl::testsupport::CompactShape;
    struct Case {
        const char* form;
        std::string (*pasted)(const std::string& text);
    };
    const Case cases[] = {
        {"patch text", [](const std::string& text) { return text; }},
        {"share link", [](const std::string& text) { return *vl::shareLink(text); }},
    };
    constexpr std::size_t count = 2000;
    for (const Case& c : cases) {
        double peak[2] = {}, bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string text = vl::testsupport::compactPatchText(CompactShape::modulesAlone, i == 0 ? count : 10 * count);
            bytes[i] = double(text.size());
            const std::string pasted = c.pasted(text);
            const vltest::AllocationTrap trap;
            const vl::Patch sound = vl::pastedSound(pasted);
            peak[i] = double(trap.peakBytes());
            ASSERT_EQ(sound.nodes.size(), i == 0 ? count : 10 * count) << c.form;
            EXPECT_EQ(sound.nodes, vl::Vlpl::parse(text, "id").nodes) << c.form;
        }
        const double perByte = (peak[1] - peak[0]) / (bytes[1] - bytes[0]);
        EXPECT_LT(perByte, 9) << c.form << ": " << perByte << " for each byte more";
    }
}

using PasteAsNewSound = ModelTest;

TEST_F(PasteAsNewSound, APastedLinkOrTextOpensAsANewSoundOfTheLibrary) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    const std::string text = vl::Vlpl::text(vl::Patch::defaultPatch());
    const std::size_t before = store().patches().size();
    for (const std::string& pasted : {text, *vl::shareLink(text), "  " + *vl::shareLink(text) + "\n"}) {
        vl::importPastedSound(model, pasted);
        EXPECT_NE(model.patch().id, "mine");
        EXPECT_TRUE(store().patch(model.patch().id).has_value()) << "added to the library";
    }
    EXPECT_EQ(store().patches().size(), before + 3);
}

TEST_F(PasteAsNewSound, WhatCannotOpenChangesNothing) {
    SynthModel& model = makeModel(sound("mine", "Mine"));
    const std::size_t before = store().patches().size();
    const struct {
        std::string pasted;
        std::string text;
    } cases[] = {
        {"", "That isn't a Vellora link or a sound's text."},
        {"just words", "That isn't a Vellora link or a sound's text."},
        {"osc = nothing.here@1()", ""}, // the reader's line and message, filled in below
    };
    for (const auto& each : cases) {
        std::string shown;
        try {
            vl::importPastedSound(model, each.pasted);
            ADD_FAILURE() << "opened " << each.pasted;
        } catch (...) {
            shown = vl::pasteFailureText(std::current_exception());
        }
        if (!each.text.empty()) EXPECT_EQ(shown, each.text);
        else EXPECT_TRUE(shown.starts_with("Line ")) << shown;
        EXPECT_EQ(model.patch().id, "mine");
        EXPECT_EQ(store().patches().size(), before);
    }
}

} // namespace
