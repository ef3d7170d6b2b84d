/*
 * Checks the PanelView tree operations that work by id: lookup, insertion, removal, modification,
 * parent search, pre-order traversal, id remapping and picture id collection. Results and trees
 * are compared as strings. In those strings a container lists its children in brackets, even when
 * it has none, and a view's text follows a colon. Lookup, modification and insertion act on the
 * first match in depth-first pre-order. parent and removeView prefer a direct child of the root,
 * as the shared-id cases show.
 */
#include "FaceFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace vl {
namespace {

using namespace fixtures;

// These overloads turn a bool, a pointer or an optional into one string, so every case's operation
// can return the same type.
std::string said(bool answer) {
    return answer ? "true" : "false";
}
std::string said(const PanelView* found) {
    return found ? shape(*found) : "none";
}
std::string said(const std::optional<PanelView>& found) {
    return found ? shape(*found) : "none";
}

// root[a b inner[c d]]: a stack of two views and a stack with two more.
PanelView plainTree() {
    // Gives text views and a nested stack, so inserts can be refused and removals can reach a
    // grandchild.
    return vStack("root", {text("a"), text("b"), hStack("inner", {text("c"), text("d")})});
}

// Two stacks share the id d: one deep inside a, visited first, and one a direct child of the root.
PanelView sharedIds() {
    PanelView deep = vStack("d", {});
    // The texts tell the two views named d apart in the expected shapes.
    deep.text = "deep";
    PanelView direct = vStack("d", {});
    direct.text = "direct";
    return vStack("root", {vStack("a", {deep}), direct});
}

// The id x names a text view first and a stack later.
PanelView textBeforeStack() {
    // Pre-order reaches the text view x before the stack x inside s.
    return vStack("root", {text("x"), vStack("s", {vStack("x")})});
}

TEST(FaceTree, OperationsFindChangeInsertAndRemoveByIdAsTheTreeSays) {
    struct Case {
        const char* name;
        PanelView tree;
        std::function<std::string(PanelView&)> operation;
        std::string answer; // what the operation returned
        std::string after;  // the tree afterwards
    };
    // Each call makes a fresh text view "n" to insert.
    const auto newView = [] { return text("n"); };
    const auto mark = [](PanelView& v) { v.text = "marked"; };
    // Insertion clamps its index, so 99 appends and -1 goes first. It returns false for text views
    // and missing ids. removeView returns the removed subtree and cannot remove the root; parent
    // of the root is none.
    const Case cases[] = {
        {"insert into a text view", plainTree(), [&](PanelView& t) { return said(t.insertView(newView(), "a")); },
         "false", "root[a b inner[c d]]"},
        {"insert past the end appends", plainTree(),
         [&](PanelView& t) { return said(t.insertView(newView(), "inner", 99)); }, "true",
         "root[a b inner[c d n]]"},
        {"insert at -1 goes first", plainTree(),
         [&](PanelView& t) { return said(t.insertView(newView(), "inner", -1)); }, "true",
         "root[a b inner[n c d]]"},
        {"insert between", plainTree(), [&](PanelView& t) { return said(t.insertView(newView(), "inner", 1)); },
         "true", "root[a b inner[c n d]]"},
        {"insert without an index appends", plainTree(),
         [&](PanelView& t) { return said(t.insertView(newView(), "inner")); }, "true", "root[a b inner[c d n]]"},
        {"insert into a missing container", plainTree(),
         [&](PanelView& t) { return said(t.insertView(newView(), "nowhere")); }, "false", "root[a b inner[c d]]"},
        {"insert into the root", plainTree(), [&](PanelView& t) { return said(t.insertView(newView(), "root", 0)); },
         "true", "root[n a b inner[c d]]"},
        {"remove the root", plainTree(), [](PanelView& t) { return said(t.removeView("root")); }, "none",
         "root[a b inner[c d]]"},
        {"remove a grandchild", plainTree(), [](PanelView& t) { return said(t.removeView("c")); }, "c",
         "root[a b inner[d]]"},
        {"remove a stack with its children", plainTree(), [](PanelView& t) { return said(t.removeView("inner")); },
         "inner[c d]", "root[a b]"},
        {"remove a missing id", plainTree(), [](PanelView& t) { return said(t.removeView("zz")); }, "none",
         "root[a b inner[c d]]"},
        {"parent of a child of the root", plainTree(), [](PanelView& t) { return said(t.parent("b")); },
         "root[a b inner[c d]]", "root[a b inner[c d]]"},
        {"parent of a grandchild", plainTree(), [](PanelView& t) { return said(t.parent("d")); }, "inner[c d]",
         "root[a b inner[c d]]"},
        {"parent of the root", plainTree(), [](PanelView& t) { return said(t.parent("root")); }, "none",
         "root[a b inner[c d]]"},
        {"view of the root", plainTree(), [](PanelView& t) { return said(t.view("root")); }, "root[a b inner[c d]]",
         "root[a b inner[c d]]"},
        {"view of a missing id", plainTree(), [](PanelView& t) { return said(t.view("zz")); }, "none",
         "root[a b inner[c d]]"},
        {"modify the root", plainTree(), [&](PanelView& t) { return said(t.modifyView("root", mark)); }, "true",
         "root:marked[a b inner[c d]]"},
        {"modify a grandchild", plainTree(), [&](PanelView& t) { return said(t.modifyView("d", mark)); }, "true",
         "root[a b inner[c d:marked]]"},
        {"modify a missing id", plainTree(), [&](PanelView& t) { return said(t.modifyView("zz", mark)); }, "false",
         "root[a b inner[c d]]"},
        {"shared id: view finds the first visited", sharedIds(), [](PanelView& t) { return said(t.view("d")); },
         "d:deep[]", "root[a[d:deep[]] d:direct[]]"},
        {"shared id: modify changes the first visited only", sharedIds(),
         [&](PanelView& t) { return said(t.modifyView("d", mark)); }, "true", "root[a[d:marked[]] d:direct[]]"},
        {"shared id: insert goes into the first visited", sharedIds(),
         [&](PanelView& t) { return said(t.insertView(newView(), "d")); }, "true",
         "root[a[d:deep[n]] d:direct[]]"},
        {"shared id: parent looks at direct children first", sharedIds(),
         [](PanelView& t) { return said(t.parent("d")); }, "root[a[d:deep[]] d:direct[]]",
         "root[a[d:deep[]] d:direct[]]"},
        {"shared id: remove takes the direct child", sharedIds(),
         [](PanelView& t) { return said(t.removeView("d")); }, "d:direct[]", "root[a[d:deep[]]]"},
        {"shared id: the first visited is a text view, so nothing is inserted", textBeforeStack(),
         [&](PanelView& t) { return said(t.insertView(newView(), "x")); }, "false", "root[x s[x[]]]"},
    };
    // c is const, so each operation runs on its own copy of the tree and no case sees another's
    // changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelView tree = c.tree;
        EXPECT_EQ(c.operation(tree), c.answer);
        // Checks the tree after the operation, which catches changes a false or "none" answer
        // should not have made.
        EXPECT_EQ(shape(tree), c.after);
    }
}

// Each outline row carries a depth, the view and its parent's id, and the root has no parent. Rows
// come in pre-order, matching allViews below.
TEST(FaceTree, AllViewsAndOutlineRowsVisitDepthFirstInPreOrder) {
    // A stack holding a text view and a stack with one knob.
    const PanelView face = vStack("root", {text("t"), hStack("inner", {knob("k")})});
    std::vector<std::string> rows;
    for (const auto& row : face.outlineRows())
        rows.push_back(std::to_string(row.depth) + " " + row.view.id + " " + row.parent.value_or("none"));
    EXPECT_EQ(rows, (std::vector<std::string>{"0 root none", "1 t root", "1 inner root", "2 k inner"}));
    // A row holds the whole child, subtree included, not just its id.
    EXPECT_EQ(face.outlineRows()[2].view, face.children[1]) << "a row holds the view with its subtree";

    std::vector<std::string> visited;
    for (const PanelView& each : vStack("r", {hStack("a", {text("a1"), text("a2")}), hStack("b", {text("b1")})})
                                     .allViews())
        visited.push_back(each.id);
    // Pre-order: each stack comes before its children, and a's subtree is finished before b
    // starts.
    EXPECT_EQ(visited, (std::vector<std::string>{"r", "a", "a1", "a2", "b", "b1"}));
}

TEST(FaceTree, MappedRenamesEveryViewInVisitingOrderAndKeepsTheRest) {
    PanelView face = vStack("root", {text("t", "Cutoff"), hStack("inner", {knob("k", "strip")})});
    face.spacing = 8;
    // The knob's modifier and the root's spacing are there to show that mapped keeps everything
    // but ids.
    face.children[1].children[0].modifiers = {PanelModifier::padding(4)};
    std::vector<std::string> calls;
    // The function receives each old id and returns the new one.
    const PanelView copy = face.mapped([&](const std::string& id) {
        calls.push_back(id);
        return id + "-copy";
    });
    // Called once per view, in the same pre-order as allViews.
    EXPECT_EQ(calls, (std::vector<std::string>{"root", "t", "inner", "k"}));
    // Only ids change; the text "Cutoff" is kept.
    EXPECT_EQ(shape(copy), "root-copy[t-copy:Cutoff inner-copy[k-copy]]");
    // Renamed back, it is the face it was copied from, field for field.
    EXPECT_EQ(copy.mapped([](const std::string& id) { return id.substr(0, id.size() - 5); }), face);
}

// pictureIDs lists a view's own image first, then its background pictures in modifier order.
// Duplicates are kept and other modifiers are skipped: P, then Q and P.
TEST(FaceTree, PictureIDsListAViewsOwnPicturesAndTheFacesInOrder) {
    PanelView k = knob("k", "P");
    k.modifiers = {PanelModifier::backgroundImage("Q"), PanelModifier::padding(4), PanelModifier::backgroundImage("P")};
    EXPECT_EQ(k.pictureIDs(), (std::vector<std::string>{"P", "Q", "P"}));

    PanelView image = view("i", PanelView::Kind::image);
    image.image = "R"; // whatever its kind, a view's image counts
    PanelView root = vStack("root", {k, text("t"), image});
    root.modifiers = {PanelModifier::backgroundImage("S")};
    // A container's own list covers only its own image and modifiers, here just S.
    EXPECT_EQ(root.pictureIDs(), (std::vector<std::string>{"S"})) << "not its children's";
    // facePictureIDs joins every view's own list in pre-order: S from the root, P Q P from the
    // knob, nothing from the text, and R from the image.
    EXPECT_EQ(root.facePictureIDs(), (std::vector<std::string>{"S", "P", "Q", "P", "R"}));
    // A text view with no image and no modifiers gives an empty list.
    EXPECT_TRUE(text("t").pictureIDs().empty());
}

} // namespace
} // namespace vl
