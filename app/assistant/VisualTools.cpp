/*
 * Defines the visual tools offered to the language model and the frame budget given to shaders.
 * Each tool pairs a name and a description with a JSON schema for its arguments and a coroutine
 * handler. Three handlers share one ShaderWorkshop through a shared_ptr they capture by value,
 * while bindVisualKnob works on the SynthModel directly. Arguments are read leniently: a missing
 * or mistyped string becomes empty, and a missing number becomes 0. The budget functions turn a
 * screen size in points and its pixel ratio into pixel dimensions with an 8 ms limit.
 */
#include "app/assistant/VisualTools.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace vl {

namespace {

using Property = GenerationSchema::Property;

JSONValue visualStringSchema() { return JSONValue::Object{{"type", "string"}}; }
JSONValue visualNumberSchema() { return JSONValue::Object{{"type", "number"}}; }

// Gives an empty string when the key is absent or its value is not a string, so a handler gets ""
// rather than failing.
std::string visualArgumentText(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = arguments.member(key);
    const std::string* text = member ? member->stringValue() : nullptr;
    return text ? *text : std::string();
}
// Gives 0.0 when the key is absent or not a number; e.g. a knob sent without "min" gets a minimum
// of 0.
double visualArgumentNumber(const JSONValue& arguments, std::string_view key) {
    const JSONValue* member = arguments.member(key);
    return member ? member->numberValue().value_or(0.0) : 0.0;
}

// The schema of one knob object; its document becomes the item type of the knobs array in
// writeShaderSchema.
GenerationSchema writeShaderKnobSchema() {
    return GenerationSchema::object("WriteShaderTool.Knob", "",
                                    {{"name", visualStringSchema(), "Short knob name shown under it, e.g. Speed"},
                                     {"min", visualNumberSchema(), "Lowest value"},
                                     {"max", visualNumberSchema(), "Highest value"},
                                     {"value", visualNumberSchema(), "Starting value, between min and max"}});
}

GenerationSchema writeShaderSchema() {
    // The array's items follow the knob schema, and maxItems caps the list at 8 entries, matching
    // the eight u.params slots.
    const JSONValue knobs = JSONValue::Object{
        {"type", "array"}, {"items", writeShaderKnobSchema().document}, {"maxItems", 8}};
    return GenerationSchema::object(
        "WriteShaderTool.Arguments", "",
        {{"name", visualStringSchema(), "Short name for the visual, e.g. Neon Tunnel"},
         {"source", visualStringSchema(), "GLSL source: helper functions, then vec4 scene(vec2 uv, Uniforms u) { … }"},
         {"knobs", knobs, "Up to 8 knobs, read in order as u.params[0], u.params[1]…"}});
}

// The object has no properties, so describeVisual is called with no arguments.
GenerationSchema describeVisualSchema() { return GenerationSchema::object("DescribeVisualTool.Arguments", "", {}); }

GenerationSchema setVisualKnobSchema() {
    return GenerationSchema::object("SetVisualKnobTool.Arguments", "",
                                    {{"knob", visualStringSchema(), "Knob name, e.g. Speed"},
                                     {"value", visualNumberSchema(), "New value inside the knob's range"}});
}

GenerationSchema bindVisualKnobSchema() {
    // The source string's syntax is only described here; the handler passes the text as it comes
    // to bindVisualKnob, which interprets it.
    return GenerationSchema::object(
        "BindVisualKnobTool.Arguments", "",
        {{"knob", visualStringSchema(), "The visual's knob name, e.g. Size"},
         {"source", visualStringSchema(),
          "loudness, notes, track:<track name>, knob:<module>.<param> (e.g. knob:filter1.cutoff) or "
          "signal:<module>.<output> (e.g. signal:env1.out); prefix a track name for another track's sound, e.g. "
          "knob:Bass/filter1.cutoff. none removes the binding"},
         {"from", visualNumberSchema(), "The knob's value when the signal is 0"},
         {"to", visualNumberSchema(), "The knob's value when the signal is 1"}});
}

// The workshop is held by the task itself, so a write outlives the tool value that started it.
QCoro::Task<std::string> writeShaderCall(std::shared_ptr<ShaderWorkshop> workshop, JSONValue arguments) {
    std::vector<ShaderWorkshop::Knob> knobs;
    // When "knobs" is absent or not an array the list stays empty; each element is read with the
    // lenient helpers, so a malformed knob becomes an empty name with zero bounds and value.
    if (const JSONValue* list = arguments.member("knobs"); list && list->arrayValue())
        for (const JSONValue& knob : *list->arrayValue())
            knobs.push_back({visualArgumentText(knob, "name"), visualArgumentNumber(knob, "min"),
                             visualArgumentNumber(knob, "max"), visualArgumentNumber(knob, "value")});
    // The workshop's answer string becomes the tool's result; the coroutine holds its own
    // shared_ptr, so the workshop lives until the write finishes.
    co_return co_await workshop->write(visualArgumentText(arguments, "name"), visualArgumentText(arguments, "source"),
                                       std::move(knobs));
}

} // namespace

VisualToolSet visualTools(SynthModel& model, ShaderTimer timer) {
    // One workshop is made per call and shared by the first three handlers and the returned set,
    // so the tries it counts are common to all of them.
    auto workshop = std::make_shared<ShaderWorkshop>(model, std::move(timer));
    // A raw pointer is captured, so the model must outlive the bindVisualKnob tool.
    SynthModel* target = &model;
    std::vector<Tool> tools;
    tools.push_back(Tool{
        "writeShader",
        "Compiles a new visual shader and shows it. Answers with GLSL compiler errors to fix, or the GPU time if it is "
        "too slow.",
        writeShaderSchema(), [workshop](JSONValue arguments) { return writeShaderCall(workshop, std::move(arguments)); }});
    tools.push_back(Tool{"describeVisual",
                         "Returns the current visual: its name, knobs with values, and its GLSL source.",
                         describeVisualSchema(), [workshop](JSONValue) -> QCoro::Task<std::string> {
                             // describe and setKnob complete at once; the handler finishes without
                             // suspending and returns their text.
                             co_return workshop->describe();
                         }});
    tools.push_back(Tool{"setVisualKnob",
                         "Sets one knob of the current visual, e.g. Speed, inside its range. No recompiling.",
                         setVisualKnobSchema(), [workshop](JSONValue arguments) -> QCoro::Task<std::string> {
                             co_return workshop->setKnob(visualArgumentText(arguments, "knob"),
                                                         visualArgumentNumber(arguments, "value"));
                         }});
    tools.push_back(Tool{"bindVisualKnob",
                         "Makes a knob of the current visual follow the music: loudness, every note, one track's "
                         "hits, a knob or an envelope/LFO of a sound.",
                         bindVisualKnobSchema(), [target](JSONValue arguments) -> QCoro::Task<std::string> {
                             // The numeric from and to are narrowed from double to float for
                             // bindVisualKnob.
                             co_return bindVisualKnob(*target, visualArgumentText(arguments, "knob"),
                                                      visualArgumentText(arguments, "source"),
                                                      float(visualArgumentNumber(arguments, "from")),
                                                      float(visualArgumentNumber(arguments, "to")));
                         }});
    // The workshop is moved only after every lambda has taken its own copy of the pointer.
    return {std::move(workshop), std::move(tools)};
}

// For example, 390 × 844 points at ratio 3 gives 1170 × 2532 pixels, so the budget is {8, 1170,
// 2532}, with the smaller side first.
ShaderBudget shaderBudgetForScreen(double width, double height, double pixelRatio) {
    const double pixelWidth = width * pixelRatio, pixelHeight = height * pixelRatio;
    // The negated test also catches NaN, not only zero or negative sizes; all of these give a
    // default ShaderBudget.
    if (!(pixelWidth > 0 && pixelHeight > 0)) return ShaderBudget{};
    return ShaderBudget{8, int(std::min(pixelWidth, pixelHeight)), int(std::max(pixelWidth, pixelHeight))};
}

ShaderBudget mainScreenShaderBudget() {
    // qobject_cast checks that the running application is a QGuiApplication, because primaryScreen
    // needs one; a plain QCoreApplication or no application at all gives no screen.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                                         : nullptr;
    if (screen == nullptr) return ShaderBudget{};
    return shaderBudgetForScreen(screen->geometry().width(), screen->geometry().height(), screen->devicePixelRatio());
}

} // namespace vl
