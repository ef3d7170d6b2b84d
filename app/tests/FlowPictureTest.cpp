// A layout written out: its JSON for tools, its SVG picture for people.
#include "FlowFixtures.h"
#include "app/flow/FlowLayoutPicture.h"

#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

namespace vl {
namespace {

using namespace flowfixtures;

// An oscillator named with a quote into an amplifier, and a note generator above them.
Patch small() {
    return patch({named("o", "osc@1", 0, "Saw \"A\""), node("amp", "amp@1", 1), node("e", "euclid@1", 2)},
                 {link("l1", "o.out", "amp.in"), link("l2", "e.notes", "amp.gain")});
}

// The elements of an SVG text by name, and the texts of its text elements; fails on text that is
// not well-formed XML.
struct Svg {
    std::map<std::string, int> elements;
    std::vector<std::string> texts;
};

Svg read(const std::string& svg) {
    Svg out;
    QXmlStreamReader reader(QString::fromStdString(svg));
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        ++out.elements[reader.name().toString().toStdString()];
        if (reader.name() == QLatin1String("text"))
            out.texts.push_back(reader.readElementText().toStdString());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

TEST(FlowPicture, JsonHoldsEveryBoxAnchorAndWireInTheLayoutsOrder) {
    const FlowLayout layout = graphOf(patch({named("o", "osc@1", 0, "Saw \"A\""), node("amp", "amp@1", 1)},
                                            {link("l1", "o.out", "amp.in")}));
    EXPECT_EQ(
        flowLayoutJson(layout),
        "{\"size\":[236,99],\"crossings\":0,\"noteLane\":null,\"nodes\":[\n"
        "  {\"id\":\"o\",\"type\":\"osc@1\",\"title\":\"Saw \\\"A\\\"\",\"caption\":\"o\",\"layer\":0,"
        "\"frame\":[14,14,104,53],"
        "\"inputs\":[{\"name\":\"freq\",\"kind\":\"control\",\"linkKind\":null,\"position\":[14,51]}],"
        "\"outputs\":[{\"name\":\"out\",\"kind\":\"audio\",\"linkKind\":\"audio\",\"position\":[118,51]}],"
        "\"summary\":\"Outputs: out to Amp in.\"},\n"
        "  {\"id\":\"amp\",\"type\":\"amp@1\",\"title\":\"Amp\",\"caption\":null,\"layer\":1,"
        "\"frame\":[150,14,72,71],"
        "\"inputs\":[{\"name\":\"in\",\"kind\":\"audio\",\"linkKind\":\"audio\",\"position\":[150,51]},"
        "{\"name\":\"gain\",\"kind\":\"control\",\"linkKind\":null,\"position\":[150,69]}],"
        "\"outputs\":[{\"name\":\"out\",\"kind\":\"audio\",\"linkKind\":null,\"position\":[222,51]}],"
        "\"summary\":\"Inputs: in from Saw \\\"A\\\" o out.\"}\n"
        "],\"links\":[\n"
        "  {\"id\":\"l1\",\"kind\":\"audio\",\"fromKind\":\"audio\",\"toKind\":\"audio\","
        "\"segments\":[[118,51,134,51,134,51,150,51]]}\n"
        "]}\n");
    EXPECT_EQ(flowLayoutJson(FlowLayout()),
              "{\"size\":[0,0],\"crossings\":0,\"noteLane\":null,\"nodes\":[],\"links\":[]}\n");
    const std::string lane = flowLayoutJson(layoutOf(small()));
    EXPECT_NE(lane.find("\"noteLane\":[7,7,"), std::string::npos) << lane;
}

TEST(FlowPicture, SvgDrawsTheLaneWiresBoxesAndPorts) {
    const FlowLayout layout = layoutOf(small(), Metrics::mainWindow());
    const Svg svg = read(flowLayoutSvg(layout));
    // Two strokes a wire, and a port symbol per anchor.
    std::size_t anchors = 0;
    for (const auto& box : layout.nodes) anchors += box.inputs.size() + box.outputs.size();
    EXPECT_EQ(svg.elements.at("path") - 2 * int(layout.links.size()), 1); // the generator's notes diamond
    EXPECT_EQ(svg.elements.at("svg"), 1);
    const std::vector<std::string> texts = svg.texts;
    EXPECT_EQ(texts.front(), "NOTES");
    for (const char* text : {"Saw \"A\"", "o", "Amp", "Euclid", "freq", "out", "in", "gain", "notes"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_GE(svg.elements.at("circle") + svg.elements.at("rect"), int(anchors));

    // Without a note lane there is no band; an unknown type is marked.
    const Svg plain = read(flowLayoutSvg(graphOf(patch({node("x", "mystery@1")}))));
    EXPECT_EQ(std::count(plain.texts.begin(), plain.texts.end(), "NOTES"), 0);
    EXPECT_EQ(std::count(plain.texts.begin(), plain.texts.end(), "?"), 1);
}

TEST(FlowPicture, SvgTakesInWiresThatLoopBeyondTheDrawing) {
    // A back link loops left of the first column: the picture grows to the left to show it.
    const FlowLayout layout = graphOf(patch({node("a", "amp@1")}, {link("l1", "a.out", "a.in")}));
    const std::string svg = flowLayoutSvg(layout);
    const double leftmost = layout.links[0].segments[0].control2.x;
    ASSERT_LT(leftmost, 0);
    const std::string viewBox = "viewBox=\"" + std::to_string(int(std::floor(leftmost - 4))) + " 0 ";
    EXPECT_NE(svg.find(viewBox), std::string::npos) << svg.substr(0, 200);
}

// An oscillator into a chain of amplifiers, each into the next.
Patch amplifierChain(int amplifiers) {
    std::vector<Patch::Node> nodes{node("o", "osc@1")};
    std::vector<Patch::Link> links;
    std::string previous = "o";
    for (int i = 0; i < amplifiers; ++i) {
        const std::string id = "a" + std::to_string(i);
        nodes.push_back(node(id, "amp@1", i + 1));
        links.push_back(link("k" + std::to_string(i), previous + ".out", id + ".in"));
        previous = id;
    }
    return patch(std::move(nodes), std::move(links));
}

// Each box's summary finds that box's own links: the links gone through per box stay as few with
// ten times the boxes, where going through every link for each box's ports makes them ten times as
// many (a sound of 40,000 modules took minutes).
TEST(FlowPicture, TheJsonSummariesGoThroughTheLinksAFewTimesNotOnceABox) {
    const auto perBox = [](int amplifiers) {
        const FlowLayout layout = graphOf(amplifierChain(amplifiers));
        const std::uint64_t before = FlowLayout::linksExamined();
        const std::string json = flowLayoutJson(layout);
        const double gone = double(FlowLayout::linksExamined() - before);
        EXPECT_NE(json.find("\"summary\":\"Inputs: in from Amp a7 out. Outputs: out to Amp a9 in.\""),
                  std::string::npos);
        return gone / double(layout.nodes.size());
    };
    const double few = perBox(1000);
    const double many = perBox(10000);
    EXPECT_LE(many, few * 1.5) << few << " links gone through per box at 1,000 boxes";
}

} // namespace
} // namespace vl
