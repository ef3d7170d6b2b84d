// The code pane's state: whether it shows, kept across runs; values that tell only when they change;
// the selection in characters over a selected range in UTF-16 units; toasts that clear themselves.
#include "ModelFixtures.h"
#include "app/model/CodeEditorState.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/MemorySettings.h"
#include "platform/foundation/SettingsKeys.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vl::CodeEditorState;
using vl::TextRange;

TEST(CodeEditorState, WhetherThePaneShowsOutlivesTheRun) {
    vl::MemorySettings settings;
    vl::ManualClock clock;
    {
        CodeEditorState state(&settings, clock);
        EXPECT_FALSE(state.isOpen()) << "hidden when nothing is stored";
        QSignalSpy told(&state, &CodeEditorState::isOpenChanged);
        state.setIsOpen(true);
        EXPECT_EQ(told.count(), 1);
    }
    CodeEditorState restarted(&settings, clock);
    EXPECT_TRUE(restarted.isOpen());

    // Every assignment is written, also of the value held: the settings win over what was stored
    // elsewhere meanwhile.
    settings.set(vl::SettingsKey::showsCode, false);
    QSignalSpy told(&restarted, &CodeEditorState::isOpenChanged);
    restarted.setIsOpen(true);
    EXPECT_EQ(told.count(), 0);
    EXPECT_TRUE(settings.boolean(vl::SettingsKey::showsCode));

    CodeEditorState withoutSettings;
    EXPECT_FALSE(withoutSettings.isOpen());
    withoutSettings.setIsOpen(true);
    EXPECT_TRUE(withoutSettings.isOpen());
}

TEST(CodeEditorState, AnEqualValueIsStoredWithoutTelling) {
    CodeEditorState state;
    QSignalSpy draft(&state, &CodeEditorState::draftChanged);
    QSignalSpy range(&state, &CodeEditorState::selectedRangeChanged);
    QSignalSpy message(&state, &CodeEditorState::messageChanged);
    state.setDraft("osc = Sine()");
    state.setDraft(QString("osc = ") + "Sine()");
    state.setSelectedRange(TextRange{1, 2});
    state.setSelectedRange(TextRange{1, 2});
    state.setSelectedRange(TextRange{1, 3});
    state.setMessage(vl::CodeMessage{"Hi", std::nullopt});
    state.setMessage(vl::CodeMessage{"Hi", std::nullopt});
    state.setMessage(vl::CodeMessage{"Hi", QString("https://x")});
    EXPECT_EQ(draft.count(), 1);
    EXPECT_EQ(range.count(), 2);
    EXPECT_EQ(message.count(), 2);
}

TEST(CodeEditorState, TheSelectionCountsCharactersOverUtf16Units) {
    // "a", a piano outside the Basic Multilingual Plane (two units), "e" with a combining accent (two
    // units, one character), "z".
    const QString draft = QString::fromUtf8("a\U0001F3B9e\u0301z");
    struct Case {
        std::optional<TextRange> units;
        std::optional<TextRange> characters;
    };
    const Case cases[] = {
        {TextRange{0, 0}, TextRange{0, 0}},
        {TextRange{3, 0}, TextRange{2, 0}}, // after the piano
        {TextRange{1, 2}, TextRange{1, 1}}, // the piano
        {TextRange{3, 3}, TextRange{2, 2}}, // the accented e and z
        {TextRange{6, 0}, TextRange{4, 0}}, // the end
        {TextRange{2, 0}, std::nullopt},    // inside the piano
        {TextRange{4, 1}, std::nullopt},    // between e and its accent
        {TextRange{5, 2}, std::nullopt},    // past the end
        {TextRange{7, 0}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    CodeEditorState state;
    state.setDraft(draft);
    for (const Case& c : cases) {
        state.setSelectedRange(c.units);
        EXPECT_EQ(state.selection(), c.characters) << (c.units ? c.units->start : -1);
        if (c.characters) {
            state.setSelectedRange(std::nullopt);
            state.setSelection(c.characters);
            EXPECT_EQ(state.selectedRange(), c.units);
        }
    }
    // A caret past the end of a short draft reads as no selection, and cannot be set.
    state.setDraft("abc");
    state.setSelectedRange(TextRange{5, 0});
    EXPECT_EQ(state.selection(), std::nullopt);
    state.setSelection(TextRange{4, 0});
    EXPECT_EQ(state.selectedRange(), std::nullopt);
}

TEST(CodeEditorState, AToastClearsItselfUnlessAnotherTookItsPlace) {
    vl::ManualClock clock;
    CodeEditorState state(nullptr, clock);
    state.showToast("Copied", CodeEditorState::toastDuration);
    clock.advance(1100ms);
    EXPECT_EQ(state.toast(), QString("Copied"));
    state.showToast("Pasted", CodeEditorState::toastDuration);
    clock.advance(200ms); // the first toast's time is up: the second stays
    EXPECT_EQ(state.toast(), QString("Pasted"));
    clock.advance(1000ms);
    EXPECT_EQ(state.toast(), std::nullopt);

    // Without a duration it shows and clears at once; observers see both.
    QSignalSpy told(&state, &CodeEditorState::toastChanged);
    state.showToast("Copied", std::nullopt);
    EXPECT_EQ(told.count(), 2);
    EXPECT_EQ(state.toast(), std::nullopt);
}

using CodePane = vltest::ModelTest;

TEST_F(CodePane, TheModelsPaneShowsAsTheLibrarysSettingsSay) {
    settings_.set(vl::SettingsKey::showsCode, true);
    EXPECT_TRUE(makeModel().code().isOpen());
    makeModel().code().setIsOpen(false);
    EXPECT_FALSE(settings_.boolean(vl::SettingsKey::showsCode));
    EXPECT_FALSE(makeModelWithoutLibrary().code().isOpen());
}

} // namespace
