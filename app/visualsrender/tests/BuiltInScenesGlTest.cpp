// The built-in scenes on OpenGL (Mesa's llvmpipe): each compiles, draws its background with an all-zero
// block, draws the sample block within the frame budget calibrated for this renderer, and leaves its
// picture in the gallery folder for people to look at.
#include "app/shader/ShaderFrameBudget.h"
#include "app/shader/gl/GlShaderRunner.h"
#include "app/shader/helper/ShaderBudgetCalibration.h"
#include "app/visuals/BuiltInShader.h"

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace vl {
namespace {

class BuiltInScenesGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto error = runner.unavailable()) FAIL() << error->message;
    }
    GlShaderRunner runner;
};

QImage drawn(GlShaderRunner& runner, const VisualUniforms& block, int width, int height) {
    runner.setUniforms(block);
    auto image = runner.render(width, height);
    if (auto* error = std::get_if<ShaderError>(&image)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<QImage>(image);
}

// How many distinct colours, and the brightest channel, of a picture.
std::pair<std::size_t, int> colourSpread(const QImage& image) {
    std::set<QRgb> colours;
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            colours.insert(c);
            brightest = std::max({brightest, qRed(c), qGreen(c), qBlue(c)});
        }
    return {colours.size(), brightest};
}

TEST_F(BuiltInScenesGl, EachDrawsItsBackgroundAndItsPictureWithinTheBudget) {
    const std::filesystem::path gallery = VL_VISUALS_GALLERY;
    std::filesystem::create_directories(gallery);
    for (const BuiltInShader& entry : BuiltInShader::all()) {
        SCOPED_TRACE(entry.id);
        const auto error = runner.compile(entry.shader.source);
        ASSERT_FALSE(error) << error->message;

        const auto [zeroColours, zeroBrightest] = colourSpread(drawn(runner, VisualUniforms{}, 96, 54));
        EXPECT_GT(zeroBrightest, 3) << "an all-zero block still shows the background";

        VisualUniforms block = VisualUniforms::sample();
        std::vector<float> defaults;
        for (const VisualParam& param : entry.shader.params) defaults.push_back(param.defaultValue);
        block.setParams(defaults);
        block.aspect = 640.0f / 360.0f;
        const QImage picture = drawn(runner, block, 640, 360);
        const auto [colours, brightest] = colourSpread(picture);
        EXPECT_GT(colours, 200u) << "a picture, not a flat colour";
        EXPECT_GT(brightest, 60);
        EXPECT_TRUE(picture.save(QString::fromStdString((gallery / (entry.id + ".png")).string())));

        // The machine is shared with other work: the budget is calibrated right before each timing,
        // so that both see the same load, and a frame slowed by it is timed again, up to three times.
        BudgetCalibration budget;
        std::variant<double, ShaderError> timed;
        int attempts = 0;
        do {
            budget = calibrateBudget(runner, ShaderBudget{});
            ASSERT_FALSE(budget.error) << budget.error->message;
            ASSERT_FALSE(runner.compile(entry.shader.source));
            runner.setUniforms(VisualUniforms::sample());
            timed = timeAgainstBudget(runner, ShaderBudget{budget.limitMilliseconds, 1206, 2622});
        } while (std::holds_alternative<ShaderError>(timed) && ++attempts < 3);
        if (const auto* refused = std::get_if<ShaderError>(&timed))
            ADD_FAILURE() << refused->message;
        else
            std::printf("%-12s %6.1f ms at 1206×2622, %.1f times the reference (limit %.0f ms)\n",
                        entry.id.c_str(), std::get<double>(timed),
                        std::get<double>(timed) / budget.referenceMilliseconds, budget.limitMilliseconds);
    }
}

} // namespace
} // namespace vl
