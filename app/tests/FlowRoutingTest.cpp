// What every port and link carries, where ports meet their boxes, and the wires between them.
#include "FlowFixtures.h"
#include "app/flow/FlowLayout.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace flowfixtures;

TEST(PortKindsInALayout, UnlinkedPortsSettleByTheirRole) {
    const FlowLayout layout = graphOf(patch({node("t", "thru@1"), node("m", "mod@1", 1)}));
    EXPECT_EQ(in(layout, "t", "a").kind, PortKind::control);
    EXPECT_EQ(in(layout, "t", "b").kind, PortKind::audio);
    EXPECT_EQ(out(layout, "t", "x").kind, PortKind::audio);
    EXPECT_EQ(out(layout, "t", "y").kind, PortKind::control);
    EXPECT_EQ(out(layout, "m", "out").kind, PortKind::control);
}

TEST(PortKindsInALayout, KindsTravelAlongLinksAndThroughModules) {
    const FlowLayout layout = graphOf(patch(
        {node("lfo", "lfo@1", 0), node("t", "thru@1", 1), node("osc", "osc@1", 2), node("u", "thru@1", 3),
         node("m", "mod@1", 4), node("env", "env@1", 5), node("m2", "mod@1", 6), node("t2", "thru@1", 7)},
        {
            link("l1", "lfo.out", "t.b"),    // through input: its through output follows, unlinked as it is
            link("l2", "osc.out", "u.a"),    // an input without kind takes its source's
            link("l3", "m.out", "env.gate"), // an output of a module without inputs takes its target's
            link("l4", "m2.out", "t2.a"),    // neither end has a kind: both settle by role
        }));
    EXPECT_EQ(in(layout, "t", "b").kind, PortKind::control);
    EXPECT_EQ(out(layout, "t", "x").kind, PortKind::control);
    EXPECT_EQ(out(layout, "t", "y").kind, PortKind::control);
    EXPECT_EQ(in(layout, "u", "a").kind, PortKind::audio);
    EXPECT_EQ(out(layout, "u", "x").kind, PortKind::audio); // by default, a not being a through port
    EXPECT_EQ(out(layout, "m", "out").kind, PortKind::gate);
    EXPECT_EQ(out(layout, "m2", "out").kind, PortKind::control);
    EXPECT_EQ(in(layout, "t2", "a").kind, PortKind::control);
    EXPECT_EQ(path(layout, "l3").fromKind, PortKind::gate);
    EXPECT_EQ(path(layout, "l3").toKind, PortKind::gate);
    EXPECT_EQ(path(layout, "l2").fromKind, PortKind::audio);
}

TEST(PortKindsInALayout, KindsSpreadPassByPassInLinkOrder) {
    // m's output learns its kind (gate) from l2 in the first pass, after l1 was looked at: t's input
    // takes the oscillator's kind from l3 in that same pass, before l1 comes round again.
    const FlowLayout first = graphOf(patch(
        {node("m", "mod@1", 0), node("env", "env@1", 1), node("osc", "osc@1", 2), node("t", "thru@1", 3)},
        {link("l1", "m.out", "t.a"), link("l2", "m.out", "env.gate"), link("l3", "osc.out", "t.a")}));
    EXPECT_EQ(in(first, "t", "a").kind, PortKind::audio);
    EXPECT_EQ(out(first, "m", "out").kind, PortKind::gate);

    // Of two links into one input, the first in link order that brings a kind gives it.
    const FlowLayout both = graphOf(
        patch({node("lfo", "lfo@1", 0), node("osc", "osc@1", 1), node("t", "thru@1", 2)},
              {link("l2", "osc.out", "t.a"), link("l1", "lfo.out", "t.a")}));
    EXPECT_EQ(in(both, "t", "a").kind, PortKind::control);

    // A module passes on the kind of its first "through" input that has one when its turn comes:
    // q has it in the first pass, p (first in port order) only in the second.
    const FlowLayout mix = graphOf(patch(
        {node("m", "mod@1", 0), node("env", "env@1", 1), node("lfo", "lfo@1", 2), node("x", "mix@1", 3)},
        {link("l1", "m.out", "x.p"), link("l2", "m.out", "env.gate"), link("l3", "lfo.out", "x.q")}));
    EXPECT_EQ(in(mix, "x", "p").kind, PortKind::gate);
    EXPECT_EQ(out(mix, "x", "x").kind, PortKind::control);
    // With p's kind there in the first pass, p's kind goes through.
    const FlowLayout early = graphOf(patch(
        {node("m", "mod@1", 0), node("env", "env@1", 1), node("lfo", "lfo@1", 2), node("x", "mix@1", 3)},
        {link("l1", "m.out", "env.gate"), link("l2", "m.out", "x.p"), link("l3", "lfo.out", "x.q")}));
    EXPECT_EQ(out(early, "x", "x").kind, PortKind::gate);
}

TEST(PortKindsInALayout, ViewModulesAndMarkedModuleInputs) {
    Patch::Node marked = input("g/in", 2);
    marked.params["flow.carriesAudio"] = 1;
    Patch::Node half = input("g/half", 3);
    half.params["flow.carriesAudio"] = 0.5f;
    const FlowLayout layout =
        graphOf(patch({node("v", "view.scope@1", 0), node("s", "screen@1", 1), marked, half}));
    EXPECT_EQ(in(layout, "v", "value").kind, PortKind::control);
    EXPECT_EQ(in(layout, "v", "picture").kind, PortKind::visual);
    EXPECT_EQ(out(layout, "v", "image").kind, PortKind::visual);
    EXPECT_EQ(out(layout, "g/in", "out").kind, PortKind::audio);
    EXPECT_EQ(out(layout, "g/half", "out").kind, PortKind::audio); // settled by its "through" role
    EXPECT_EQ(in(layout, "s", "view").kind, PortKind::visual);
}

// An output of a module of your own takes the kind of what is wired to it inside: audio from an
// oscillator inside, and so does its wire, whatever it feeds outside; a modulator's wire stays control.
TEST(PortKindsInALayout, AnOutputOfAModuleOfYourOwnTakesTheKindOfWhatIsWiredToItInside) {
    const FlowLayout layout = graphOf(patch(
        {group("g", {node("osc", "osc.sine@1", 0), output("out", 1)}, {link("i1", "osc.out", "out.in")}),
         group("q", {node("lfo", "lfo@1", 0), output("out", 1)}, {link("i2", "lfo.out", "out.in")}),
         node("t", "thru@1", 2), node("t2", "thru@1", 3), node("a", "amp@1", 4)},
        {link("sound", "g.out", "t.a"), link("slow", "q.out", "t2.a"), link("on", "t.x", "a.gain")}));
    EXPECT_EQ(out(layout, "g", "out").kind, PortKind::audio);
    EXPECT_EQ(path(layout, "sound").kind, LinkKind::audio);
    EXPECT_EQ(path(layout, "slow").kind, LinkKind::control);
}

TEST(LinkKindsInALayout, WhatALinkCarries) {
    Patch::Node source = input("g/src", 20);
    source.params["flow.carriesAudio"] = 1;
    const FlowLayout layout = graphOf(
        patch({node("osc", "osc@1", 0), node("f", "filter@1", 1), node("a", "amp@1", 2),
               node("t3", "thru@1", 3), node("a2", "amp@1", 4), node("m", "mod@1", 5), node("o", "out@1", 6),
               node("v", "view.scope@1", 7), node("s", "screen@1", 8), node("t", "thru@1", 9),
               node("e", "euclid@1", 10), node("voice", "voice@1", 11), node("lfo", "lfo@1", 12),
               node("f3", "filter@1", 13), node("t2", "thru@1", 14), source, node("a3", "amp@1", 21)},
              {
                  link("audio.carried", "osc.out", "f.in"),
                  link("audio.from.carrier", "f.out", "a.gain"), // the filter carries audio, so its wires do
                  link("not.in", "osc.out", "t3.a"),             // audio, but not carried on through "a"
                  link("control", "t3.x", "a2.gain"),
                  link("into.output", "m.out", "o.in"),
                  link("view.to.view", "v.image", "s.view"),
                  link("visual.out", "v.image", "t.a"),
                  link("notes", "e.notes", "voice.notes"),
                  link("value", "voice.freq", "osc.freq"),
                  link("into.audio.role", "lfo.out", "f3.in"),
                  link("plain", "lfo.out", "t2.a"),
                  link("from.marked", "g/src.out", "a3.gain"),
              }));
    const struct {
        const char* link;
        LinkKind kind;
    } cases[] = {
        {"audio.carried", LinkKind::audio}, {"audio.from.carrier", LinkKind::audio},
        {"not.in", LinkKind::audio},        {"control", LinkKind::control},
        {"into.output", LinkKind::audio},   {"view.to.view", LinkKind::view},
        {"visual.out", LinkKind::view},     {"notes", LinkKind::midi},
        {"value", LinkKind::control},       {"into.audio.role", LinkKind::audio},
        {"plain", LinkKind::control},       {"from.marked", LinkKind::audio},
    };
    for (const auto& c : cases) EXPECT_EQ(path(layout, c.link).kind, c.kind) << c.link;
}

TEST(LinkKindsInALayout, APortTakesTheKindOfItsFirstLink) {
    const FlowLayout layout =
        graphOf(patch({node("m", "mod@1", 0), node("o", "out@1", 1), node("f", "filter@1", 2)},
                      {link("l2", "m.out", "f.cutoff"), link("l1", "m.out", "o.in")}));
    EXPECT_EQ(out(layout, "m", "out").linkKind, LinkKind::audio); // l1 comes first
    EXPECT_EQ(in(layout, "f", "cutoff").linkKind, LinkKind::control);
    EXPECT_EQ(in(layout, "o", "in").linkKind, LinkKind::audio);
    EXPECT_EQ(in(layout, "f", "in").linkKind, std::nullopt);
    EXPECT_EQ(out(layout, "f", "out").linkKind, std::nullopt);
}

TEST(Anchors, SitOnTheEdgesInTheMiddleOfTheirRows) {
    const FlowLayout layout = graphOf(
        patch({node("env", "env@1", 0), node("osc", "osc@1", 1)}, {link("l1", "env.out", "osc.freq")}));
    const FlowLayout::NodeBox& env = *layout.node("env");
    ASSERT_EQ(env.inputs.size(), 2u);
    const FlowRect f = env.frame;
    EXPECT_EQ(env.inputs[0].position, (FlowPoint{f.minX(), f.minY() + 37}));
    EXPECT_EQ(env.inputs[1].position, (FlowPoint{f.minX(), f.minY() + 55}));
    EXPECT_EQ(env.outputs[0].position, (FlowPoint{f.maxX(), f.minY() + 37}));
    // Everything else an anchor says about its port.
    const FlowLayout::PortAnchor gate = env.inputs[0], trig = env.inputs[1], output = env.outputs[0];
    EXPECT_TRUE(gate.isInput);
    EXPECT_FALSE(gate.isTrigger);
    EXPECT_TRUE(trig.isTrigger);
    EXPECT_EQ(trig.kind, PortKind::gate);
    EXPECT_FALSE(output.isInput);
    EXPECT_EQ(output.linkKind, LinkKind::control);
    EXPECT_EQ(in(layout, "osc", "freq").defaultValue, 440);
    EXPECT_EQ(out(layout, "osc", "out").defaultValue, 0);
    EXPECT_EQ(out(layout, "osc", "out").label, std::nullopt);
    const FlowLayout through = graphOf(patch({node("t", "thru@1")}));
    EXPECT_FALSE(through.nodes[0].inputs[0].passesThrough);
    EXPECT_TRUE(through.nodes[0].inputs[1].passesThrough);
    EXPECT_TRUE(through.nodes[0].outputs[0].passesThrough);
    EXPECT_FALSE(through.nodes[0].outputs[1].passesThrough);
}

TEST(Wires, AForwardLinkBetweenNeighbouringColumnsIsOneSCurve) {
    // The oscillator's output (row 0) into the amplifier's gain (row 1): the boxes come level at
    // their linked ports, and the curve's control points sit halfway between the edges.
    const FlowLayout layout = graphOf(
        patch({node("osc", "osc@1", 0), node("amp", "amp@1", 1)}, {link("l1", "osc.out", "amp.gain")}));
    const FlowLayout::PortAnchor& from = out(layout, "osc", "out");
    const FlowLayout::PortAnchor& to = in(layout, "amp", "gain");
    const double half = (to.position.x - from.position.x) * 0.5;
    EXPECT_EQ(half, 16);
    EXPECT_EQ(path(layout, "l1").segments,
              (std::vector<FlowLayout::Segment>{{from.position,
                                                 {from.position.x + half, from.position.y},
                                                 {to.position.x - half, to.position.y},
                                                 to.position}}));
    EXPECT_EQ(from.position.y, to.position.y);
    EXPECT_EQ(path(layout, "l1").fromKind, PortKind::audio);
    EXPECT_EQ(path(layout, "l1").toKind, PortKind::control);
}

TEST(Wires, BackLinksLoopOutToTheRightAndInFromTheLeft) {
    // A module feeding a module of its own column (via a cycle) and one to its left.
    const FlowLayout layout = graphOf(
        patch({node("a", "amp@1", 0), node("b", "amp@1", 1), node("c", "amp@1", 2)},
              {link("l1", "a.out", "b.in"), link("l2", "b.out", "c.in"), link("l3", "c.out", "a.gain")}));
    const FlowLayout::LinkPath& back = path(layout, "l3");
    ASSERT_EQ(back.segments.size(), 1u);
    const FlowPoint start = out(layout, "c", "out").position, end = in(layout, "a", "gain").position;
    const double c = (start.x - end.x) * 0.35 + 48;
    EXPECT_EQ(back.segments[0],
              (FlowLayout::Segment{start, {start.x + c, start.y}, {end.x - c, end.y}, end}));
}

} // namespace
} // namespace vl
