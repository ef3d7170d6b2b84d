/*
 * Reads panel views, their modifiers and panel pictures from JSON and writes them back, checking
 * the written form against expected JSON and that reading it again gives an equal value. Inside a
 * view, modifier entries that cannot be read are dropped, while a missing or mistyped field in a
 * view, a target or a child fails the whole read with a JsonReadError whose message names the
 * place of the field. Kind names match with letter case, and an unknown kind reads as a text view
 * that keeps the name. A picture's frame height comes from whole-number division of its height.
 */
#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelView.h"
#include "SynthEngine/json/JsonDocument.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// Parses the text and reads the view from the root field; errors at the root name their place as
// "The document".
PanelView readView(std::string_view text) {
    const Json json = Json::parse(text);
    return PanelView::fromJson(JsonField(json));
}

// A view read from its JSON and written back, compared as JSON values.
TEST(FaceJson, ViewsReadAndWriteBackAsTheFormSays) {
    // Each case has a name for the trace, the JSON read, and the JSON the read view must write.
    struct Case {
        const char* name;
        const char* json;
        const char* written;
    };
    // Keys set to null, empty children, unknown keys and unreadable modifier entries vanish on
    // writing, while an empty targets array is written back; a modifier object with two known keys
    // keeps only the one tried first, padding before opacity.
    const Case cases[] = {
        {"unknown kind kept", R"({"id": "a", "view": "Slider"})", R"({"id": "a", "view": "Slider"})"},
        {"kind in the wrong letter case is unknown", R"({"id": "a", "view": "vstack"})",
         R"({"id": "a", "view": "vstack"})"},
        {"empty children left out", R"({"id": "b", "view": "VStack", "children": []})",
         R"({"id": "b", "view": "VStack"})"},
        {"empty targets kept", R"({"id": "k", "view": "Knob", "targets": []})",
         R"({"id": "k", "view": "Knob", "targets": []})"},
        {"unreadable modifier dropped", R"({"id": "t", "view": "Text",
            "modifiers": [{"padding": 8}, {"blur": 3}, {"opacity": 0.5}]})",
         R"({"id": "t", "view": "Text", "modifiers": [{"padding": 8}, {"opacity": 0.5}]})"},
        {"padding is tried first",
         R"({"id": "t", "view": "Text", "modifiers": [{"opacity": 0.5, "padding": 4}]})",
         R"({"id": "t", "view": "Text", "modifiers": [{"padding": 4}]})"},
        {"null key skipped",
         R"({"id": "t", "view": "Text", "modifiers": [{"padding": null, "font": "title"}]})",
         R"({"id": "t", "view": "Text", "modifiers": [{"font": "title"}]})"},
        {"empty frame", R"({"id": "t", "view": "Text", "modifiers": [{"frame": {}}]})",
         R"({"id": "t", "view": "Text", "modifiers": [{"frame": {}}]})"},
        {"frame with a height only",
         R"({"id": "t", "view": "Text", "modifiers": [{"frame": {"height": 40, "width": null}}]})",
         R"({"id": "t", "view": "Text", "modifiers": [{"frame": {"height": 40}}]})"},
        {"modifiers of the wrong shape all dropped", R"({"id": "t", "view": "Text",
            "modifiers": [3, "x", null, {"padding": "wide"}, {"frame": 5}, {"frame": {"width": "w"}}, {}]})",
         R"({"id": "t", "view": "Text"})"},
        {"every modifier",
         R"({"id": "t", "view": "Text", "modifiers": [{"padding": 1}, {"frame": {"width": 2, "height": 3}},
            {"background": "red"}, {"foregroundStyle": "secondary"}, {"font": "caption"}, {"opacity": 0.25},
            {"backgroundImage": "pic"}]})",
         R"({"id": "t", "view": "Text", "modifiers": [{"padding": 1}, {"frame": {"width": 2, "height": 3}},
            {"background": "red"}, {"foregroundStyle": "secondary"}, {"font": "caption"}, {"opacity": 0.25},
            {"backgroundImage": "pic"}]})"},
        {"nulls read as absent",
         R"({"id": "s", "view": "Switch", "text": null, "alignment": null, "spacing": null,
            "value": null, "targets": null, "image": null, "states": null, "size": null, "children": null, "modifiers": null})",
         R"({"id": "s", "view": "Switch"})"},
        {"every field, unknown keys dropped",
         R"({"id": "r", "view": "HStack", "alignment": "top", "spacing": 6, "tint": "x",
            "children": [{"id": "k", "view": "Knob", "text": "Cut", "value": 0.5, "image": "strip", "states": 4, "size": 44,
                          "targets": [{"node": "f", "param": "cutoff", "from": 20, "to": 20000, "curve": 2}],
                          "modifiers": [{"glow": 1}, {"padding": 2}]},
                         {"id": "x", "view": "Dial"}]})",
         R"({"id": "r", "view": "HStack", "alignment": "top", "spacing": 6,
            "children": [{"id": "k", "view": "Knob", "text": "Cut", "value": 0.5, "image": "strip", "states": 4, "size": 44,
                          "targets": [{"node": "f", "param": "cutoff", "from": 20, "to": 20000}],
                          "modifiers": [{"padding": 2}]},
                         {"id": "x", "view": "Dial"}]})"},
    };
    for (const Case& c : cases) {
        // Any failure inside the loop is labelled with this case's name.
        SCOPED_TRACE(c.name);
        const PanelView view = readView(c.json);
        EXPECT_EQ(view.toJson(), Json::parse(c.written));
        // Reading the written JSON again must give an equal view, so writing loses nothing that
        // was read.
        EXPECT_EQ(PanelView::fromJson(JsonField(view.toJson())), view);
    }
}

TEST(FaceJson, UnknownKindReadsAsATextViewThatRemembersItsKind) {
    const PanelView slider = readView(R"({"id": "a", "view": "Slider"})");
    // An unknown kind reads as kind text with no children or modifiers, and keeps its name in
    // unknownKind.
    EXPECT_EQ(slider.kind, PanelView::Kind::text);
    EXPECT_EQ(slider.unknownKind, "Slider");
    EXPECT_TRUE(slider.children.empty());
    EXPECT_TRUE(slider.modifiers.empty());
    PanelView plainText = slider;
    plainText.unknownKind.reset();
    // unknownKind takes part in equality; without it the view equals a plain Text view.
    EXPECT_NE(plainText, slider);
    EXPECT_EQ(readView(R"({"id": "a", "view": "Text"})"), plainText);
}

TEST(FaceJson, ModifiersReadInOrder) {
    const PanelView view = readView(R"({"id": "t", "view": "Text",
        "modifiers": [{"padding": 8}, {"blur": 3}, {"opacity": 0.5}, {"frame": {"height": 40}}]})");
    // blur is dropped and the rest keep their order; the frame has no width and a height of 40.
    EXPECT_EQ(view.modifiers,
              (std::vector<PanelModifier>{PanelModifier::padding(8), PanelModifier::opacity(0.5f),
                                          PanelModifier::frame({std::nullopt, 40.0f})}));
}

TEST(FaceJson, RefusesViewsThatMissOrMistypeAField) {
    struct Case {
        const char* name;
        const char* json;
        const char* message;
    };
    // Each message must occur in the error text, which names the place: "The document" for the
    // root, a key such as view, or a key with an index such as targets[0] or children[1] for an
    // entry in an array.
    const Case cases[] = {
        {"no id", R"({"view": "Text"})", R"(The document: the key "id" is missing.)"},
        {"no kind", R"({"id": "a"})", R"(The document: the key "view" is missing.)"},
        {"kind not a string", R"({"id": "a", "view": 3})", "view: expected a string, found number."},
        {"text of the wrong type", R"({"id": "a", "view": "Text", "text": 5})", "text: expected a string"},
        {"fractional states", R"({"id": "a", "view": "Switch", "states": 2.5})",
         "states: expected an integer"},
        {"modifiers not a list", R"({"id": "a", "view": "Text", "modifiers": {"padding": 1}})",
         "modifiers: expected an array, found object."},
        {"bad target", R"({"id": "a", "view": "Knob", "targets": [{"node": "f", "param": "p", "from": 0}]})",
         R"(targets[0]: the key "to" is missing.)"},
        {"bad child fails the whole view",
         R"({"id": "a", "view": "VStack", "children": [{"id": "ok", "view": "Text"},
            {"view": "Text"}]})",
         R"(children[1]: the key "id" is missing.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readView(c.json);
            ADD_FAILURE() << "read";
        } catch (const JsonReadError& error) {
            // Containment, not equality, so text after the expected part, such as what was found,
            // may vary.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(FaceJson, AModifierAloneWithoutAKnownKeyIsAnUnknownModifier) {
    const Json json = Json::parse(R"({"blur": 3})");
    try {
        // Read on its own, a modifier with no known key is an error, though in a view's list the
        // same entry is dropped.
        PanelModifier::fromJson(JsonField(json));
        ADD_FAILURE() << "read";
    } catch (const JsonReadError& error) {
        EXPECT_STREQ(error.what(), "The document: unknown modifier");
    }
}

TEST(FaceJson, KindsKnowTheirRawValuesAndRoles) {
    struct Case {
        PanelView::Kind kind;
        const char* raw;
        bool container;
        bool control;
    };
    const Case cases[] = {
        {PanelView::Kind::vStack, "VStack", true, false},
        {PanelView::Kind::hStack, "HStack", true, false},
        {PanelView::Kind::zStack, "ZStack", true, false},
        {PanelView::Kind::text, "Text", false, false},
        {PanelView::Kind::spacer, "Spacer", false, false},
        {PanelView::Kind::divider, "Divider", false, false},
        {PanelView::Kind::knob, "Knob", false, true},
        {PanelView::Kind::image, "Image", false, false},
        {PanelView::Kind::switch_, "Switch", false, true},
    };
    // The cases follow allKinds, nine of them, in its order.
    ASSERT_EQ(std::size(cases), PanelView::allKinds.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(PanelView::allKinds[i], c.kind);
        EXPECT_EQ(PanelView::rawValue(c.kind), c.raw);
        EXPECT_EQ(PanelView::kindFromRawValue(c.raw), c.kind);
        // Only the three stacks are containers, and only Knob and Switch are controls.
        EXPECT_EQ(PanelView::isContainer(c.kind), c.container) << c.raw;
        EXPECT_EQ(PanelView::isControl(c.kind), c.control) << c.raw;
    }
    // Raw names match with letter case, so "knob" gives no kind, and neither does the empty
    // string.
    EXPECT_EQ(PanelView::kindFromRawValue("knob"), std::nullopt);
    EXPECT_EQ(PanelView::kindFromRawValue(""), std::nullopt);
}

TEST(FaceJson, PicturesReadAndWriteWithTheirOptionalParts) {
    const char* const full =
        R"({"id": "i", "name": "Strip", "data": "AAEC", "width": 48, "height": 400, "frames": 4,
                                 "slice": [1, 2, 3], "origin": {"set": "s", "setName": "Set", "control": "c"}, "x": 1})";
    const Json json = Json::parse(full);
    const PanelImage image = PanelImage::fromJson(JsonField(json));
    // The data comes back as the bytes 0, 1, 2, and slice keeps its three entries here.
    EXPECT_EQ(image.data, (Bytes{0, 1, 2}));
    EXPECT_EQ(image.slice, (std::vector<std::int64_t>{1, 2, 3})); // the picture checks refuse it later
    EXPECT_EQ(image.origin, (PanelImage::Origin{"s", "Set", "c"}));
    Json expected = json;
    // The unknown key x is not written back; everything else is.
    expected.erase("x");
    EXPECT_EQ(image.toJson(), expected);

    const Json bare =
        Json::parse(R"({"id": "i", "name": "N", "data": "", "width": 1, "height": 1, "frames": 1})");
    // Without slice or origin the written form equals the input, so absent optional parts stay
    // absent.
    EXPECT_EQ(PanelImage::fromJson(JsonField(bare)).toJson(), bare);

    const Json noControl =
        Json::parse(R"({"id": "i", "name": "N", "data": "", "width": 1, "height": 1, "frames": 1,
                        "origin": {"set": "s", "setName": "S"}})");
    // An origin without control fails the read.
    EXPECT_THROW(PanelImage::fromJson(JsonField(noControl)), JsonReadError);
}

TEST(FaceJson, FrameHeightDividesTheHeightByTheFrames) {
    const auto picture = [](std::int64_t height, std::int64_t frames) {
        PanelImage image;
        image.height = height;
        image.frames = frames;
        return image;
    };
    // 400 / 4 gives 100 rows per frame.
    EXPECT_EQ(picture(400, 4).frameHeight(), 100);
    // A frame count of 0 or below gives the whole height.
    EXPECT_EQ(picture(400, 0).frameHeight(), 400);
    EXPECT_EQ(picture(400, -2).frameHeight(), 400);
    // The division truncates: 401 / 4 gives 100, dropping the leftover row.
    EXPECT_EQ(picture(401, 4).frameHeight(), 100);
}

} // namespace
} // namespace vl
