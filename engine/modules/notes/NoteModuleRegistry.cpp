// Registration of the note modules: they make and transform note events before the voices.
#include "modules/KindBuilders.h"
#include "modules/TypeNames.h"
#include "modules/notes/Chance.h"
#include "modules/notes/ChordNotes.h"
#include "modules/notes/Drift.h"
#include "modules/notes/Euclid.h"
#include "modules/notes/Perform.h"
#include "modules/notes/TrackNotes.h"

namespace se::graph {

// Appends the six note kinds in a fixed order. For each kind it gives the inputs, the outputs and
// then the settings. The Input, Output and Setting enums in each module's header follow the order
// given here, so moving a port or setting shifts what that module's makeNotes reads. Euclid's
// "rate" default of index 2 selects 1/16, which is 240 ticks in Euclid::stepTicks. Chance has both
// an "amount" value input (default 0.7) and an "amount" setting. The Player's settings are read by
// the performer, not by Perform::makeNotes.
void registerNoteModules(std::vector<ModuleInfo>& registry) {
    using namespace kinds;
    using kinds::Section; // not the graph's sections, which name fewer
    // 50 TrackNotes
    registry.push_back(kind(typeNames::trackNotes, "Track notes", Section::Notes, maker<TrackNotes>(),
        {},
        {notesPort("notes")},
        {}));
    // 51 Euclid
    registry.push_back(kind("euclid@1", "Euclid", Section::Notes, maker<Euclid>(),
        {},
        {notesPort("notes"), valuePort("step")},
        {stepped("steps", 16, 1, 32, 1),
         stepped("hits", 4, 0, 32, 1),
         stepped("rotate", 0, 0, 31, 1),
         choice("rate", 2, {"1/4", "1/8", "1/16", "1/8T", "1/16T"}),
         stepped("note", 60, 0, 127, 1),
         range("velocity", 0.8f, 0, 1),
         range("accent", 0.15f, 0, 1),
         range("gate", 0.5f, 0.05f, 4)}));
    // 52 ChordNotes
    registry.push_back(kind("chordnotes@1", "Chord notes", Section::Notes, maker<ChordNotes>(),
        {notesPort("in")},
        {notesPort("out")},
        {choice("from", 0, {"Chord", "Scale", "Pentatonic", "Root"}),
         choice("order", 0, {"Up", "Down", "Up-down", "Random", "Walk", "All"}),
         stepped("octave", 4, 0, 8, 1),
         stepped("span", 2, 1, 3, 1),
         stepped("walk", 1, 1, 2, 1),
         stepped("seed", 0, 0, 999, 1)}));
    // 53 Chance
    registry.push_back(kind("chance@1", "Chance", Section::Notes, maker<Chance>(),
        {notesPort("in"), valuePort("amount", 0.7f)},
        {notesPort("out")},
        {range("amount", 0.7f, 0, 1),
         range("humanise", 0, 0, 0.3f),
         stepped("seed", 0, 0, 999, 1)}));
    // 54 Drift
    registry.push_back(kind("drift@1", "Drift", Section::Notes, maker<Drift>(),
        {},
        {valuePort("out")},
        {stepped("bars", 16, 1, 64, 1),
         range("centre", 0.5f, 0, 1),
         range("depth", 0.25f, 0, 0.5f),
         stepped("seed", 0, 0, 999, 1)}));
    // 55 Perform
    registry.push_back(kind(typeNames::player, "Player", Section::Notes, maker<Perform>(),
        {notesPort("in")},
        {notesPort("out")},
        {range("feel", 1, 0, 1.5f),
         range("dynamics", 1, 0, 1),
         range("voicing", 1, 0, 1.5f),
         range("pedal", 0.5f, 0, 1),
         range("rubato", 0, 0, 1.5f),
         stepped("phrase", 4, 1, 16, 1),
         stepped("seed", 0, 0, 999, 1)}));
}

} // namespace se::graph
