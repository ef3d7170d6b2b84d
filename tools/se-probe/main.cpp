// se-probe: the developers' command-line window into the engine. It calls the same code the
// application does.
#include <cstdio>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace {

const probe::Command commands[] = {
    {"catalog", "catalog [--summary]    the module catalogue JSON, or one line per module kind", probe::catalogCommand},
    {"render", "render SCRIPT [-o OUT.wav] [--at HZ,HZ...]\n"
               "                         play a script of patch lines and timed notes through the engine,\n"
               "                         write a WAV file and print peak, RMS and amplitudes",
     probe::renderCommand},
    {"play", "play FILE.vlpatch [-o OUT.wav] [--notes 60,64,67] [--velocity 0.8] [--length SECONDS] [--rate HZ]\n"
             "                         load a sound file, play the notes one after another offline, print peak and RMS",
     probe::playCommand},
    {"patch", "patch check|format|text FILE        \"ok\" or the sound file's PatchError; its JSON as the writer\n"
              "                                      makes it; its patch text\n"
              "  patch from-text FILE [--id ID]      read patch text and print the sound's JSON",
     probe::patchCommand},
    {"clip", "clip summary|steps FILE|--default   the clip's one-line summary; its steps text\n"
             "  clip check FILE|--default [--snap]  the clip check of the file's fields: the clean clip's JSON\n"
             "                                      and its counts, or the message that refuses it\n"
             "  clip from-steps TEXT                steps text read into notes, one a line, and its short bars",
     probe::clipCommand},
    {"module", "module reference                    the reference text of the built-in voice modules (VLPL)\n"
               "  module check FILE [--patch FILE]    \"OK\", or \"E line message\" for the module text and\n"
               "                                      \"P E line message\" for the patch text (exit status 1)",
     probe::moduleCommand},
    {"face", "face text|outline FILE.vlpatch PATH   the face of the module at a node path as view code;\n"
             "                                       its outline, one row a line: depth, id, kind\n"
             "  face check FILE.vlpatch              \"ok\" or the sound's first face-picture problem\n"
             "  face import PICTURE [--name NAME] [--frames N | --detect] [-o OUT]\n"
             "                                       a picture as a face takes it, or the refusal",
     probe::faceCommand},
    {"settings", "settings get|set|remove KEY [VALUE]\n"
                 "                         the application's stored settings: get prints the value (nothing and\n"
                 "                         exit status 1 when there is none), set stores a text, remove forgets it",
     probe::settingsCommand},
    {"file", "file write PATH          standard input, written to PATH whole and atomically", probe::fileCommand},
    {"plugins", "plugins list [--instruments|--effects]\n"
                "                         the LV2 plug-ins on LV2_PATH in display order, one a line: name, maker,\n"
                "                         type, subtype, manufacturer and URI, apart by tabs\n"
                "  plugins sound URI [--node ID] -o OUT.vlpatch\n"
                "                         a sound file that plays the instrument with this URI (node \"plugin\")",
     probe::pluginsCommand},
};

int usage() {
    std::fputs("usage: se-probe <command> [arguments]\n\ncommands:\n", stderr);
    for (const auto& command : commands) std::fprintf(stderr, "  %.*s\n", int(command.usage.size()), command.usage.data());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const auto& command : commands) {
        if (command.name != argv[1]) continue;
        const int status = command.run(args);
        return status == 2 ? usage() : status;
    }
    return usage();
}
