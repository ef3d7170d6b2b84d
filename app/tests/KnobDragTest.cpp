/*
 * Checks how the rack turns pointer movement and typed text into knob values. KnobDrag takes
 * translations measured from the press. It begins a drag once the pointer has moved two points,
 * and it scales each new piece of movement by a speed that drops with sideways distance and with
 * the fine key. KnobLook maps a span of the value range onto the whole knob and builds the
 * accessibility texts. KnobEntryPrompt holds one typed-value request at a time: ask opens it,
 * setTyped edits the text, and set or cancel closes it, with onChange telling the dialog after
 * each step.
 */
#include "RackFixtures.h"
#include "app/rack/KnobDrag.h"
#include "app/rack/KnobEntry.h"

#include "SynthEngine/catalog/ModuleCatalog.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Moves a drag through the points (translations from the press) and gives the last position.
double dragThrough(KnobDrag& drag, std::initializer_list<std::pair<double, double>> points, double start = 0,
                   bool fineKey = false) {
    // Starting at start means a drag that never begins, such as a click under two points, gives
    // back the position it was given.
    double position = start;
    for (const auto& [w, h] : points)
        if (const auto move = drag.move(w, h, fineKey, start)) position = move->position;
    return position;
}

TEST(KnobDrag, OneHundredEightyPointsUpTakeTheKnobFromZeroToOneAndAMoveDownLowersItAtOnce) {
    KnobDrag drag;
    // At speed 1 each point upward is 1/180 of the travel, so -90 gives 0.5 and -180 gives 1.0.
    EXPECT_DOUBLE_EQ(dragThrough(drag, {{0, -90}, {0, -180}}), 1.0);
    EXPECT_FALSE(drag.fine());
    // The drag has not been ended, so this continues from 1 and the extra 220 points are clamped
    // away.
    EXPECT_DOUBLE_EQ(dragThrough(drag, {{0, -400}}), 1.0); // past the end, it stays at 1
    // The clamped 1 becomes the base for the next piece of movement, so one point down from -400
    // lowers the knob by 1/180 straight away.
    EXPECT_DOUBLE_EQ(dragThrough(drag, {{0, -399}}), 1.0 - 1.0 / 180); // no dead zone to win back
    // end reports whether a drag was in progress, so a second call gives false.
    EXPECT_TRUE(drag.end());
    EXPECT_FALSE(drag.isDragging());
    EXPECT_FALSE(drag.end());
}

TEST(KnobDrag, BeginsAtTheFirstMovementOfTwoPointsFromTheShownPosition) {
    KnobDrag drag;
    // The length of (1, -1) is about 1.41, under the two-point threshold, so move gives nothing.
    EXPECT_FALSE(drag.move(1, -1, false, 0.5)); // under 2 points: a click, no drag
    const auto first = drag.move(0, -18, false, 0.5);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->began);
    // 0.5 shown plus 18 points at 1/180 each gives 0.6.
    EXPECT_DOUBLE_EQ(first->position, 0.6);
    const auto second = drag.move(0, -36, false, 0.9); // the shown position no longer matters
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->began);
    // The second move adds the 18 points since the last movement to 0.6, giving 0.7, and ignores
    // the 0.9 passed in.
    EXPECT_DOUBLE_EQ(second->position, 0.7);
}

TEST(KnobDrag, SpeedSlowsSidewaysAndWithTheFineKey) {
    const struct {
        double sideways;
        bool fineKey;
        double speed;
    } cases[] = {{0, false, 1},      {40, false, 1},      {-80, false, 0.5},  {120, false, 1.0 / 3},
                 {2000, false, 0.1}, {0, true, 0.1},      {80, true, 0.05},   {5000, true, 0.01}};
    // In this table, up to 40 points sideways keeps full speed. Beyond that the speed is 40
    // divided by the sideways distance (80 gives 0.5, 120 gives 1/3), bottoming at 0.1. The fine
    // key scales the result by a tenth, bottoming at 0.01.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(KnobDrag::speed(c.sideways, c.fineKey), c.speed) << c.sideways;
}

TEST(KnobDrag, TheFineKeyGivesATenthAndSaysFine) {
    KnobDrag drag;
    // 180 points up at a tenth of the speed reaches only 0.1.
    EXPECT_NEAR(dragThrough(drag, {{0, -90}, {0, -180}}, 0, true), 0.1, 1e-12);
    EXPECT_TRUE(drag.fine());
    // Ending the drag clears the fine state along with the drag.
    drag.end();
    EXPECT_FALSE(drag.fine());
}

TEST(KnobDrag, EightyPointsSidewaysHalveTheSpeedAndChangingSpeedNeverJumps) {
    KnobDrag drag;
    // At 80 points sideways the speed is 0.5, so 180 points up reach 0.5. Any speed below 1 makes
    // fine() report true.
    EXPECT_NEAR(dragThrough(drag, {{80, -90}, {80, -180}}), 0.5, 1e-12);
    EXPECT_TRUE(drag.fine());
    KnobDrag mixed;
    // Half the way at full speed, then sideways: only the distance since the last movement counts.
    EXPECT_NEAR(dragThrough(mixed, {{0, -90}, {80, -180}}), 0.5 + 0.25, 1e-12);
}

// Builds a look with the given value and a span of 0.25 to 0.75 of the value range.
KnobLook spanned(float value) {
    return vltest::mixLook(value, KnobScale::Span{0.25, 0.75});
}

// Values below the span show at 0 and values above it show at 1. A full 180-point drag from the
// shown 0 lands on shown 1, which maps back to the span's upper end, 0.75.
TEST(KnobDrag, ASpanMapsItsPartOfTheTravelOntoTheWholeKnob) {
    EXPECT_DOUBLE_EQ(spanned(0.5f).shownPosition(), 0.5);
    EXPECT_DOUBLE_EQ(spanned(0.2f).shownPosition(), 0);
    EXPECT_DOUBLE_EQ(spanned(0.9f).shownPosition(), 1);
    KnobLook look = spanned(0.25f);
    KnobDrag drag;
    const double end = dragThrough(drag, {{0, -180}}, look.shownPosition());
    EXPECT_FLOAT_EQ(look.scale.valueAtShown(0), 0.25f);
    EXPECT_FLOAT_EQ(look.scale.valueAtShown(end), 0.75f);
}

TEST(KnobLook, AccessibilityStepsAndTextsFollowTheShownTravel) {
    KnobLook look = spanned(0.5f);
    // One accessibility step moves the value by 0.025, a twentieth of the span's 0.5 width.
    EXPECT_FLOAT_EQ(look.steppedValue(+1), 0.525f);
    EXPECT_FLOAT_EQ(look.steppedValue(-1), 0.475f);
    look.value = 0.75f;
    EXPECT_FLOAT_EQ(look.steppedValue(+1), 0.75f); // kept at the end
    // With no default set there is nothing to reset to, so the title is empty.
    EXPECT_EQ(look.resetTitle(), "");
    look.defaultValue = 0.5f;
    EXPECT_EQ(look.resetTitle(), "Reset to " + look.scale.textFor(0.5f));
    // An idle text replaces the value line. The accessibility value keeps the number and adds the
    // idle text in lower case after ", not used: ".
    look.idle = "Tape only";
    EXPECT_EQ(look.valueLine(), "Tape only");
    EXPECT_EQ(look.accessibilityValue(), look.scale.textFor(0.75f) + ", not used: tape only");
}

// applied records every value the entry's apply callback receives, and changes counts the prompt's
// onChange calls.
struct KnobEntryTest : testing::Test {
    KnobEntryPrompt prompt;
    std::vector<float> applied;
    int changes = 0;
    KnobEntryTest() {
        prompt.onChange = [this] { ++changes; };
    }
    // Makes a cutoff entry whose current value defaults to 440 Hz.
    KnobEntry entry(float current = 440) {
        KnobEntry made;
        made.title = "Cutoff";
        made.scale = vltest::cutoffScale();
        made.current = current;
        made.apply = [this](float value) { applied.push_back(value); };
        return made;
    }
};

TEST_F(KnobEntryTest, ReadsTheRangeAndTheCurrentValue) {
    prompt.ask(entry());
    ASSERT_TRUE(prompt.entry());
    // The message comes from the scale's range and the placeholder from the current value's text.
    EXPECT_EQ(prompt.entry()->message(), "From 20 Hz to 20.0 kHz.");
    EXPECT_EQ(prompt.entry()->placeholder(), "440 Hz");
    EXPECT_EQ(prompt.entry()->title, "Cutoff");
}

// "30k" reads as 30000 and is clamped to the 20 kHz maximum. Blank text applies nothing and
// reports no problem, so the request simply closes. Text that does not read keeps the request
// open. The quoted text is cut to its first 24 characters plus an ellipsis.
TEST_F(KnobEntryTest, SetAppliesWhatReadsClampedAndKeepsTextThatDoesNotReadWithTheReason) {
    const std::string longText(40, 'x');
    const struct {
        std::string typed;
        std::optional<float> value;
        std::optional<std::string> problem; // the request stays open, saying this
    } cases[] = {
        {"1.5k", 1500.0f, std::nullopt},
        {"30k", 20000.0f, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"  ", std::nullopt, std::nullopt},
        {"hello", std::nullopt, "Can't read “hello” as Cutoff. Type a number like 440 Hz."},
        {"12 parsecs", std::nullopt, "Can't read “12 parsecs” as Cutoff. Type a number like 440 Hz."},
        {longText, std::nullopt, "Can't read “" + longText.substr(0, 24) + "…” as Cutoff. Type a number like 440 Hz."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        applied.clear();
        prompt.ask(entry());
        // The count is taken after ask so that only the change caused by set is compared.
        const int asked = changes;
        prompt.setTyped(c.typed);
        EXPECT_EQ(prompt.set(), c.value);
        EXPECT_EQ(applied, c.value ? std::vector<float>{*c.value} : std::vector<float>{});
        EXPECT_EQ(prompt.entry().has_value(), c.problem.has_value()); // closed unless the text did not read
        EXPECT_EQ(prompt.problem(), c.problem);
        EXPECT_EQ(changes, asked + 1) << "the dialog is told what Set made of the text";
        if (!c.problem) continue;
        // Mending the text takes the reason away; Cancel still closes without applying.
        prompt.setTyped(c.typed + "!");
        EXPECT_EQ(prompt.problem(), std::nullopt);
        prompt.cancel();
        EXPECT_FALSE(prompt.entry());
        EXPECT_TRUE(applied.empty());
    }
}

// The option names are matched without regard to case: "square" gives index 2. "Triangle" matches
// no option, so the problem lists the three choices.
TEST_F(KnobEntryTest, AChoiceKnobNamesItsChoicesWhenTheTextDoesNotRead) {
    ModuleCatalog::Param wave;
    wave.name = "wave";
    wave.min = 0;
    wave.max = 2;
    wave.step = 1;
    wave.options = {"Sine", "Saw", "Square"};
    KnobEntry choices = entry(1);
    choices.title = "Wave";
    choices.scale = KnobScale::forSetting(wave, std::nullopt);
    prompt.ask(choices);
    prompt.setTyped("Triangle");
    EXPECT_FALSE(prompt.set());
    EXPECT_EQ(prompt.problem(), "Can't read “Triangle” as Wave. Type one of Sine, Saw or Square.");
    prompt.setTyped("square");
    EXPECT_EQ(prompt.set(), 2.0f);
    EXPECT_FALSE(prompt.entry());
}

// Cancel leaves the typed text in place. A new ask clears it and gives the entry a new id, even
// while a request is already open.
TEST_F(KnobEntryTest, CancelNeverAppliesAndANewRequestEmptiesTheField) {
    prompt.ask(entry());
    prompt.setTyped("1k");
    prompt.cancel();
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(prompt.entry());
    EXPECT_EQ(prompt.typed(), "1k"); // kept until the next request
    prompt.ask(entry(440));
    prompt.setTyped("2k");
    const QUuid first = prompt.entry()->id;
    prompt.ask(entry(880));
    EXPECT_NE(prompt.entry()->id, first);
    EXPECT_EQ(prompt.typed(), "");
    EXPECT_EQ(prompt.entry()->placeholder(), "880 Hz");
    // Six prompt calls come before this line, and the dialog was told of four of them.
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(prompt.set()); // an empty field reads as nothing
    EXPECT_TRUE(applied.empty());
}

} // namespace
} // namespace vl
