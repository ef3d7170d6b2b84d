// The lesson pointer's model without a window: its motion (the eased curve, the arc of a glide, where
// a pointer that is not drawn yet starts), the geometry the overlay draws, and that each field is told
// only when it changes.
#include "app/shell/LessonPointer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace vl {
namespace {

// The first half follows 4t³, so 0.25 gives 0.0625. Inputs outside 0 to 1 give the end values.
TEST(LessonPointerMotion, TheEaseRunsInAndOutAndEndsExactlyOnOne) {
    struct Case {
        double t, e;
    };
    for (const Case& c : std::vector<Case>{{-1, 0}, {0, 0}, {0.25, 0.0625}, {0.5, 0.5}, {0.75, 0.9375}, {1, 1}, {3, 1}})
        EXPECT_DOUBLE_EQ(LessonPointer::ease(c.t), c.e) << c.t;
    // Symmetric about the middle.
    for (double t = 0.05; t < 0.5; t += 0.05) EXPECT_NEAR(LessonPointer::ease(t) + LessonPointer::ease(1 - t), 1, 1e-12);
}

// The bow is 12% of the glide's length and never more than 40, toward smaller y. A 200-long glide
// lifts 24 and a zero-length glide does not lift at all.
TEST(LessonPointerMotion, AGlideBowsUpByAShareOfItsLengthAtMostForty) {
    struct Case {
        QPointF from, to;
        double lift; // above the straight line at the middle
    };
    for (const Case& c : std::vector<Case>{{{0, 0}, {100, 0}, 12},
                                           {{0, 0}, {0, 100}, 12},
                                           {{0, 0}, {1000, 0}, 40},
                                           {{50, 50}, {50, 50}, 0},
                                           {{560, 420}, {400, 300}, 24}}) {
        const QPointF middle = LessonPointer::glidePoint(c.from, c.to, 0.5);
        const QPointF straight = (c.from + c.to) / 2;
        EXPECT_NEAR(middle.x(), straight.x(), 1e-9);
        EXPECT_NEAR(straight.y() - middle.y(), c.lift, 1e-9);
        EXPECT_EQ(LessonPointer::glidePoint(c.from, c.to, 1), c.to) << "ends exactly on the target";
        EXPECT_EQ(LessonPointer::glidePoint(c.from, c.to, 0), c.from);
    }
}

// The start is offset by (160, 120) from the target, a glide 200 long.
TEST(LessonPointerMotion, APointerNotDrawnYetStartsBelowAndRightOfItsTarget) {
    EXPECT_EQ(LessonPointer::glideStart(std::nullopt, {400, 300}), QPointF(560, 420));
    EXPECT_EQ(LessonPointer::glideStart(QPointF(10, 20), {400, 300}), QPointF(10, 20));
}

// Both control points sit 60 to the side. The sag is a quarter of the horizontal gap, with at
// least 30: a 400 gap gives 100 and a vertical wire gets 30.
TEST(LessonPointerGeometry, TheWireLeavesRightEntersLeftAndSagsAtLeastThirty) {
    struct Case {
        QPointF from, to;
        double sag;
    };
    for (const Case& c : std::vector<Case>{{{100, 100}, {100, 300}, 30}, {{100, 100}, {500, 100}, 100}, {{500, 100}, {100, 50}, 100}}) {
        const auto [c1, c2] = LessonPointer::wireControls(c.from, c.to);
        EXPECT_EQ(c1, QPointF(c.from.x() + 60, c.from.y() + c.sag));
        EXPECT_EQ(c2, QPointF(c.to.x() - 60, c.to.y() + c.sag));
    }
    // The chip is centred (90, 34) from the given point. The arrow is 18 by 27 from its tip.
    EXPECT_EQ(LessonPointer::chipCentre({10, 20}), QPointF(100, 54));
    EXPECT_EQ(LessonPointer::arrowBox({10, 20}, false), QRectF(10, 20, 18, 27));
    EXPECT_NEAR(LessonPointer::arrowBox({10, 20}, true).width(), 18 * 0.88, 1e-9) << "pressed: scaled about the tip";
}

// Setting an unchanged value sends no signal, so the six setter calls give four changes. Release
// clears pressed, chip and wire in one signal, and reset clears the position.
TEST(LessonPointerState, EachChangeIsToldOnceAndReleaseKeepsThePosition) {
    LessonPointer pointer;
    QSignalSpy changes(&pointer, &LessonPointer::changed);
    pointer.setPosition(QPointF(3, 4));
    pointer.setPosition(QPointF(3, 4));
    pointer.setPressed(true);
    pointer.setPressed(true);
    pointer.setChip(QStringLiteral("Duplicate"));
    pointer.setChip(QStringLiteral("Duplicate"));
    pointer.setWireFrom(QPointF(1, 1));
    EXPECT_EQ(changes.count(), 4);
    pointer.release();
    EXPECT_EQ(changes.count(), 5);
    EXPECT_FALSE(pointer.pressed());
    EXPECT_FALSE(pointer.chip().has_value());
    EXPECT_FALSE(pointer.wireFrom().has_value());
    EXPECT_EQ(pointer.position(), QPointF(3, 4));
    pointer.release();
    EXPECT_EQ(changes.count(), 5) << "nothing to let go";
    pointer.reset();
    EXPECT_FALSE(pointer.position().has_value());
    EXPECT_EQ(changes.count(), 6);
}

} // namespace
} // namespace vl
