// Controls files and their checks: every check in its order with its exact message, at and past
// every limit, on PNG, JPEG and HEIC pictures made here; the writer's form, and files that read back
// equal. The suite runs under a comma-decimal locale (ControlsTestMain.cpp).
#include "ControlFixtures.h"

#include "SynthEngine/json/JsonDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vl {
namespace {

using namespace fixtures;
using Kind = ControlSet::Control::Kind;

// Turns a check's optional refusal into its message text, or "" when the check passed. It also
// asserts that the refusal carries no forPeople text, so every row below is compared on the plain
// message alone.
std::string messageOf(const std::optional<PatchOperationError>& problem) {
    if (!problem) return "";
    EXPECT_FALSE(problem->forPeople.has_value());
    return problem->message;
}

// Runs the file reader on the given text. Success gives "" and a thrown PatchOperationError gives
// its message. Any other exception type is not caught and fails the test outright.
std::string fileRefusal(std::string_view bytes) {
    try {
        checkControlsFile(bytes);
        return "";
    } catch (const PatchOperationError& refusal) {
        EXPECT_FALSE(refusal.forPeople.has_value());
        return refusal.message;
    }
}

// A control with its picture, changed by the row.
struct ControlRow {
    // Printed next to a failing comparison so the row can be found in the table.
    const char* name;
    // Builds a fresh control each time the row is checked, so an edit made inside one row never
    // reaches another.
    std::function<ControlSet::Control()> make;
    std::string message; // empty: accepted
};

// Every control made here has the id "c", so rows differ only in kind and picture.
ControlSet::Control withPicture(Kind kind, PanelImage image) {
    return control("c", kind, std::move(image));
}

// Rows are checked in table order. Several rows carry more than one fault and expect the earlier
// check's message: the JPEG row with a 1° sweep reports the picture format, not the sweep.
TEST(ControlChecks, EachCheckInItsOrderWithItsMessage) {
    // The picture's name "Dial" in curly quotes, which is how every picture message below names
    // it.
    const std::string dial = "\u201CDial\u201D";
    // The bounds that rows pin down. A 100-frame strip passes, while 0 and 257 frames get the
    // divide message. Frame aspects of 2.0 and 0.5 pass, but 65×32 and 15×32 fall just outside
    // them. A switch may have 16 states but not 17. Exactly 1,572,864 bytes (1.5 × 1,048,576)
    // passes, and one byte more is refused.
    const std::vector<ControlRow> rows{
        {"knob strip of 100 square frames", [] { return withPicture(Kind::knob, pngStrip("Dial", 64, 64, 100)); }, ""},
        {"3 frames don't divide 6400",
         [] { return withPicture(Kind::knob, stripPicture("Dial", png(64, 6400), 64, 6400, 3)); },
         dial + ": 3 frames don't divide a 6400 pixel tall strip evenly."},
        {"0 frames", [] { return withPicture(Kind::knob, stripPicture("Dial", png(8, 8), 8, 8, 0)); },
         dial + ": 0 frames don't divide a 8 pixel tall strip evenly."},
        {"257 frames", [] { return withPicture(Kind::knob, stripPicture("Dial", png(1, 257), 1, 257, 257)); },
         dial + ": 257 frames don't divide a 257 pixel tall strip evenly."},
        {"4097 squared pixels",
         [] { return withPicture(Kind::image, stripPicture("Dial", png(4097, 4097), 4097, 4097, 1)); },
         dial + ": 1 frames don't divide a 4097 pixel tall strip evenly."},
        {"frames of aspect 2.0", [] { return withPicture(Kind::knob, pngStrip("Dial", 64, 32, 2)); }, ""},
        {"frames of aspect 0.5", [] { return withPicture(Kind::knob, pngStrip("Dial", 16, 32, 2)); }, ""},
        {"frames 65 x 32", [] { return withPicture(Kind::knob, pngStrip("Dial", 65, 32, 2)); },
         dial + "'s frames are 65 \u00D7 32: too long and thin for a knob."},
        {"frames 15 x 32 on a switch", [] { return withPicture(Kind::switchControl, pngStrip("Dial", 15, 32, 2)); },
         dial + "'s frames are 15 \u00D7 32: too long and thin for a switch."},
        {"switch of 16 states", [] { return withPicture(Kind::switchControl, pngStrip("Dial", 8, 8, 16)); }, ""},
        {"switch of 17 states", [] { return withPicture(Kind::switchControl, pngStrip("Dial", 8, 8, 17)); },
         "A switch has up to 16 states."},
        {"knob of one frame", [] { return withPicture(Kind::knob, pngStrip("Dial", 8, 8, 1)); },
         dial + " is one picture; a knob needs a filmstrip."},
        {"switch of one frame", [] { return withPicture(Kind::switchControl, pngStrip("Dial", 8, 8, 1)); },
         dial + " is one picture; a switch needs a filmstrip."},
        {"picture of two frames", [] { return withPicture(Kind::image, pngStrip("Dial", 8, 8, 2)); },
         dial + " is a picture; it shows one frame."},
        {"picture of one frame, any shape", [] { return withPicture(Kind::image, pngStrip("Dial", 300, 10, 1)); }, ""},
        {"JPEG", [] { return withPicture(Kind::knob, stripPicture("Dial", jpeg(8, 16), 8, 16, 2)); },
         dial + " isn't a PNG or HEIC picture."},
        {"JPEG with a bad sweep too",
         [] {
             auto made = withPicture(Kind::knob, stripPicture("Dial", jpeg(8, 16), 8, 16, 2));
             // 1.0 is far below the 30° minimum, yet the row still expects the format message, so
             // the format check runs before the sweep check.
             made.sweep = 1.0f;
             return made;
         },
         dial + " isn't a PNG or HEIC picture."},
        {"HEIC", [] { return withPicture(Kind::knob, stripPicture("Dial", heic(16, 32), 16, 32, 2)); }, ""},
        {"avif brand",
         [] {
             Bytes data = heic(16, 32);
             // Overwrites bytes 8 to 11 with the four letters (copy_n takes no terminator). Only
             // those bytes differ from the accepted HEIC row, so they alone cause the refusal.
             std::copy_n("avif", 4, data.begin() + 8);
             return withPicture(Kind::knob, stripPicture("Dial", data, 16, 32, 2));
         },
         dial + " isn't a PNG or HEIC picture."},
        {"no picture at all", [] { return withPicture(Kind::knob, stripPicture("Dial", Bytes{1, 2, 3}, 8, 16, 2)); },
         dial + " isn't a PNG or HEIC picture."},
        {"exactly 1.5 MB",
         [] { return withPicture(Kind::knob, stripPicture("Dial", paddedTo(png(8, 16), 1'572'864), 8, 16, 2)); }, ""},
        {"1.5 MB and a byte",
         [] { return withPicture(Kind::knob, stripPicture("Dial", paddedTo(png(8, 16), 1'572'865), 8, 16, 2)); },
         dial + " is 1.5 MB; a picture may be up to 1.5 MB."},
        {"width unlike the header", [] { return withPicture(Kind::knob, stripPicture("Dial", png(8, 16), 9, 16, 2)); },
         dial + " isn't the size its settings say."},
        {"height unlike the header", [] { return withPicture(Kind::knob, stripPicture("Dial", png(8, 16), 8, 18, 2)); },
         dial + " isn't the size its settings say."},
        {"nine-slice past the picture",
         [] {
             auto made = withPicture(Kind::image, pngStrip("Dial", 8, 8, 1));
             // This row and the next differ only in two insets going from 3 to 4. That single step
             // tips the 8×8 picture from fitting to not fitting.
             made.image.slice = std::vector<std::int64_t>{2, 4, 2, 4};
             return made;
         },
         dial + "'s nine-slice insets don't fit inside the picture."},
        {"nine-slice inside",
         [] {
             auto made = withPicture(Kind::image, pngStrip("Dial", 8, 8, 1));
             made.image.slice = std::vector<std::int64_t>{2, 3, 2, 3};
             return made;
         },
         ""},
    };
    // make() is called once per row, and a mismatch is reported with the row's name.
    for (const ControlRow& row : rows) EXPECT_EQ(messageOf(checkControl(row.make())), row.message) << row.name;
}

// These checks only run once the picture is accepted. The last three rows each carry several
// faults and show the order: sweep first, then size, then the picture id.
TEST(ControlChecks, SweepSizeAndIdComeLast) {
    const std::string dial = "\u201CDial\u201D";
    struct Row {
        // std::nullopt leaves the control's sweep or size unset. Unset values are never refused,
        // as the first rows show.
        std::optional<float> sweep, size;
        Kind kind;
        // When true, the picture's id is replaced with one made from other bytes, so it no longer
        // matches the picture data.
        bool wrongId;
        std::string message;
    };
    // Sweeps of 30 and 360 pass and 29.5 is refused. Sizes of 16 and 512 pass, while 15 and 512.5
    // are refused. Messages print one decimal even for whole values, as in "400.0" and "15.0".
    const std::vector<Row> rows{
        {30.0f, std::nullopt, Kind::knob, false, ""},
        {360.0f, std::nullopt, Kind::knob, false, ""},
        {29.5f, std::nullopt, Kind::knob, false, dial + "'s sweep is 29.5\u00B0; a knob turns 30\u00B0 to 360\u00B0."},
        {400.0f, std::nullopt, Kind::switchControl, false,
         dial + "'s sweep is 400.0\u00B0; a knob turns 30\u00B0 to 360\u00B0."},
        {std::nullopt, 16.0f, Kind::knob, false, ""},
        {std::nullopt, 512.0f, Kind::knob, false, ""},
        {std::nullopt, 15.0f, Kind::knob, false, dial + "'s size is 15.0 points; 16 to 512 fit a face."},
        {std::nullopt, 512.5f, Kind::image, false, dial + "'s size is 512.5 points; 16 to 512 fit a face."},
        {29.0f, 10.0f, Kind::knob, true, dial + "'s sweep is 29.0\u00B0; a knob turns 30\u00B0 to 360\u00B0."},
        {std::nullopt, 10.0f, Kind::knob, true, dial + "'s size is 10.0 points; 16 to 512 fit a face."},
        {std::nullopt, std::nullopt, Kind::knob, true, dial + "'s picture doesn't match its id."},
    };
    for (const Row& row : rows) {
        // A picture control gets one frame and knobs and switches get two. That way the
        // frame-count checks pass and only sweep, size or id can decide the outcome.
        auto made = withPicture(row.kind, pngStrip("Dial", 8, 8, row.kind == Kind::image ? 1 : 2));
        made.sweep = row.sweep;
        made.size = row.size;
        if (row.wrongId) made.image.id = pictureID(Bytes{1});
        // Rows have no name field, so the expected message serves to identify a failing row.
        EXPECT_EQ(messageOf(checkControl(made)), row.message) << row.message;
    }
}

// Each row edits a fresh one-knob set (id "dials", name "Dials") and expects the first set rule it
// breaks.
TEST(ControlSetChecks, SetRulesInTheirOrder) {
    // Sixty one-byte characters: the longest name accepted.
    const std::string sixty(60, 'a');
    struct Row {
        const char* name;
        std::function<void(ControlSet&)> change;
        std::string message;
    };
    // One message serves both the empty set and the set of 33 controls.
    const std::string count = "A controls set holds 1 to 32 controls.";
    // Only schema 1 passes; 0 and -1 are refused as too new. The -1 row also empties the name and
    // still gets the version message, so the version is checked before the name. An empty id gives
    // the same message as a bad name.
    const std::vector<Row> rows{
        {"good", [](ControlSet&) {}, ""},
        {"schema 2", [](ControlSet& s) { s.schemaVersion = 2; }, std::string(controlMessages::newerVersion)},
        {"schema 0", [](ControlSet& s) { s.schemaVersion = 0; }, std::string(controlMessages::newerVersion)},
        {"schema -1 with no name", [](ControlSet& s) { s.schemaVersion = -1, s.name = ""; },
         std::string(controlMessages::newerVersion)},
        {"60 characters", [&](ControlSet& s) { s.name = sixty; }, ""},
        {"61 characters", [&](ControlSet& s) { s.name = sixty + "a"; }, std::string(controlMessages::needsName)},
        {"60 characters after a space", [&](ControlSet& s) { s.name = " " + sixty; },
         std::string(controlMessages::needsName)},
        {"60 accented letters of two code points each",
         [&](ControlSet& s) {
             s.name.clear();
             // Each "e" plus combining acute is two code points and three UTF-8 bytes: 120 code
             // points and 180 bytes in all. Acceptance shows the limit counts perceived
             // characters, not code points or bytes.
             for (int i = 0; i < 60; ++i) s.name += "e\u0301";
         },
         ""},
        {"three spaces", [](ControlSet& s) { s.name = "   "; }, std::string(controlMessages::needsName)},
        {"tab and no-break space", [](ControlSet& s) { s.name = "\t\u00A0"; }, std::string(controlMessages::needsName)},
        {"a line break is not blank", [](ControlSet& s) { s.name = "\n"; }, ""},
        {"empty id", [](ControlSet& s) { s.id = ""; }, std::string(controlMessages::needsName)},
        {"no controls", [](ControlSet& s) { s.controls.clear(); }, count},
        {"32 controls",
         [](ControlSet& s) {
             s.controls.clear();
             // The ids k0 to k31 are all distinct, so the duplicate-id rule plays no part in the
             // count rows.
             for (int i = 0; i < 32; ++i) s.controls.push_back(knob("k" + std::to_string(i), i));
         },
         ""},
        {"33 controls",
         [](ControlSet& s) {
             s.controls.clear();
             for (int i = 0; i < 33; ++i) s.controls.push_back(knob("k" + std::to_string(i), i));
         },
         count},
        {"two ids alike, before a bad control",
         [](ControlSet& s) {
             // The set already holds a control with the id "dial" (see the last test). This second
             // "dial" comes before a JPEG control, yet the duplicate-id message wins, so ids are
             // checked before any control's picture.
             s.controls.push_back(knob("dial", 1));
             s.controls.push_back(control("bad", Kind::knob, stripPicture("Bad", jpeg(8, 16), 8, 16, 2)));
         },
         "Two controls in \u201CDials\u201D share an id."},
        {"ids differing in case", [](ControlSet& s) { s.controls.push_back(knob("Dial", 1)); }, ""},
        {"controls in order",
         [](ControlSet& s) {
             // Two controls whose pictures are both refused: only the first one's message comes
             // back, so controls are checked in list order and the check stops at the first
             // refusal.
             s.controls.push_back(control("b1", Kind::knob, stripPicture("First", jpeg(8, 16), 8, 16, 2)));
             s.controls.push_back(control("b2", Kind::knob, stripPicture("Second", jpeg(8, 16), 8, 16, 2)));
         },
         "\u201CFirst\u201D isn't a PNG or HEIC picture."},
    };
    for (const Row& row : rows) {
        // Rebuilt for every row, because change() edits the set in place.
        ControlSet set = oneKnobSet("dials", "Dials");
        row.change(set);
        EXPECT_EQ(messageOf(validateControlSet(set)), row.message) << row.name;
    }
}

// Each picture is within its own 1.5 MB limit, so only the total can cause the refusal. 5 ×
// 1,572,864 + 524,288 is exactly 8 × 1,048,576 and passes; one byte more is refused.
TEST(ControlSetChecks, PicturesOfASetTogetherAtAndPastTheLimit) {
    // Five pictures at the one-picture limit and one of 512 KB: 8,388,608 bytes in all.
    const auto setOf = [](std::size_t last) {
        // Starts with no controls, so the six pushed below are the only pictures counted.
        ControlSet set = controlSet("dials", "Dials", {});
        for (int i = 0; i < 5; ++i)
            set.controls.push_back(control("k" + std::to_string(i), Kind::knob,
                                           stripPicture("K", paddedTo(png(8, 16, i), 1'572'864), 8, 16, 2)));
        set.controls.push_back(control("last", Kind::knob, stripPicture("K", paddedTo(png(8, 16, 9), last), 8, 16, 2)));
        return set;
    };
    EXPECT_EQ(messageOf(validateControlSet(setOf(524'288))), "");
    EXPECT_EQ(messageOf(validateControlSet(setOf(524'289))),
              "\u201CDials\u201D holds 8.0 MB of pictures; a set may hold up to 8.0 MB.");
}

// Checks the writer's exact text form and that the reader gives back an equal set. The id, name
// and control ids contain "/" and the name contains "é", to test escaping.
TEST(ControlsFile, WriterIsCompactSortedAndReadsBackEqual) {
    ControlSet set = controlSet("Dials-1", "Live/Studio \u00E9", {knob("big/one"), switchControl("s", 3)});
    set.controls[0].sweep = 300.0f;
    set.controls[0].size = 12.5f * 4;
    set.controls[0].camera = ControlSet::Control::Camera::iso;
    set.controls[1].image.slice = std::vector<std::int64_t>{1, 1, 1, 1};
    set.controls[1].image.origin = PanelImage::Origin{"a/b", "A", "c"};
    const std::string written = ControlSet::fileData(set);

    // No line breaks and no space after any separator or quote: the compact form.
    for (const char* blank : {"\n", ": ", ", ", "{ ", " }", "[ ", " ]", "\" "})
        EXPECT_EQ(written.find(blank), std::string::npos) << blank;
    // "/" is written as is, never as "\/", and "é" appears as raw UTF-8 in the name.
    EXPECT_EQ(written.find("\\/"), std::string::npos);
    EXPECT_NE(written.find("\"name\":\"Live/Studio \u00E9\""), std::string::npos);
    // Unset optional fields are left out entirely, not written as null.
    EXPECT_EQ(written.find("null"), std::string::npos);
    // Keys in order at every level.
    EXPECT_EQ(written.rfind("{\"author\":\"Vellora\",\"controls\":[{\"camera\":\"iso\",\"id\":\"big/one\",\"image\":{\"data\":", 0),
              0u);
    EXPECT_NE(written.find("\"frames\":4,\"height\":32,\"id\":\""), std::string::npos);
    EXPECT_NE(written.find("\"kind\":\"knob\",\"size\":50.0,\"sweep\":300.0}"), std::string::npos);
    EXPECT_NE(written.find("\"origin\":{\"control\":\"c\",\"set\":\"a/b\",\"setName\":\"A\"},\"slice\":[1,1,1,1],\"width\":8}"),
              std::string::npos);
    EXPECT_TRUE(written.ends_with("],\"id\":\"Dials-1\",\"name\":\"Live/Studio \u00E9\",\"schemaVersion\":1}"));
    // Reading the written text back gives a set equal to the one written, including the slash and
    // the accented name.
    EXPECT_EQ(checkControlsFile(written), set);

    ControlSet bare = oneKnobSet("x", "X");
    // With no author, the key disappears from the text, and so do the unset sweep and origin (next
    // lines). The bare file still reads back equal.
    bare.author.reset();
    const std::string bareText = ControlSet::fileData(bare);
    EXPECT_EQ(bareText.find("author"), std::string::npos);
    EXPECT_EQ(bareText.find("sweep"), std::string::npos);
    EXPECT_EQ(bareText.find("origin"), std::string::npos);
    EXPECT_EQ(checkControlsFile(bareText), bare);

    ControlSet infinite = oneKnobSet("x", "X");
    infinite.controls[0].sweep = std::numeric_limits<float>::infinity();
    // JSON has no infinity, so the writer refuses to write an infinite sweep and throws rather
    // than producing a file.
    EXPECT_THROW(ControlSet::fileData(infinite), std::runtime_error);
}

TEST(ControlsFile, RefusesWhatIsNoControlsFile) {
    const Json good = parseJson(ControlSet::fileData(oneKnobSet("dials", "Dials")), {1 << 24, 32, 100000});
    const std::string notFile(controlMessages::notAControlsFile);
    struct Row {
        const char* name;
        std::function<void(Json&)> change;
        std::string message;
    };
    // Schema 2 gets the version message, while a missing or text schema means the file is no
    // controls file at all. An unknown kind or camera is refused, but "top" is a known camera.
    // Null for an optional key reads as absent, and unknown keys anywhere are ignored.
    const std::vector<Row> rows{
        {"as written", [](Json&) {}, ""},
        {"schema 2", [](Json& j) { j["schemaVersion"] = 2; }, std::string(controlMessages::newerVersion)},
        {"no schema", [](Json& j) { j.erase("schemaVersion"); }, notFile},
        {"schema as text", [](Json& j) { j["schemaVersion"] = "1"; }, notFile},
        {"kind slider", [](Json& j) { j["controls"][0]["kind"] = "slider"; }, notFile},
        {"camera side", [](Json& j) { j["controls"][0]["camera"] = "side"; }, notFile},
        {"camera top", [](Json& j) { j["controls"][0]["camera"] = "top"; }, ""},
        {"author null", [](Json& j) { j["author"] = nullptr; }, ""},
        {"sweep null", [](Json& j) { j["controls"][0]["sweep"] = nullptr; }, ""},
        {"unknown keys", [](Json& j) { j["colour"] = "red", j["controls"][0]["image"]["x"] = 1; }, ""},
        {"data unpadded",
         [](Json& j) {
             std::string data = j["controls"][0]["image"]["data"];
             while (data.ends_with('=')) data.pop_back();
             if (data.size() % 4 == 0) data.pop_back();
             j["controls"][0]["image"]["data"] = data;
         },
         notFile},
        {"data with a line break",
         [](Json& j) {
             std::string data = j["controls"][0]["image"]["data"];
             // A line break after the first four characters: Base64 with embedded line breaks is
             // refused, not skipped over.
             j["controls"][0]["image"]["data"] = data.substr(0, 4) + "\n" + data.substr(4);
         },
         notFile},
        {"data not Base64", [](Json& j) { j["controls"][0]["image"]["data"] = "@@@@"; }, notFile},
        {"width a float", [](Json& j) { j["controls"][0]["image"]["width"] = 8.5f; }, notFile},
        {"controls an object", [](Json& j) { j["controls"] = Json::object(); }, notFile},
        {"origin without control", [](Json& j) { j["controls"][0]["image"]["origin"] = {{"set", "a"}, {"setName", "b"}}; },
         notFile},
        {"an array", [](Json& j) { j = Json::array(); }, notFile},
    };
    for (const Row& row : rows) {
        Json changed = good;
        row.change(changed);
        // dump() turns the edited tree back into text for the file reader.
        EXPECT_EQ(fileRefusal(changed.dump()), row.message) << row.name;
    }
    // Empty text, text cut off mid-object, and anything after the closing brace are all refused as
    // no controls file.
    EXPECT_EQ(fileRefusal(""), notFile);
    EXPECT_EQ(fileRefusal("{\"id\":"), notFile);
    EXPECT_EQ(fileRefusal(good.dump() + "x"), notFile);
}

TEST(ControlsFile, SizeIsRefusedAtTheLimitBeforeAnythingIsRead) {
    const std::string text = ControlSet::fileData(oneKnobSet("dials", "Dials"));
    // Blanks after the object keep it a valid file of any length.
    std::string atLimit = text;
    // Padding with spaces keeps the JSON valid at any length. The file is exactly fileBytes long
    // and is accepted, so the limit itself is allowed.
    atLimit.resize(std::size_t(ControlSetLimits::fileBytes), ' ');
    EXPECT_EQ(fileRefusal(atLimit), "");
    const std::string past = atLimit + " ";
    // One byte past the limit is refused on length alone, before the JSON is parsed. The size is
    // shown in MB of 1,048,576 bytes with one decimal.
    EXPECT_EQ(fileRefusal(past), "That controls file is 10.7 MB; a set may be up to 8.0 MB of pictures.");
    // 2,000,000,000 / 1,048,576 = 1907.35…, which is printed as "1907.3". The size check works on
    // a byte count and needs no file text.
    EXPECT_EQ(messageOf(checkControlsFileSize(2'000'000'000)),
              "That controls file is 1907.3 MB; a set may be up to 8.0 MB of pictures.");
    EXPECT_EQ(messageOf(checkControlsFileSize(ControlSetLimits::fileBytes)), "");
}

TEST(ControlsFile, NumbersAndCountsReadTheSameUnderACommaLocale) {
    // Under the suite's comma-decimal locale the writer still uses a period and keeps at least one
    // decimal. 300 gives "300.0", and 0.1f gives "0.1" rather than its longer float expansion.
    EXPECT_EQ(controlFloatText(12.5f), "12.5");
    EXPECT_EQ(controlFloatText(300.0f), "300.0");
    EXPECT_EQ(controlFloatText(0.1f), "0.1");
    // The text is "e" plus combining acute, then a precomposed "é", then one four-byte character.
    // That is three perceived characters from four code points.
    EXPECT_EQ(perceivedLength("e\u0301\u00E9\U0001F3B9"), 3u);
    ControlSet set = oneKnobSet("d", "D");
    set.controls[0].sweep = 29.5f;
    // 29.5 survives the write and read under the comma locale and is then refused by the sweep
    // rule with its value printed as "29.5".
    EXPECT_EQ(fileRefusal(ControlSet::fileData(set)), "\u201CDial\u201D's sweep is 29.5\u00B0; a knob turns 30\u00B0 to 360\u00B0.");
}

TEST(ControlsFile, PictureWithOriginStampsSetAndControl) {
    const ControlSet set = oneKnobSet("dials", "Dials");
    // Returns a copy of the control's picture stamped with the set's id, the set's name and the
    // control's id.
    const PanelImage picture = ControlSet::pictureWithOrigin(set, set.controls[0]);
    ASSERT_TRUE(picture.origin);
    EXPECT_EQ(*picture.origin, (PanelImage::Origin{"dials", "Dials", "dial"}));
    PanelImage unstamped = picture;
    // Removing the stamp gives back exactly the control's own picture, so stamping changes nothing
    // else.
    unstamped.origin.reset();
    EXPECT_EQ(unstamped, set.controls[0].image);
}

} // namespace
} // namespace vl
