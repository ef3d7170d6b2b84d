// The manual's lint on small fixture manuals, and the build-time assembly with its source map.
#include "app/manual/BuiltInTutorials.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualAssembly.h"
#include "app/manual/ManualLint.h"
#include "app/manual/ManualPictureList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vl::ManualLintFault;

// Builds a catalogue setting from a range and a default. Its options are left as the Param type
// gives them, so a caller that needs them set changes them afterwards.
vl::ModuleCatalog::Param param(std::string name, float min, float max, float value) {
    vl::ModuleCatalog::Param made;
    made.name = std::move(name);
    made.min = min;
    made.max = max;
    made.defaultValue = value;
    return made;
}

// Every fixture module gets the same single audio input "in" and single audio output "out", so
// only the type, title and settings differ between them.
vl::ModuleCatalog::Module module(std::string type, std::string title, std::vector<vl::ModuleCatalog::Param> params) {
    vl::ModuleCatalog::Module made;
    made.type = std::move(type);
    made.title = std::move(title);
    made.params = std::move(params);
    made.inputs = {{"in", "signal", "audio", 0}};
    made.outputs = {{"out", "signal", "audio", 0}};
    return made;
}

// The static, built once by the immediately invoked lambda, lets every test share one catalogue.
// It also lets world.catalogue keep a pointer to it without the catalogue going out of scope.
const vl::ModuleCatalog& fixtureCatalogue() {
    static const vl::ModuleCatalog catalogue = [] {
        vl::ModuleCatalog made;
        made.modules = {module("osc.basic@1", "Oscillator", {param("detune", -100, 100, 0)}),
                        module("filter.svf@1", "Filter", {param("cutoff", 20, 20000, 1000)}),
                        module("env.adsr@1", "Envelope", {param("attack", 0, 10, 0.01f)})};
        // Leaves the envelope's attack setting, the last setting of the third module, with an
        // empty options list.
        made.modules[2].params.back().options = {};
        return made;
    }();
    return catalogue;
}

// Keeps the default patch's other fields but replaces its name, nodes and links. The sound then
// holds just the nodes osc1, filter and env, of the three fixture types, with no links; the lint
// checks the focus and listen links against these node ids.
vl::Patch fixtureSound() {
    vl::Patch patch = vl::Patch::defaultPatch();
    patch.name = "Round Saw Bass";
    patch.nodes.clear();
    patch.links.clear();
    for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
             {"osc1", "osc.basic@1"}, {"filter", "filter.svf@1"}, {"env", "env.adsr@1"}}) {
        vl::Patch::Node node;
        node.id = id;
        node.type = type;
        patch.nodes.push_back(node);
    }
    return patch;
}

// The world answers "Round Saw Bass" as the only sound, with exact case, and "Night Drive" as the
// only song, in any case. Tutorials come from the built-in list, and two chapters are expected;
// each expected fault below depends on one of these answers.
vl::ManualLintWorld fixtureWorld(const std::string& pictureFolder) {
    vl::ManualLintWorld world;
    world.sound = [](std::string_view name) -> std::optional<vl::Patch> {
        if (name == "Round Saw Bass") return fixtureSound();
        return std::nullopt;
    };
    world.song = [](std::string_view name) {
        // Passes the view's size explicitly, since a string_view need not end in a null. The
        // case-insensitive compare is why the link to "night%20drive" passes while "Day Drive" is
        // reported.
        return QString::fromUtf8(name.data(), qsizetype(name.size())).compare("Night Drive", Qt::CaseInsensitive) == 0;
    };
    world.tutorial = [](std::string_view id) { return vl::isBuiltInTutorial(id); };
    world.catalogue = &fixtureCatalogue();
    world.pictureFolder = pictureFolder;
    // With two chapters expected, faultyManual's single "Chapter 1" section yields the "chapter 2
    // is missing" fault.
    world.chapters = 2;
    return world;
}

// A manual with every kind of fault, one a line, each line's number in the comment beside it.
const std::string faultyManual =
    "# Test manual\n"                                                                      // 1
    "Intro to the Filter (filter.svf@1), not an osc.basic@10.\n"                            // 2
    "## Chapter 1 \xc2\xb7 First\n"                                                        // 3
    "> *Try:* [Open](vellora:open?patch=Round%20Saw%20Bass) [Cut](vellora:focus?module=filter&param=cutoff)\n" // 4
    "> [Nothing](vellora:focus?module=lfo) [Broken](vellora:open?patch=) [Gone](vellora:open?patch=Nope)\n"   // 5
    "> [Lesson](vellora:tutorial?id=filters) [Bad lesson](vellora:tutorial?id=nope)\n"        // 6
    "> [Song](vellora:song?name=night%20drive) [No song](vellora:song?name=Day%20Drive)\n"   // 7
    "> [Rack](vellora:show?view=rack) [Songs](vellora:show?view=song)\n"                     // 8
    "\n"                                                                                   // 9
    "> *Listen:* [Ok](vellora:listen?patch=Round%20Saw%20Bass&set=filter.cutoff:500)\n"      // 10
    "> [High](vellora:listen?patch=Round%20Saw%20Bass&set=filter.cutoff:30000)\n"            // 11
    "> [No node](vellora:listen?patch=Round%20Saw%20Bass&set=lfo.rate:1)\n"                  // 12
    "> [No setting](vellora:listen?patch=Round%20Saw%20Bass&set=osc1.cutoff:1&set=osc1=2)\n" // 13
    "\n"                                                                                   // 14
    "> A quote with [a link](https://example.org) is no box.\n"                             // 15
    "![Fine](pictures/rack.png)\n"                                                         // 16
    "![Absolute](/etc/passwd)\n"                                                           // 17
    "![Up](../secret.png)\n"                                                               // 18
    "![Missing](pictures/none.png)\n"                                                      // 19
    "> ![In a quote](pictures/gone.png)\n"                                                 // 20
    "# Appendix B \xc2\xb7 Module reference\n"                                              // 21
    "### Oscillator \xc2\xb7 osc.basic@1\n"                                                 // 22
    "### Filter \xc2\xb7 filter.svf@10\n";                                                  // 23

TEST(ManualLint, EveryFaultIsNamedWithItsLine) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkpath("pictures");
    QFile picture(folder.filePath("pictures/rack.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // A few bytes are enough to make the file exist, so the fine picture path raises no fault.
    picture.write("png");
    picture.close();

    // With no source map, each fault carries the given name "m.md" and the line within this text.
    const std::vector<ManualLintFault> faults =
        vl::lintManual(faultyManual, "m.md", nullptr, fixtureWorld(folder.path().toStdString()));
    const std::vector<ManualLintFault> expected = {
        {"m.md", 2, "the module type filter.svf@1 shows in the text; name the module as its card does (Filter)"},
        {"m.md", 5, "the focus \"focus lfo\" finds nothing in \"Round Saw Bass\""},
        {"m.md", 5, "the link [Broken](vellora:open?patch=) does not read"},
        {"m.md", 5, "no sound is named \"Nope\""},
        {"m.md", 6, "no tutorial has the id \"nope\""},
        {"m.md", 7, "no built-in song is named \"Day Drive\""},
        {"m.md", 8, "the manual shows only the song screen, not \"rack\""},
        {"m.md", 11, "the listen setting filter.cutoff:30000 lies outside 20 to 20000"},
        {"m.md", 12, "the listen setting lfo.rate: \"Round Saw Bass\" has no node \"lfo\""},
        {"m.md", 13,
         "a listen setting of [No setting](vellora:listen?patch=Round%20Saw%20Bass&set=osc1.cutoff:1&set=osc1=2) does "
         "not read (NODE.SETTING:NUMBER)"},
        {"m.md", 13, "the listen setting osc1.cutoff: \"Round Saw Bass\" has no setting \"osc1.cutoff\""},
        {"m.md", 17, "the picture path \"/etc/passwd\" is absolute"},
        {"m.md", 18, "the picture path \"../secret.png\" holds \"..\""},
        {"m.md", 19, "the picture path \"pictures/none.png\" names no file"},
        {"m.md", 20, "the picture path \"pictures/gone.png\" names no file"},
        {"m.md", 21, "chapter 2 is missing (no section titled \"Chapter 2 \xc2\xb7 \xe2\x80\xa6\")"},
        {"m.md", 21, "the module type filter.svf@1 is missing from Appendix B"},
        {"m.md", 21, "the module type env.adsr@1 is missing from Appendix B"},
    };
    // Checking the count first keeps the index below in range. Comparing text() checks file, line
    // and message together.
    ASSERT_EQ(faults.size(), expected.size());
    for (std::size_t i = 0; i < faults.size(); ++i) EXPECT_EQ(faults[i].text(), expected[i].text());
}

// The list of the pictures the build draws: its entries with their commands and close-ups, and each
// faulty line named; the lint then finds a picture line that names no listed picture.
TEST(ManualPictureList, ReadsEntriesAndNamesFaultyLines) {
    const vl::ManualPictureList list = vl::ManualPictureList::parse(
        "# pictures\n"                                                              // 1
        "\n"                                                                        // 2
        "start/window.png | vellora --window manual | 0 0 640 300\n"                // 3
        "chapters/04-flow.png | ui-probe flow \"Round Saw Bass\" --size 1000x620\n" // 4
        "/etc/shot.png | ui-probe keyboard\n"                                        // 5
        "a/../b.png | ui-probe keyboard\n"                                           // 6
        "shot.jpg | ui-probe keyboard\n"                                             // 7
        "x.png | sh -c rm\n"                                                         // 8
        "y.png | ui-probe flow \"unclosed\n"                                         // 9
        "z.png | ui-probe keyboard | 0 0 0 10\n"                                     // 10
        "start/window.png | vellora\n"                                               // 11
        "w.png\n");                                                                  // 12
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].path, "start/window.png");
    EXPECT_EQ(list.entries[0].tool, "vellora");
    EXPECT_EQ(list.entries[0].arguments, (std::vector<std::string>{"--window", "manual"}));
    EXPECT_EQ(list.entries[0].crop, (vl::ManualPictureEntry::Crop{0, 0, 640, 300}));
    // The close-up path swaps the .png ending for -detail.jpg in the same folder.
    EXPECT_EQ(list.entries[0].detailPath(), "start/window-detail.jpg");
    // The quoted name stays one argument, with its quotes removed.
    EXPECT_EQ(list.entries[1].arguments, (std::vector<std::string>{"flow", "Round Saw Bass", "--size", "1000x620"}));
    EXPECT_FALSE(list.entries[1].crop);
    // The entry records the list line it came from, counting from 1.
    EXPECT_EQ(list.entries[1].line, 4);
    const std::vector<std::string> faultLines = {"line 5", "line 6", "line 7", "line 8", "line 9", "line 10", "line 11", "line 12"};
    ASSERT_EQ(list.faults.size(), faultLines.size());
    for (std::size_t i = 0; i < faultLines.size(); ++i)
        EXPECT_TRUE(list.faults[i].starts_with(faultLines[i] + ": ")) << list.faults[i];

    // Setting listedPictures makes the lint require that every picture path in the manual is one
    // of the listed pictures.
    vl::ManualLintWorld world = fixtureWorld("");
    world.listedPictures = std::vector<std::string>{"start/window.png"};
    // Both chapters are present, so no chapter fault mixes in. The fifth manual line is the only
    // picture outside the list.
    const std::vector<ManualLintFault> faults = vl::lintManual(
        "# M\nIntro\n## Chapter 1 \xc2\xb7 A\n![Listed](start/window.png)\n![Not listed](start/other.png)\n"
        "## Chapter 2 \xc2\xb7 B\nText\n",
        "m.md", nullptr, world);
    const auto listedFault = std::find_if(faults.begin(), faults.end(), [](const ManualLintFault& f) { return f.line == 5; });
    ASSERT_NE(listedFault, faults.end());
    EXPECT_EQ(listedFault->message, "the picture \"start/other.png\" is not in the list of pictures (pictures.txt)");
    // The listed picture on the fourth line must raise no fault of any kind.
    EXPECT_EQ(std::count_if(faults.begin(), faults.end(), [](const ManualLintFault& f) { return f.line == 4; }), 0);
}

// assembleManual joins the text files with the generated module reference and records in map which
// source file and line each made line came from. The broken link sits on the third line of the
// chapter-01 file, so the fault names that file and line instead of manual.md. This holds even
// though that file has no final line feed.
TEST(ManualLint, AnAssembledManualNamesItsSourceFilesAndLines) {
    vl::ManualSourceMap map;
    const std::vector<vl::ManualTextFile> files = {
        {"text/00-front.md", "# Test manual\nIntro\n"},
        {"text/20-chapter-01.md", "## Chapter 1 \xc2\xb7 First\n\n> *Try:* [Gone](vellora:open?patch=Nope)"},
        {"text/21-chapter-02.md", "## Chapter 2 \xc2\xb7 Second\ntext\n"},
    };
    const std::string manual = vl::assembleManual(files, fixtureCatalogue(), map);
    const std::vector<ManualLintFault> faults = vl::lintManual(manual, "manual.md", &map, fixtureWorld(""));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].text(), "text/20-chapter-01.md:3: no sound is named \"Nope\"");

    // A missing chapter is named where the module reference begins, in the made file.
    vl::ManualLintWorld threeChapters = fixtureWorld("");
    // With three chapters expected, missing[0] is the same "Nope" fault. The chapter fault is
    // reported at the appendix heading, which the assembly generates, so it keeps the made file's
    // name and line.
    threeChapters.chapters = 3;
    const std::vector<ManualLintFault> missing = vl::lintManual(manual, "manual.md", &map, threeChapters);
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[1].text(), "manual.md:11: chapter 3 is missing (no section titled \"Chapter 3 \xc2\xb7 \xe2\x80\xa6\")");

    // The map survives its file form.
    const std::optional<vl::ManualSourceMap> read = vl::ManualSourceMap::read(map.text());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pieces, map.pieces);
    EXPECT_FALSE(vl::ManualSourceMap::read("1\tx\tfile\n"));
}

// With no text files, the made manual is the generated title line followed by the module
// reference. The test collects the appendix's headings and the first row of each table, one table
// per module.
TEST(ManualAssembly, TheModuleReferenceHoldsEveryTypeWithItsSettings) {
    vl::ManualSourceMap map;
    const vl::Manual manual = vl::Manual::parse(vl::assembleManual({}, fixtureCatalogue(), map));
    // Without a text file, a title line comes first, so the reference stays a part of its own.
    EXPECT_EQ(manual.title, "Vellora Manual");
    const vl::Manual::Section* appendix = manual.appendixSection();
    ASSERT_NE(appendix, nullptr);
    EXPECT_EQ(appendix->title, "Module reference");
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> firstRows;
    for (const vl::Manual::Block& block : appendix->blocks) {
        if (block.kind == vl::Manual::Block::Kind::heading) headings.push_back(block.text);
        if (block.kind == vl::Manual::Block::Kind::table) firstRows.push_back(block.rows.front());
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Oscillator \xc2\xb7 osc.basic@1", "Filter \xc2\xb7 filter.svf@1",
                                                  "Envelope \xc2\xb7 env.adsr@1"}));
    ASSERT_EQ(firstRows.size(), 3u);
    // The setting as its knob is titled, its values as the knob shows them, with their units.
    EXPECT_EQ(firstRows[1], (std::vector<std::string>{"Cutoff", "1.0 kHz", "20 Hz", "20.0 kHz", "any value"}));
    // A manual of the reference alone must lint clean when no chapters are expected, which
    // confirms that every fixture type is present in Appendix B.
    EXPECT_TRUE(vl::lintManual(vl::assembleManual({}, fixtureCatalogue(), map), "m.md", &map,
                               [] {
                                   vl::ManualLintWorld world = fixtureWorld("");
                                   world.chapters = 0;
                                   return world;
                               }())
                    .empty());
}

// Runs the same assembly over the shared real catalogue. The trailing line feed in the search
// keeps a type such as osc.basic@1 from matching a heading for a longer type like osc.basic@10.
TEST(ManualAssembly, TheRealCatalogueMakesAReferenceOfEveryType) {
    const vl::ModuleCatalog& catalogue = vl::ModuleCatalog::shared();
    ASSERT_FALSE(catalogue.modules.empty());
    vl::ManualSourceMap map;
    const vl::Manual manual = vl::Manual::parse(vl::assembleManual({}, catalogue, map));
    const vl::Manual::Section* appendix = manual.appendixSection();
    ASSERT_NE(appendix, nullptr);
    for (const vl::ModuleCatalog::Module& module : catalogue.modules)
        EXPECT_NE(appendix->text.find(" \xc2\xb7 " + module.type + "\n"), std::string::npos) << module.type;
}

} // namespace
