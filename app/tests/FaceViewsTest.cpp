// Adding views to the face of a module of your own and dressing them, on a real editing model: ids,
// kinds, the settings a control turns and where it stands, where the face editor puts a new view,
// a knob put on the face from the rack, a control's new target and title, pictures, strips and
// background pictures, with every refusal in its words and the undo steps they leave.
#include "ModelFixtures.h"
#include "SynthEngine/tests/FaceFixtures.h"
#include "app/model/FaceEditing.h"

#include <zlib.h>

namespace {

using vl::FaceViewRequest;
using vl::PanelView;
using vl::Patch;
using vltest::ModelTest;
using vltest::refusalOf;
using namespace vl::fixtures;
using Kind = PanelView::Kind;

// A PNG picture: a file of one pixel row whose header says 1 × height (the checks read the header),
// in frames stacked top to bottom.
vl::PanelImage stripPicture(std::string id, std::string name, std::int64_t frames, std::uint8_t height = 1) {
    vl::Bytes data = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                      0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                      0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                      0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // height is a single byte, so a strip can be at most 255 pixels tall.
    data[23] = height;
    const uLong crc = crc32(0, data.data() + 12, 17); // the header chunk's type and fields
    // The four CRC bytes are written most significant first, so the file's checksum matches again
    // after the height changes.
    for (int i = 0; i < 4; ++i) data[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
    vl::PanelImage picture;
    picture.id = std::move(id);
    picture.name = std::move(name);
    picture.data = std::move(data);
    picture.width = 1;
    picture.height = height;
    // With height equal to frames, each frame is one pixel tall; frames 1 makes a single picture,
    // not a strip.
    picture.frames = frames;
    return picture;
}

// Bass: a module of your own holding the LFO "lfo" and the filter "filter" (resonance at 0.7), its
// face a title, the HStack "row" with two knobs and the empty HStack "row2"; "plain" has no face.
Patch viewsSound() {
    Patch::Node filter = node("filter", "filter.svf@1");
    // The switch rows snap this 0.7 to the nearest state.
    filter.params["resonance"] = 0.7f;
    Patch::Node bass = group("bass", {node("lfo", "lfo@1"), filter});
    bass.setName(std::string("Bass"));
    // Read as a shape this is "face[title:Bass row[knob knob2] row2[]]"; the ids "knob" and
    // "knob2" are taken, so new knobs start at "knob3".
    bass.editGroup()->panel =
        vStack("face", {text("title", "Bass"), hStack("row", {knob("knob"), knob("knob2")}), hStack("row2")});
    Patch sound = Patch::defaultPatch();
    sound.id = "views";
    sound.nodes.push_back(bass);
    // plain has no face, so the first view added to it also creates the default outer stack.
    sound.nodes.push_back(group("plain", {node("lfo", "lfo@1")}));
    return sound;
}

// Fixture reopening one model on viewsSound for each row and reading a module's face back.
class FaceViews : public ModelTest {
protected:
    // Rendering before reopening lets the engine take the last sound; later calls reuse the same
    // model.
    vl::SynthModel& open(Patch sound = viewsSound()) {
        // The host is never started: the engine takes each sound when a buffer is rendered.
        if (model_) renderSelectedPart();
        if (!model_)
            makeModel(sound);
        else
            model().open(sound);
        renderSelectedPart();
        return model();
    }
    // Dereferences the panel unchecked: call it for "plain" only after it has been given a face.
    const PanelView& face(std::string_view path = "bass") {
        return *model().patch().node(path)->group()->panel;
    }
    std::string undoName() { return model().undoManager().undoActionName().toStdString(); }
};

// Builds a request for a view of kind, with target naming a setting as "module.setting".
FaceViewRequest request(Kind kind, std::optional<std::string> target = std::nullopt) {
    FaceViewRequest made;
    made.kind = kind;
    made.target = std::move(target);
    return made;
}

TEST_F(FaceViews, AddingAViewGivesItAnIdATargetAndAPlaceOrRefuses) {
    struct Row {
        const char* what;
        FaceViewRequest asked;
        std::string refusal;                  // empty: added
        std::string id;                       // the new view's id
        std::string shapeAfter;               // the face after
        std::optional<std::string> text = {}; // the new view's
        std::optional<float> value = {};
        std::vector<vl::MacroTarget> targets = {};
        std::optional<std::int64_t> states = {};
    };
    // Copies the request, applies edit and returns the copy, so each row stays a single
    // expression.
    const auto with = [](FaceViewRequest r, const std::function<void(FaceViewRequest&)>& edit) {
        edit(r);
        return r;
    };
    const std::string start = "face[title:Bass row[knob knob2] row2[]]";
    // The cutoff's whole range, 20 to 20000, which a new knob on it takes when no ends are given.
    const vl::MacroTarget cutoff{"filter", "cutoff", 20, 20000};
    const vl::MacroTarget resonance{"filter", "resonance", 0, 1};
    // A refused row expects the face to stay at start. Snapping examples: a Switch of 2 states has
    // positions 0 and 1, so 0.7 goes to 1; one of 4 states has 0, 1/3, 2/3 and 1, so 0.7 goes to
    // 2/3. With both ends at 500 the range is zero wide and the value is 0.
    const std::vector<Row> rows = {
        {"a knob takes the next free id and the setting's whole range",
         request(Kind::knob, "filter.cutoff"),
         "",
         "knob3",
         "face[title:Bass row[knob knob2] row2[] knob3:Cutoff]",
         "Cutoff",
         2.0f / 3.0f,
         {cutoff}},
        {"a stack with its spacing", with(request(Kind::vStack), [](auto& r) { r.spacing = 12; }), "",
         "vstack", "face[title:Bass row[knob knob2] row2[] vstack[]]"},
        {"an id a view has deep inside", with(request(Kind::text), [](auto& r) { r.id = "knob2"; }),
         "The panel already has a view \u201cknob2\u201d.", "", start},
        {"equal ends stand at 0",
         with(request(Kind::knob, "filter.cutoff"), [](auto& r) { r.from = r.to = 500.0f; }),
         "",
         "knob3",
         "face[title:Bass row[knob knob2] row2[] knob3:Cutoff]",
         "Cutoff",
         0.0f,
         {{"filter", "cutoff", 500, 500}}},
        {"a switch without picture has 2 states and snaps 0.7 to 1",
         request(Kind::switch_, "filter.resonance"),
         "",
         "switch",
         "face[title:Bass row[knob knob2] row2[] switch:Resonance]",
         "Resonance",
         1.0f,
         {resonance},
         2},
        {"a switch of a 4-frame strip snaps to thirds",
         with(request(Kind::switch_, "filter.resonance"),
              [](auto& r) { r.picture = stripPicture("s", "Dial", 4, 4); }),
         "",
         "switch",
         "face[title:Bass row[knob knob2] row2[] switch:Resonance]",
         "Resonance",
         2.0f / 3.0f,
         {resonance},
         4},
        // A control is not refused a one-frame picture as it is added: the check of the face at the
        // commit refuses what it would make, in its own words.
        {"a one-frame picture on a switch (one state)",
         with(request(Kind::switch_, "filter.resonance"),
              [](auto& r) { r.picture = stripPicture("s", "Dial", 1); }),
         "A Switch has 2 to 16 states.", "", start},
        {"a one-frame picture on a knob",
         with(request(Kind::knob, "filter.cutoff"), [](auto& r) { r.picture = stripPicture("s", "Dial", 1); }),
         "A Knob's filmstrip needs two frames or more; \u201cDial\u201d is one picture.", "", start},
        {"a picture on a text",
         with(request(Kind::text), [](auto& r) { r.picture = stripPicture("s", "Dial", 1); }),
         "Only an Image, a Knob or a Switch shows a picture.", "", start},
        {"a knob without a setting", request(Kind::knob),
         "A Knob needs a setting inside the module to turn, like \u201clfo.rate\u201d.", "", start},
        {"a setting twice",
         with(request(Kind::knob, "lfo.rate"),
              [](auto& r) {
                  // also names the main target again, which is refused as a duplicate.
                  r.also = {vl::PanelTargetSpec{"lfo.rate", {}, {}}};
              }),
         "The Knob already turns \u201clfo.rate\u201d.", "", start},
        {"another setting of the same module",
         with(request(Kind::knob, "lfo.rate"),
              [](auto& r) {
                  // A second setting with its own from of 0.5 and no to gets the range 0.5 to 1,
                  // while lfo.rate keeps its whole range 0.05 to 40.
                  r.also = {vl::PanelTargetSpec{"lfo.depth", 0.5f, {}}};
              }),
         "",
         "knob3",
         "face[title:Bass row[knob knob2] row2[] knob3:Rate]",
         "Rate",
         std::nullopt,
         {{"lfo", "rate", 0.05f, 40}, {"lfo", "depth", 0.5f, 1}}},
        {"no dot", request(Kind::knob, "rate"), "There's no setting \u201crate\u201d inside Bass.", "",
         start},
        {"a leading dot", request(Kind::knob, ".rate"), "There's no setting \u201c.rate\u201d inside Bass.",
         "", start},
        {"a trailing dot", request(Kind::knob, "lfo."), "There's no setting \u201clfo.\u201d inside Bass.",
         "", start},
        {"a setting the module lacks", request(Kind::knob, "lfo.nope"),
         "There's no setting \u201clfo.nope\u201d inside Bass.", "", start},
        {"an image ignores targets", request(Kind::image, "lfo.rate"), "", "image",
         "face[title:Bass row[knob knob2] row2[] image]"},
        {"a text ignores targets", with(request(Kind::text, "lfo.rate"), [](auto& r) { r.text = "Hi"; }), "",
         "text", "face[title:Bass row[knob knob2] row2[] text:Hi]", "Hi"},
        {"a parent that is no stack", with(request(Kind::spacer), [](auto& r) { r.parent = "knob"; }),
         "\u201cknob\u201d isn't a stack on the panel (VStack, HStack or ZStack).", "", start},
        {"a parent no view has", with(request(Kind::spacer), [](auto& r) { r.parent = "nope"; }),
         "\u201cnope\u201d isn't a stack on the panel (VStack, HStack or ZStack).", "", start},
        {"an index past the end appends",
         with(request(Kind::divider), [](auto& r) { r.parent = "row", r.index = 99; }), "", "divider",
         "face[title:Bass row[knob knob2 divider] row2[]]"},
        {"a negative index goes first",
         with(request(Kind::divider), [](auto& r) { r.parent = "row", r.index = -1; }), "", "divider",
         "face[title:Bass row[divider knob knob2] row2[]]"},
    };
    // Each row starts from viewsSound again.
    for (const Row& row : rows) {
        vl::SynthModel& model = open();
        const int version = model.undoVersion();
        std::string id;
        // addFaceView returns the id it gave the new view; id stays empty when the step is
        // refused.
        const vl::PatchOperationError refusal = refusalOf([&] { id = model.addFaceView("bass", row.asked); });
        EXPECT_EQ(refusal.message, row.refusal) << row.what;
        EXPECT_EQ(shape(face()), row.shapeAfter) << row.what;
        if (!row.refusal.empty()) {
            EXPECT_EQ(model.undoVersion(), version) << row.what;
            continue;
        }
        EXPECT_EQ(id, row.id) << row.what;
        // The label names the kind's raw value and the module, e.g. "Add Knob to Bass", not "in
        // Bass's face" as edits of an existing view do.
        EXPECT_EQ(undoName(), "Add " + std::string(PanelView::rawValue(row.asked.kind)) + " to Bass")
            << row.what;
        const PanelView* made = face().view(id);
        ASSERT_NE(made, nullptr) << row.what;
        EXPECT_EQ(made->text, row.text) << row.what;
        // A row with targets but no expected value, like the two-setting knob, skips the value
        // check.
        if (row.value) {
            ASSERT_TRUE(made->value) << row.what;
            EXPECT_NEAR(float(*made->value), *row.value, 1e-4) << row.what;
        } else if (row.targets.empty()) {
            EXPECT_EQ(made->value, std::nullopt) << row.what;
        }
        // Absent targets read as an empty list, so views without targets match rows that give
        // none.
        EXPECT_EQ(made->targets.value_or(std::vector<vl::MacroTarget>{}), row.targets) << row.what;
        EXPECT_EQ(made->states, row.states) << row.what;
    }
}

TEST_F(FaceViews, AddingRefusesAPathThatIsNoModuleOfYourOwnAndGivesAFacelessModuleTheOuterStack) {
    vl::SynthModel& model = open();
    // osc1 is no module of your own, so nothing is added.
    EXPECT_EQ(refusalOf([&] { model.addFaceView("osc1", request(Kind::text)); }).message,
              "\u201cosc1\u201d isn't a module of your own.");
    // plain has no views, so the knob gets the plain id "knob" and a title from the setting's
    // name.
    EXPECT_EQ(model.addFaceView("plain", request(Kind::knob, "lfo.rate")), "knob");
    EXPECT_EQ(shape(face("plain")), "face[knob:Rate]");
    EXPECT_EQ(face("plain").kind, Kind::vStack);
    // plain has no name, so its label uses the id.
    EXPECT_EQ(undoName(), "Add Knob to plain");
}

TEST_F(FaceViews, TheInsertionPointFollowsTheSelection) {
    vl::SynthModel& model = open();
    using Point = vl::FaceInsertionPoint;
    // A selected view puts the new one right after it in its own stack: knob is at 0 in row,
    // giving index 1.
    EXPECT_EQ(model.insertionPoint("bass", "knob"), (Point{"row", 1}))
        << "right after the knob in its HStack";
    // A selected stack takes the new view at its end, shown by no index.
    EXPECT_EQ(model.insertionPoint("bass", "row"), (Point{"row", std::nullopt})) << "a selected stack's end";
    EXPECT_EQ(model.insertionPoint("bass", std::nullopt), (Point{"face", std::nullopt}));
    // No selection or an unknown id falls back to the end of the outer stack.
    EXPECT_EQ(model.insertionPoint("bass", "nope"), (Point{"face", std::nullopt}));
    // Without a face, or for a path that is no module of your own, there is no insertion point.
    EXPECT_EQ(model.insertionPoint("plain", std::nullopt), std::nullopt) << "no face";
    EXPECT_EQ(model.insertionPoint("osc1", std::nullopt), std::nullopt);
}

TEST_F(FaceViews, ASettingPutOnTheFaceGoesToTheLastStack) {
    vl::SynthModel& model = open();
    // The path names the member inside the module; the result pairs the module's path with the new
    // view's id.
    EXPECT_EQ(model.putSettingOnFace("bass/filter", "cutoff"),
              (std::pair<std::string, std::string>("bass", "knob3")));
    // row2 is the face's last stack, so the knob goes there.
    EXPECT_EQ(shape(face()), "face[title:Bass row[knob knob2] row2[knob3:Cutoff]]");
    EXPECT_EQ(undoName(), "Add Knob to Bass");
    // In plain, which has no face, the knob goes into the default outer stack.
    EXPECT_EQ(model.putSettingOnFace("plain/lfo", "rate").second, "knob") << "into the default face";
    EXPECT_EQ(shape(face("plain")), "face[knob:Rate]");
    const std::string refusal = "Only a module inside a module of your own can go on its face.";
    EXPECT_EQ(refusalOf([&] { model.putSettingOnFace("osc1", "detune"); }).message, refusal);
    // A member path under osc1 is refused in the same words.
    EXPECT_EQ(refusalOf([&] { model.putSettingOnFace("osc1/x", "detune"); }).message, refusal);
}

TEST_F(FaceViews, ANewTargetRetitlesOnlyAnAutomaticTitle) {
    PanelView automatic = knob("auto"), own = knob("own");
    // automatic's title matches its setting's name and counts as automatic; own's "Tone" does not.
    automatic.text = "Cutoff";
    own.text = "Tone";
    automatic.targets = own.targets = std::vector<vl::MacroTarget>{{"filter", "cutoff", 20, 20000}};
    PanelView toggle = view("toggle", Kind::switch_);
    toggle.states = 3;
    Patch sound = viewsSound();
    sound.updateNode("bass", [&](Patch::Node& bass) {
        bass.editGroup()->panel = vStack("face", {automatic, own, toggle});
    });
    vl::SynthModel& model = open(sound);

    // Retargeting replaces the target with lfo.rate's whole range, 0.05 to 40, and retitles the
    // automatic title.
    model.setKnobTarget("auto", "bass", "lfo.rate");
    EXPECT_EQ(face().view("auto")->text, "Rate");
    EXPECT_EQ(face().view("auto")->targets, (std::vector<vl::MacroTarget>{{"lfo", "rate", 0.05f, 40}}));
    EXPECT_EQ(undoName(), "Knob turns rate in Bass's face");
    // A title of one's own is kept.
    model.setKnobTarget("own", "bass", "lfo.rate");
    EXPECT_EQ(face().view("own")->text, "Tone");
    // A Switch of 3 states has positions 0, 0.5 and 1, so the resonance's 0.7 snaps to 0.5; toggle
    // had no title, so it gets "Resonance".
    model.setKnobTarget("toggle", "bass", "filter.resonance", 0, 1);
    EXPECT_EQ(face().view("toggle")->value, vl::FiniteFloat(0.5f)) << "0.7 snapped to one of 3 states";
    EXPECT_EQ(face().view("toggle")->text, "Resonance");

    const int version = model.undoVersion();
    model.setKnobTarget("nope", "bass", "lfo.rate");
    EXPECT_EQ(model.undoVersion(), version) << "a view not on the face: nothing";
    // A setting without a dot is refused here in words naming "this module" rather than the
    // module's name.
    EXPECT_EQ(refusalOf([&] { model.setKnobTarget("auto", "bass", "lfo"); }).message,
              "There's no setting \u201clfo\u201d inside this module.");
}

TEST_F(FaceViews, PicturesStripsAndBackgroundsDressViews) {
    PanelView toggle = view("toggle", Kind::switch_);
    toggle.states = 3;
    toggle.value = vl::FiniteFloat(0.5f);
    Patch sound = viewsSound();
    sound.updateNode("bass", [&](Patch::Node& bass) {
        bass.editGroup()->panel =
            vStack("face", {text("title", "Bass"), knob("knob"), toggle, view("two", Kind::switch_)});
    });
    vl::SynthModel& model = open(sound);
    // strip is 2 frames of 1 pixel each; dial4 is 4 frames of 1 pixel each.
    const vl::PanelImage strip = stripPicture("strip", "Strip", 2, 2),
                         dial4 = stripPicture("dial", "Dial", 4, 4);

    struct Refusal {
        const char* what;
        std::function<void()> step;
        std::string message;
    };
    // A view that does not exist gets the same words as one of the wrong kind, except for
    // backgrounds, whose refusal names the missing view.
    const std::vector<Refusal> refusals = {
        {"a picture on a text", [&] { model.setViewPicture("title", "bass", strip); },
         "Only an Image, a Knob or a Switch shows a picture."},
        {"a picture on no view", [&] { model.setViewPicture("nope", "bass", strip); },
         "Only an Image, a Knob or a Switch shows a picture."},
        {"one frame on a knob", [&] { model.setViewPicture("knob", "bass", stripPicture("p", "Dot", 1)); },
         "\u201cDot\u201d is one picture; a Knob needs a filmstrip of two frames or more."},
        {"a strip on a text", [&] { model.applyStripLook("title", "bass", strip); },
         "Only a Knob or a Switch wears a strip."},
        {"4 frames on 3 states", [&] { model.applyStripLook("toggle", "bass", dial4); },
         "\u201cDial\u201d has 4 frames; this Switch has 3 states."},
        {"4 frames on a switch without states", [&] { model.applyStripLook("two", "bass", dial4); },
         "\u201cDial\u201d has 4 frames; this Switch has 2 states."},
        {"a background on no view", [&] { model.setViewBackground("nope", "bass", strip); },
         "There's no view \u201cnope\u201d on the face."},
    };
    const int version = model.undoVersion();
    for (const Refusal& row : refusals) EXPECT_EQ(refusalOf(row.step).message, row.message) << row.what;
    // None of the refusals committed a step.
    EXPECT_EQ(model.undoVersion(), version);

    // Three frames match toggle's 3 states, so the strip is taken.
    model.applyStripLook("toggle", "bass", stripPicture("dial3", "Dial", 3, 3));
    EXPECT_EQ(face().view("toggle")->image, "dial3");
    EXPECT_EQ(undoName(), "Choose picture in Bass's face");
    model.setViewPicture("knob", "bass", strip);
    // two had no states; it takes dial4's 4 frames.
    model.setViewPicture("two", "bass", dial4);
    EXPECT_EQ(face().view("two")->states, 4) << "a Switch takes the strip's frames as states";
    model.setViewPicture("knob", "bass", std::nullopt);
    EXPECT_EQ(undoName(), "Remove picture in Bass's face");
    EXPECT_EQ(face().view("knob")->image, std::nullopt);
    // Removing knob's picture leaves two's states alone.
    EXPECT_EQ(face().view("two")->states, 4);
    model.setViewPicture("two", "bass", std::nullopt);
    EXPECT_EQ(face().view("two")->states, 4) << "removing a picture leaves the states";
    // After these steps only toggle still shows a picture, so strip and dial4 were pruned from the
    // module.
    std::vector<std::string> kept;
    for (const vl::PanelImage& picture : *model.patch().node("bass")->group()->images)
        kept.push_back(picture.id);
    EXPECT_EQ(kept, std::vector<std::string>{"dial3"}) << "pictures no view uses leave the module";

    // Padding goes first, so the background picture's place after it can be checked.
    model.changeFaceView("title", "bass", "Padding", {},
                         [](PanelView& v) { v.modifiers = {vl::PanelModifier::padding(4)}; });
    model.setViewBackground("title", "bass", strip);
    // A second background picture replaces the first instead of adding another modifier.
    model.setViewBackground("title", "bass", dial4);
    EXPECT_EQ(undoName(), "Background picture in Bass's face");
    EXPECT_EQ(face().view("title")->modifiers,
              (std::vector<vl::PanelModifier>{vl::PanelModifier::padding(4),
                                              vl::PanelModifier::backgroundImage("dial")}));
    // The outer stack can take a background picture too; it becomes its last modifier.
    model.setViewBackground("face", "bass", strip);
    EXPECT_EQ(face().modifiers.back(), vl::PanelModifier::backgroundImage("strip")) << "the outer stack too";
    // Removing the background picture drops only that modifier and keeps the padding.
    model.setViewBackground("title", "bass", std::nullopt);
    EXPECT_EQ(undoName(), "Remove background picture in Bass's face");
    EXPECT_EQ(face().view("title")->modifiers, std::vector<vl::PanelModifier>{vl::PanelModifier::padding(4)});
}

} // namespace
