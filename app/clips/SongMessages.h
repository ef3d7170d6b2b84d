// Every text of songs that people read (in the log, in the sound assistant's answers), as literal
// pieces, so that tests match them exactly. Pieces that begin with a blank or a mark follow a value
// the message names.
#pragma once

#include <string_view>

namespace vl::songMessages {

// The song file.
inline constexpr std::string_view newerVersion = "This song needs a newer Vellora (song format v";
inline constexpr std::string_view newerVersionEnd = ").";
inline constexpr std::string_view notASong = "not a valid song: ";
inline constexpr std::string_view notAUUID = " is not a UUID.";
inline constexpr std::string_view newerSound = "This sound needs a newer Vellora (sound format v";
// Numbers the song file cannot hold, refused when it is written.
inline constexpr std::string_view tempoNotFinite = "The song's tempo is not a finite number.";
inline constexpr std::string_view track = "Track “";
inline constexpr std::string_view volumeNotFinite = "”: its volume is not a finite number.";
inline constexpr std::string_view clipNotFinite = "”: its clip holds a number that is not finite.";
inline constexpr std::string_view visualNotFinite = "The song's visual holds a number that is not finite.";

// The harmony check: "Bass: D#2 at bar 3 beat 1 is out of key".
inline constexpr std::string_view problemTrack = ": ";
inline constexpr std::string_view problemAt = " at bar ";
inline constexpr std::string_view problemBeat = " beat ";
inline constexpr std::string_view outOfKey = " is out of key";
inline constexpr std::string_view offChord = " is on the beat but not in the chord";
inline constexpr std::string_view clashesWith = " clashes with ";
inline constexpr std::string_view anotherTrack = "another track";
inline constexpr std::string_view semitoneAway = " a semitone away";

} // namespace vl::songMessages
