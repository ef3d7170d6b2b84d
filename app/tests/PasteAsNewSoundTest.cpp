// Paste as New Sound without widgets: the alert's informative text for every kind of failure, and
// the opening of a pasted link or patch text as a new sound of the library.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/commands/PasteAsNewSound.h"
#include "app/library/PatchStore.h"
#include "app/model/ShareLink.h"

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
