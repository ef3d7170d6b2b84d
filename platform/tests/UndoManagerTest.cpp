// The undo manager: steps as explicit groups with names, handlers in reverse order, nested groups
// folding into one, empty groups leaving nothing, the reverse steps that undo and redo register,
// removal, the depth limit and the change signal.
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/UndoManager.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vl::UndoManager;

// A document with one number, edited the way the sound model edits its sound: every change is a
// step whose handler puts the old value back and registers the reverse under the same name.
class Document {
public:
    // Keeps a reference to the manager, and the handlers registered below capture this, so the
    // document has to outlive every undo or redo that may still run them.
    explicit Document(UndoManager& undo) : undo_(undo) {}

    // The value changes first and the step is registered after it: set(2, "Add Filter") from 1
    // leaves 2 and a step whose handler puts back 1.
    void set(int value, const QString& name) {
        const int old = value_;
        value_ = value;
        registerRestore(old, value, name);
    }
    int value() const { return value_; }

private:
    // Each registration is wrapped in its own group so the handler and its name become one step.
    // The handler swaps to and from when it registers again. Undoing 2 to 1 registers a step back
    // to 2, and running that one registers a step to 1. The same change can therefore be undone
    // and redone any number of times under one name.
    void registerRestore(int to, int from, const QString& name) {
        undo_.beginGroup();
        // The name is captured by value so the step keeps it after the caller's string is gone.
        undo_.registerUndo([this, to, from, name] {
            value_ = to;
            registerRestore(from, to, name);
        });
        // Called after registerUndo inside the group, so the name goes to the step being built.
        undo_.setActionName(name);
        undo_.endGroup();
    }

    UndoManager& undo_;
    // Starts at 0, the value every history case expects once everything is undone.
    int value_ = 0;
};

// One scripted operation; value and name are read only for set.
struct Action {
    enum Kind { set, undo, redo } kind;
    int value = 0;
    const char* name = "";
};

// A scripted history and the state the manager and document must show after it.
struct HistoryCase {
    const char* name;
    std::vector<Action> actions;
    int value;           // the document's value after them
    const char* undoName;
    const char* redoName;
    int undoCount;
    int redoCount;
};

// Lets googletest print a failing case by its name instead of its bytes.
void PrintTo(const HistoryCase& c, std::ostream* out) { *out << c.name; }

class UndoHistory : public testing::TestWithParam<HistoryCase> {};

// Replays the actions in order, then checks that the value, names, counts and the can-flags all
// agree.
TEST_P(UndoHistory, LeavesTheValueNamesAndCounts) {
    const HistoryCase& c = GetParam();
    UndoManager undo;
    Document document(undo);
    for (const Action& action : c.actions) {
        switch (action.kind) {
        case Action::set: document.set(action.value, action.name); break;
        case Action::undo: undo.undo(); break;
        case Action::redo: undo.redo(); break;
        }
    }
    EXPECT_EQ(document.value(), c.value);
    EXPECT_EQ(undo.undoActionName(), c.undoName);
    EXPECT_EQ(undo.redoActionName(), c.redoName);
    EXPECT_EQ(undo.undoCount(), c.undoCount);
    // The list runs from the oldest step to the newest. Its last entry is the step undo takes
    // next, so it must match undoActionName.
    const std::vector<QString> names = undo.undoActionNames();
    ASSERT_EQ(int(names.size()), c.undoCount) << "every step undo would take back, by name";
    if (!names.empty()) {
        EXPECT_EQ(names.back(), c.undoName) << "the oldest first";
    }
    EXPECT_EQ(undo.redoCount(), c.redoCount);
    EXPECT_EQ(undo.canUndo(), c.undoCount > 0);
    EXPECT_EQ(undo.canRedo(), c.redoCount > 0);
}

// Only the kind is given; value stays 0 and name stays "", which undo and redo never read.
const Action undoAction{Action::undo};
const Action redoAction{Action::redo};

// The last argument names each generated test after its case. In ANewStepClearsRedo, 1 then 2,
// undo back to 1, then set 5. The new step drops the redo of "Add Filter" and leaves two undo
// steps, Connect and Remove. In UndoPastTheStart the second undo finds nothing and changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndoHistory,
    testing::Values(
        HistoryCase{"NothingToUndo", {undoAction, redoAction}, 0, "", "", 0, 0},
        HistoryCase{"OneStep", {{Action::set, 1, "Connect"}}, 1, "Connect", "", 1, 0},
        HistoryCase{"UndoOne", {{Action::set, 1, "Connect"}, undoAction}, 0, "", "Connect", 0, 1},
        HistoryCase{"UndoBothRedoOne",
                    {{Action::set, 1, "Connect"}, {Action::set, 2, "Add Filter"}, undoAction, undoAction, redoAction},
                    1, "Connect", "Add Filter", 1, 1},
        HistoryCase{"RedoAll",
                    {{Action::set, 1, "Connect"}, {Action::set, 2, "Add Filter"}, undoAction, undoAction, redoAction,
                     redoAction, redoAction},
                    2, "Add Filter", "", 2, 0},
        HistoryCase{"UndoRedoUndo",
                    {{Action::set, 1, "Connect"}, {Action::set, 2, "Add Filter"}, undoAction, redoAction, undoAction},
                    1, "Connect", "Add Filter", 1, 1},
        HistoryCase{"ANewStepClearsRedo",
                    {{Action::set, 1, "Connect"}, {Action::set, 2, "Add Filter"}, undoAction, {Action::set, 5, "Remove"}},
                    5, "Remove", "", 2, 0},
        HistoryCase{"UndoPastTheStart", {{Action::set, 1, "Connect"}, undoAction, undoAction}, 0, "", "Connect", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Three handlers in one group make one step, and undo runs them newest first.
TEST(UndoManager, AStepsHandlersRunLastRegisteredFirst) {
    UndoManager undo;
    std::vector<std::string> ran;
    undo.beginGroup();
    for (const char* name : {"first", "second", "third"}) undo.registerUndo([&ran, name] { ran.push_back(name); });
    undo.endGroup();
    undo.undo();
    EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "first"}));
}

// The inner endGroup only lowers the level to 1 and makes no step yet, so canUndo stays false. The
// outer name wins even though the inner one was set later. Inner ran first because it was
// registered last.
TEST(UndoManager, NestedGroupsFoldIntoOneStepUnderTheOutermostName) {
    UndoManager undo;
    std::vector<std::string> ran;
    undo.beginGroup();
    undo.setActionName("Insert Reverb");
    undo.registerUndo([&ran] { ran.push_back("outer"); });
    undo.beginGroup();
    undo.registerUndo([&ran] { ran.push_back("inner"); });
    undo.setActionName("Connect");
    undo.endGroup();
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_FALSE(undo.canUndo());
    undo.endGroup();

    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(undo.undoActionName(), "Insert Reverb");
    undo.undo();
    EXPECT_EQ(ran, (std::vector<std::string>{"inner", "outer"}));
}

// With no name of its own, the outer group keeps the name set inside the inner one.
TEST(UndoManager, AnInnerGroupsNameHoldsWhenTheOuterGroupSetsNone) {
    UndoManager undo;
    undo.beginGroup();
    undo.beginGroup();
    undo.registerUndo([] {});
    undo.setActionName("Connect");
    undo.endGroup();
    undo.endGroup();
    EXPECT_EQ(undo.undoActionName(), "Connect");
}

// Groups that registered nothing add no step, raise no change signal and leave the redo step
// alone. The third endGroup finds no open group, so the level stays 0.
TEST(UndoManager, EmptyGroupsRegisterNothingAndKeepTheRedoSteps) {
    UndoManager undo;
    Document document(undo);
    document.set(1, "Connect");
    undo.undo();
    int changes = 0;
    // Connected after the undo, so only the empty groups could bump the count.
    QObject::connect(&undo, &UndoManager::changed, [&changes] { ++changes; });

    undo.beginGroup();
    undo.beginGroup();
    undo.setActionName("Nothing");
    undo.endGroup();
    undo.endGroup();
    undo.endGroup(); // without an open group: nothing
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoActionName(), "Connect");
    EXPECT_EQ(undo.groupingLevel(), 0);
}

// Each handler registers the next one. During undo the registration becomes the redo step, and
// during redo the undo step. The third handler registers nothing, so both stacks end empty.
TEST(UndoManager, RegistrationsWhileUndoingBecomeRedoAndWhileRedoingUndo) {
    UndoManager undo;
    std::vector<std::string> seen;
    undo.beginGroup();
    undo.registerUndo([&] {
        seen.push_back(undo.isUndoing() ? "undoing" : "not undoing");
        undo.registerUndo([&] {
            seen.push_back(undo.isRedoing() ? "redoing" : "not redoing");
            undo.registerUndo([&] { seen.push_back("undone again"); });
        });
    });
    undo.setActionName("Tempo 96");
    undo.endGroup();

    undo.undo();
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoActionName(), "Tempo 96"); // the undone step's name, as the handler set none
    undo.redo();
    EXPECT_EQ(undo.redoCount(), 0);
    EXPECT_EQ(undo.undoActionName(), "Tempo 96");
    undo.undo();
    EXPECT_EQ(seen, (std::vector<std::string>{"undoing", "redoing", "undone again"}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo()); // the last handler registered nothing
}

// A name set inside a handler names the reverse step it registers, here the redo step.
TEST(UndoManager, AHandlerMayNameItsReverseStep) {
    UndoManager undo;
    undo.beginGroup();
    undo.registerUndo([&] {
        undo.registerUndo([] {});
        undo.setActionName("Put Back");
    });
    undo.setActionName("Take Away");
    undo.endGroup();
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), "Put Back");
}

// Without a group each registration is its own step. setActionName names the newest, and undo runs
// only that handler: 10, not 11.
TEST(UndoManager, ARegistrationOutsideAnyGroupIsAStepOfItsOwn) {
    UndoManager undo;
    int ran = 0;
    undo.registerUndo([&ran] { ++ran; });
    undo.registerUndo([&ran] { ran += 10; });
    EXPECT_EQ(undo.undoCount(), 2);
    undo.setActionName("Last");
    EXPECT_EQ(undo.undoActionName(), "Last");
    undo.undo();
    EXPECT_EQ(ran, 10);
}

// With one group open, undo closes it and undoes it. That handler's set(0, "Back") becomes a redo
// step, so "Connect" stays next to undo.
TEST(UndoManager, UndoClosesTheOneOpenGroupAndWaitsWhileGroupsAreNested) {
    UndoManager undo;
    Document document(undo);
    document.set(1, "Connect");
    undo.beginGroup();
    undo.registerUndo([&] { document.set(0, "Back"); });
    undo.undo(); // closes the group and undoes it
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(document.value(), 0);
    EXPECT_EQ(undo.undoActionName(), "Connect");

    // Captures the log from here on. With two groups open, undo does nothing but write one message
    // under "model".
    const vl::LogCapture log;
    undo.beginGroup();
    undo.beginGroup();
    undo.undo();
    EXPECT_EQ(undo.undoActionName(), "Connect");
    EXPECT_EQ(log.texts("model"), std::vector<QString>{"Undo and redo wait for 2 open undo groups to close"});
}

// The handler that would fail the test sits in the open group. It must be dropped with the group,
// never run.
TEST(UndoManager, RemoveAllActionsForgetsEveryStepAndAnOpenGroup) {
    UndoManager undo;
    Document document(undo);
    document.set(1, "Connect");
    document.set(2, "Add Filter");
    undo.undo();
    undo.beginGroup();
    undo.registerUndo([] { FAIL() << "a dropped handler ran"; });
    int changes = 0;
    QObject::connect(&undo, &UndoManager::changed, [&changes] { ++changes; });

    undo.removeAllActions();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.groupingLevel(), 0);
    undo.undo();
    // With nothing left, the second call raises no signal.
    undo.removeAllActions(); // nothing to forget: no signal
    EXPECT_EQ(changes, 1);
}

// A limit of 0 keeps every step, as the five below show. Setting 3 drops steps 1 and 2 at once,
// and step 6 pushes out step 3. Of the five undos only three find a step, leaving 3 and three redo
// steps.
TEST(UndoManager, ADepthLimitKeepsTheNewestSteps) {
    UndoManager undo;
    Document document(undo);
    EXPECT_EQ(undo.levelsOfUndo(), 0);
    for (int value = 1; value <= 5; ++value) document.set(value, QString("Step %1").arg(value));
    EXPECT_EQ(undo.undoCount(), 5);

    undo.setLevelsOfUndo(3);
    EXPECT_EQ(undo.undoCount(), 3);
    document.set(6, "Step 6");
    EXPECT_EQ(undo.undoCount(), 3);
    for (int i = 0; i < 5; ++i) undo.undo();
    EXPECT_EQ(document.value(), 3); // steps 4, 5 and 6 undone; the older ones were dropped
    EXPECT_EQ(undo.redoCount(), 3);
}

// The signal fires for a new step, a changed name, an undo and a redo. It does not fire for the
// same name again or for a redo with nothing to redo.
TEST(UndoManager, TellsEveryChangeOfTheSteps) {
    UndoManager undo;
    Document document(undo);
    int changes = 0;
    QObject::connect(&undo, &UndoManager::changed, [&changes] { ++changes; });
    document.set(1, "Connect");
    EXPECT_EQ(changes, 1);
    undo.setActionName("Connect Again");
    EXPECT_EQ(changes, 2);
    undo.setActionName("Connect Again"); // the same name: no change
    EXPECT_EQ(changes, 2);
    undo.undo();
    EXPECT_EQ(changes, 3);
    undo.redo();
    EXPECT_EQ(changes, 4);
    undo.redo(); // nothing to redo
    EXPECT_EQ(changes, 4);
}

// Handlers run newest first, so the throwing one runs before the first and the first never does.
// The exception reaches the caller, and the manager still leaves the undo state and the open
// group. The redo step registered just before the throw is kept under the step's name.
TEST(UndoManager, AHandlersExceptionPassesOnAndKeepsWhatWasRegistered) {
    UndoManager undo;
    undo.beginGroup();
    undo.registerUndo([] { throw std::runtime_error("never reached"); });
    undo.registerUndo([&undo] {
        undo.registerUndo([] {});
        throw std::runtime_error("broken");
    });
    undo.setActionName("Broken");
    undo.endGroup();

    EXPECT_THROW(undo.undo(), std::runtime_error);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.redoActionName(), "Broken");
    EXPECT_FALSE(undo.canUndo());
}

} // namespace
