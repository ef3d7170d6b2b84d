// The names under which the application keeps its settings, and the launch arguments it reads (each
// given as "-" and the name). Code names a key through these constants, never by repeating the text.
#pragma once

namespace vl::SettingsKey {

// ---- Stored settings ----------------------------------------------------------------------------

inline constexpr char lastOpenedPatchID[] = "Vellora.lastOpenedPatchID"; // text: the sound opened last
inline constexpr char classicRuntime[] = "VLClassicRuntime";             // boolean: the classic engine runtime
inline constexpr char midiApi[] = "VLMidiApi";                           // text: "jack", else the ALSA sequencer
inline constexpr char showsCode[] = "VLShowsCode";                       // boolean: the code pane is shown
inline constexpr char reduceMotion[] = "VLReduceMotion";                 // boolean: previews and animations stand still
inline constexpr char wireTypes[] = "patch.wireTypes";                   // boolean: the flow editor shows wire types
inline constexpr char libraryBySynth[] = "library.bySynth";              // boolean: the library is grouped by synth
inline constexpr char aiModelKind[] = "ai.model.kind";                   // text: the assistant's kind of model
inline constexpr char aiEndpointURL[] = "ai.endpoint.url";               // text: the chat-completions server
inline constexpr char aiEndpointModel[] = "ai.endpoint.model";           // text: the model id on that server
inline constexpr char aiEndpointDisclosed[] = "ai.endpoint.disclosed";   // list of texts: servers agreed to
inline constexpr char tutorialFinished[] = "tutorial.finished";          // list of texts: finished tutorials
inline constexpr char tutorialSteps[] = "tutorial.steps";                // map of text to whole number
inline constexpr char tutorialOffered[] = "tutorial.offered";            // boolean: the first tutorial was offered
inline constexpr char installID[] = "app.installID";                     // text: this installation's id
inline constexpr char communityURL[] = "community.url";                  // text: the community server's address
inline constexpr char communityKey[] = "community.key";                  // text: its publishable key
inline constexpr char windowGeometry[] = "window.geometry";              // text "x y width height": the main window as last closed

// ---- Launch arguments only ----------------------------------------------------------------------

inline constexpr char libraryDirectory[] = "VLLibraryDirectory"; // text: the sound library's folder for the run
inline constexpr char openCommunity[] = "VLOpenCommunity";       // boolean: open the community at start

} // namespace vl::SettingsKey
