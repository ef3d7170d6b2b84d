// The main window in an offscreen window over a real session on the null output (ShellFixtures'),
// at its default size; a module's centre in the top canvas.
#pragma once

#include "ShellFixtures.h"
#include "app/flow/FlowCanvasWidget.h"
#include "app/shell/FlowCanvasHost.h"
#include "app/shell/MainWindow.h"
#include "app/ui/UiHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace vltest {

struct WindowFixture : vltest::SessionFixture {
    // Over the catalogue given (none: the application's empty one) on a computer with or without a
    // synth plug-in; the session's options changed last by `adjusted`.
    explicit WindowFixture(std::shared_ptr<vl::LessonCatalogue> lessons = nullptr, bool hasSynth = true,
                           std::function<void(vl::AppSession::Options&)> adjusted = {}) {
        catalogue = std::move(lessons);
        hasSynthPlugin = hasSynth;
        adjust = std::move(adjusted);
        make();
        window = std::make_unique<vl::MainWindow>(*session, nullptr, ticker);
        EXPECT_TRUE(vl::harness::show(*window, vl::MainWindow::defaultWindowSize));
    }
    ~WindowFixture() {
        window.reset();
        session.reset();
    }
    vl::SynthModel& model() { return session->model(); }
    // A module's centre in the top canvas's coordinates.
    QPointF moduleCentre(const std::string& id) {
        vl::FlowCanvasState& state = window->canvas()->topCanvas()->state();
        const vl::FlowLayout::NodeBox* box = state.layout().node(id);
        EXPECT_NE(box, nullptr) << id;
        const vl::FlowPoint centre = state.toView({box->frame.midX(), box->frame.y + box->frame.height / 2});
        return {centre.x, centre.y};
    }
    std::unique_ptr<vl::MainWindow> window;
};

} // namespace vltest
