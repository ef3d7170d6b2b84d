// The inspector column while a face is edited: the face editor's pane shows the live face of the
// module being edited (the same view as its card), and goes back to the rack when editing stops.
#include "app/shell/FacePreviewPane.h"

#include "FaceViewFixtures.h"
#include "ModelFixtures.h"
#include "app/rack/PanelFaceView.h"
#include "app/rack/RackView.h"
#include "app/shell/InspectorColumn.h"
#include "app/ui/UiHarness.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

struct FacePreviewPaneTest : vltest::ModelTest {
    FrameTicker ticker{clock_};
};

TEST_F(FacePreviewPaneTest, EditingAFaceShowsItLiveInPlaceOfTheRack) {
    makeModelWithoutLibrary(vltest::faceGallerySound());
    InspectorColumn column(model(), nullptr, ticker);
    ASSERT_TRUE(harness::show(column, {480, 760}));
    EXPECT_EQ(column.faceEditor()->face(), nullptr);

    model().startEditingFace("bass");
    QCoreApplication::processEvents();
    ASSERT_NE(column.faceEditor()->face(), nullptr);
    EXPECT_EQ(column.faceEditor()->face()->module(), "bass");
    EXPECT_TRUE(column.faceEditor()->face()->isVisible());
    EXPECT_FALSE(column.rack()->isVisible());
    EXPECT_NE(column.faceEditor()->face()->knob("drive"), nullptr);
    EXPECT_FALSE(harness::save(harness::render(column, 2), "inspector-face-preview").isEmpty());

    model().setFaceEditing(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(column.faceEditor()->face(), nullptr);
    EXPECT_TRUE(column.rack()->isVisible());
}

} // namespace
} // namespace vl
