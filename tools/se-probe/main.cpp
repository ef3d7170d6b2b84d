// se-probe: the developers' command-line window into the engine. It calls the same code the
// application does.
#include <cstdio>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace {

// Each entry gives a command's name, its usage text and its handler. main matches the first
// argument against the names in this order, and the usage listing prints the entries in the same
// order. A usage text's first line follows the two-space prefix usage() adds, so its continuation
// lines carry their own leading spaces to line up under that column. Sub-lines that start with two
// spaces, such as "  patch from-text", line up with the first line's prefix. A handler gets the
// arguments after the command name and returns its exit status, where 2 means main should print
// this whole list.
const probe::Command commands[] = {
    {"catalog", "catalog [--summary]    the module catalogue JSON, or one line per module kind", probe::catalogCommand},
    {"render", "render SCRIPT [-o OUT.wav] [--at HZ,HZ...] [--pitch] [--peaks N] [--from TIME] [--to TIME] [--events]\n"
               "                         play a script of patch lines, timelines, timed notes and setting changes\n"
               "                         through the engine, write a WAV file and print peak, RMS, amplitudes, pitch,\n"
               "                         spectral peaks (over the window from TIME to TIME when given) and the notes played",
     probe::renderCommand},
    {"play", "play FILE.vlpatch [-o OUT.wav] [--notes 60,64,67] [--velocity 0.8] [--length SECONDS] [--rate HZ]\n"
             "                         load a sound file, play the notes one after another offline, print peak and RMS",
     probe::playCommand},
    {"patch", "patch check|format|text FILE        \"ok\" or the sound file's PatchError; its JSON as the writer\n"
              "                                      makes it; its patch text\n"
              "  patch from-text FILE [--id ID]      read patch text and print the sound's JSON\n"
              "  patch kind FILE                     the sound's kind\n"
              "  patch synth FILE                    its fixed-synth model or \"none\", then\n"
              "                                      \"control<TAB>path<TAB>setting\" (or \"control<TAB>-\") a control\n"
              "  patch validate FILE                 \"ok\", or the refusal of the editing model's check (exit status 1)",
     probe::patchCommand},
    {"clip", "clip summary|steps FILE|--default   the clip's one-line summary; its steps text\n"
             "  clip check FILE|--default [--snap]  the clip check of the file's fields: the clean clip's JSON\n"
             "                                      and its counts, or the message that refuses it\n"
             "  clip from-steps TEXT                steps text read into notes, one a line, and its short bars\n"
             "  clip play FILE|--default [--sound FILE.vlpatch] [--tempo T] [--no-loop] [--seconds S] [--rate R]\n"
             "            -o OUT.wav                the clip through the clip player over eight part engines,\n"
             "                                      rendered offline: the WAV and the notes the engines played",
     probe::clipCommand},
    {"module", "module reference                    the reference text of the built-in voice modules (VLPL)\n"
               "  module check FILE [--patch FILE]    \"OK\", or \"E line message\" for the module text and\n"
               "                                      \"P E line message\" for the patch text (exit status 1)\n"
               "  module render FILE --patch FILE [--notes 60,64,67] [--velocity 0.8] [--length 1] [--release 0.5]\n"
               "                [--rate 48000] -o OUT.wav\n"
               "                                      one note a voice through se_module_render, the voices\n"
               "                                      summed into a WAV file; prints peak and RMS\n"
               "  module compile FILE --patch FILE [--rate 48000] -o OUT.wasm\n"
               "                                      the patch as a WebAssembly module through se_module_compile:\n"
               "                                      its size and the setting values it reads, or the problem",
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
    {"flow", "flow layout FILE.vlpatch [--main] [--json] [--svg OUT.svg]\n"
             "                         the flow editor's layout of a sound file: a summary, or every box, anchor\n"
             "                         and wire as JSON; --svg draws it; --main uses the main window's metrics",
     probe::flowCommand},
    {"knob", "knob TYPE SETTING text V | parse TEXT [--current V] | position V | value P\n"
             "                         a setting's knob scale: the value's text, a typed text as a value\n"
             "                         (\"unreadable\", exit status 1, when it can't be read), a value's\n"
             "                         position from 0 to 1, the value at a position",
     probe::knobCommand},
    {"tint", "tint TYPE                a module type's family colour: red, green and blue from 0 to 1", probe::tintCommand},
    {"euclid", "euclid STEPS HITS ROTATE [--step N]\n"
               "                         a Euclid module's rhythm as text (x a hit, . a rest), then what its\n"
               "                         ring reads to assistive technology, with the step playing when given",
     probe::euclidCommand},
    {"rack", "rack FILE                the rack of a sound: its first card, then every row in order, module\n"
             "                         cards with their inserts and their knobs in rows of four", probe::rackCommand},
    {"midi", "midi route [--words] HEX... [, HEX...]\n"
             "                         packets (commas between them) through the MIDI router into a part\n"
             "                         engine: every engine call, and after each packet the notes sounding\n"
             "  midi sources             the machine's MIDI sources, or \"MIDI unavailable: CODE\"",
     probe::midiCommand},
    {"host", "host narrate FILE [--duck DB] [--preview FILE2] [--record OUT.wav]\n"
             "                         an audio host on the null output plays a phrase of the default sound\n"
             "                         while it narrates FILE (and plays FILE2 as a preview), the synthesizer\n"
             "                         ducked by DB (12); prints when the narration was heard and the fade level",
     probe::hostCommand},
    {"library", "library list DIR                    the folder's sounds, \"id<TAB>name<TAB>kind\", then its problems,\n"
                "                                      \"problem<TAB>file<TAB>reason<TAB>value\"; writes nothing\n"
                "  library factory [ID]                the factory sounds, \"id<TAB>name<TAB>kind\"; or one sound's JSON\n"
                "  library add DIR FILE | untitled DIR | rename DIR ID NAME | duplicate DIR ID | delete DIR ID |\n"
                "  library copy DIR ID                 one operation: \"id<TAB>name\", or the refusal (exit status 1)\n"
                "  library save DIR FILE... [--delay S] [--hold S]\n"
                "                                      save the sounds, wait for the autosave, --hold or SIGTERM,\n"
                "                                      quit: \"written<TAB>N\" and any \"error<TAB>message\"",
     probe::libraryCommand},
    {"song", "song make OUT.vlsong [--name N] [--tempo T] [--key K] [--scale S] [--chords \"Am F C G\"]\n"
             "            --track NAME[=CLIP.vlclip][:muted|:solo] ...\n"
             "                                      a song whose tracks play the default sound at volume 0.8\n"
             "  song pattern FILE                   the loop of its audible tracks: bars, steps, parts, seeds;\n"
             "                                      the harmony: key, scale, chords with their intervals\n"
             "  song check FILE                     the harmony check, one problem a line\n"
             "  song builtin [NAME] [-o OUT.vlsong] the songs to start from, \"name<TAB>genre\" a line; or the\n"
             "                                      song of that name as its file (printed, or written to OUT)\n"
             "  song play FILE [--seconds S] [--select I] [--record OUT.wav]\n"
             "                                      the song through the song model and the transport on the\n"
             "                                      null output for S seconds (4): \"part P: NAME gain G\" a part,\n"
             "                                      then \"P on|off PITCH @SAMPLE\" a note the parts played",
     probe::songCommand},
    {"pattern", "pattern chord|degree|drum LINE [--chords \"…\"] [--key K] [--scale S] [--tempo T] [--pitch N]\n"
                "          [--velocity V] [--bass]\n"
                "                         a line of the pattern notation as a clip's JSON",
     probe::patternCommand},
    {"plugins", "plugins list [--instruments|--effects]\n"
                "                         the LV2 plug-ins on LV2_PATH in display order, one a line: name, maker,\n"
                "                         type, subtype, manufacturer and URI, apart by tabs\n"
                "  plugins sound URI [--node ID] -o OUT.vlpatch\n"
                "                         a sound file that plays the instrument with this URI (node \"plugin\")\n"
                "  plugins host SOUND.vlpatch...\n"
                "                         the sounds in turn in part 0 of an audio host: each plug-in's status,\n"
                "                         then \"instantiated N\"\n"
                "  plugins params SOUND --node PATH\n"
                "                         the plug-in's parameters: address, path, value and options\n"
                "  plugins state SOUND --node PATH --set SYMBOL=VALUE... -o OUT.vlpatch\n"
                "                         sets parameters inside the plug-in as its view would; the sound with its\n"
                "                         changed state",
     probe::pluginsCommand},
    {"edit", "edit FILE [--library DIR] [--json] STEP...\n"
             "                         the open sound's model on an audio host on the null output (and the library\n"
             "                         in DIR): opens FILE, runs each step (apply FILE2 NAME, undo, redo, begin TITLE,\n"
             "                         end, connect A.PORT B.PORT, disconnect LINK, insert TYPE LINK, add TYPE [id=ID]\n"
             "                         [wire] [SETTING=V…], remove ID, set ID SETTING V, drag NODE SETTING V1 [V2…],\n"
             "                         macro MACRO V, duplicate ID, replace ID TYPE, macro-add NODE SETTING [MACRO],\n"
             "                         macro-set NAME [V] [NODE.SETTING=FROM:TO…], macro-delete MACRO,\n"
             "                         plugin-add PLUGIN, plugin-insert PLUGIN LINK, plugin-choose PLUGIN NODE,\n"
             "                         knob-add NODE ADDRESS, knob-remove NODE KEY, knob-set NODE NAME V; PLUGIN\n"
             "                         is a URI of plugins list, and the sound's plug-ins load before such a step),\n"
             "                         prints the undo step each registered, \"no step\" or \"refused: …\",\n"
             "                         then the sound's patch text (its JSON with --json); modules of your own:\n"
             "                         make NAME PATH[,PATH…], open PATH|-, close PATH, edit-face PATH,\n"
             "                         select PATH [extend], selecting PATH, request [PATH], and state, which prints\n"
             "                         \"open: …; level: NAME (PATH) › …; face: …; selection: …; pending: …; selecting: yes|no\";\n"
             "                         faces: face-add KIND PATH [parent= id= index= text= spacing= target= from= to=\n"
             "                         also=SETTING[:FROM:TO] states= size= picture=FILE], face-move PATH VIEW N,\n"
             "                         face-out PATH VIEW, face-place PATH VIEW TARGET, face-into PATH VIEW STACK,\n"
             "                         face-delete PATH VIEW, face-embed PATH VIEW KIND, face-duplicate PATH VIEW,\n"
             "                         face-target PATH VIEW SETTING [FROM TO], face-picture PATH VIEW FILE|-,\n"
             "                         face-strip PATH VIEW FILE, face-background PATH VIEW FILE|-, face-put NODEPATH\n"
             "                         SETTING, face-turn PATH VIEW P… (one gesture) and face-step PATH VIEW K; KIND is\n"
             "                         a kind's title, FILE a picture imported as face import --detect does",
     probe::editCommand},
    {"group", "group level FILE PATH  the level patch of the module of your own at PATH (its JSON)\n"
              "  group ports FILE PATH  \"audio: \" and its ports that carry audio, then \"input NAME: …\" or\n"
              "                         \"output NAME: …\" for each port module: what it connects to outside, or \"-\"",
     probe::groupCommand},
    {"controls", "controls check|format FILE   \"ok\", name, id and control count of a controls file, or its\n"
                 "                                refusal (exit status 1); the file as the writer writes it\n"
                 "  controls library              the sets offered: name, id, yours|built-in, control ids\n"
                 "  controls import FILE          import into the user's library; the \"Controls\" alert's text\n"
                 "  controls strip PICTURE knob|switch [--name N]   add a strip to \"My strips\": set id, control id\n"
                 "  controls find SET/CONTROL     the built-in set's name and control id, or exit status 1\n"
                 "  controls export FILE|SET DIR  write the set as it is shared; the path written",
     probe::controlsCommand},
    {"share", "share encode FILE       the share link of the patch text in FILE\n"
              "  share decode            the patch text in a link, payload or text read from standard input, or\n"
              "                         \"That isn't a Vellora link or a sound's text.\" (exit status 1)",
     probe::shareCommand},
    {"code-lesson", "code-lesson FILE ACTIONS.json\n"
                    "                         a lesson's code actions (a JSON array) run in instant timing on the sound in\n"
                    "                         FILE; prints \"sound: \" and its name, the pane's message and link, \"applied\"\n"
                    "                         or \"not applied\", and the draft",
     probe::codeLessonCommand},
    {"ai", "ai json                 standard input as a JSON value, written compact with sorted keys\n"
           "  ai decode FILE | --url URL [--timeout S] [--key KEY]\n"
           "                         FILE, or URL's reply to a POST of {}, as a streamed chat-completions reply:\n"
           "                         a line per output as it comes, then refusal,\n"
           "                         finish and done, or \"error: \" and the description (exit status 1)\n"
           "  ai error STATUS FILE [--header \"Name: value\"]… [--key KEY]\n"
           "                         the error of a reply with that status and body: case, description, fields\n"
           "  ai chat --base URL --model M [--key-env VAR] [--system TEXT] [--echo-tool NAME] [--schema FILE]\n"
           "          [--timeout S] PROMPT\n"
           "                         one session turn against an OpenAI-compatible server: each channel event on\n"
           "                         a line, \"ran\" when the echo tool runs, then \"final\" and the text, or \"error: \"\n"
           "  ai models --base URL [--key-env VAR] [--timeout S]\n"
           "                         the server's model identifiers, one a line, or \"error: \" and why\n"
           "  ai settings [-KEY VALUE]…\n"
           "                         the assistant's model settings: kind, address, model, key none|keyring|file,\n"
           "                         readiness, problem, endpoint, privacy, awaiting disclosure yes|no (a key given\n"
           "                         as -ai.endpoint.url URL reads as that value for the run)\n"
           "  ai check [-KEY VALUE]…  the server's model list against the model: \"available\" or the sentence\n"
           "  ai agree [-KEY VALUE]…  agrees to send requests to the configured server (as the consent question's\n"
           "                         Send does) and prints every address agreed to, \"disclosed: URL\"\n"
           "  ai ask FILE [--base URL --model M] [--key-env VAR] [--clip FILE.vlclip] [--skill sound|pattern|visual]\n"
           "         [--time-limit S] [-o OUT.vlpatch] REQUEST\n"
           "                         one request of the sound assistant on the sound (a server given counts as\n"
           "                         agreed to, else the application's settings decide): status, its sentence,\n"
           "                         the answer's model name and the undo steps\n"
           "  ai recipe-schema        the sound recipe's schema as the request carries it\n"
           "  ai recipe FILE.json [--slug S] [--no-match]\n"
           "                         the sound design made from a recipe, as JSON (its level matched by an offline\n"
           "                         render unless --no-match), or \"error: \" and why\n"
           "  ai invent [--base URL --model M] [--key-env VAR] [-o OUT.vlpatch] DESCRIPTION\n"
           "                         a new sound from the description (a server given counts as agreed to, else\n"
           "                         the application's settings decide): slug, name, kind and level, its sound\n"
           "                         written with -o; or \"error: \" and the failure sentence (exit status 1)\n"
           "  ai key set | remove | where\n"
           "                         the API key in the keyring (or the private file): set reads standard input;\n"
           "                         each prints where the key is (none, keyring or file)\n"
           "  ai catalog-text [--compact]\n"
           "                         the module catalogue text the model reads, full or compact\n"
           "  ai describe FILE [--summary]\n"
           "                         the sound in FILE as the model sees it: the JSON document, or the summary\n"
           "  ai tools [--macro]      the \"tools\" array a server receives: describePatch and the patch tools\n"
           "  ai apply FILE [--request TEXT] [--library DIR] [--fallback] CALLS.json [-o OUT.vlpatch]\n"
           "                         a JSON array of {\"name\", \"arguments\"} run through the patch tools in one\n"
           "                         request: each answer, the change summary, the missed aspects, the undo steps",
     probe::aiCommand},
    {"design", "design compile FILE.json [-o OUT.vlpatch]\n"
               "                         a sound design written as JSON (for trying designs) compiled to its sound file,\n"
               "                         or the field at fault and exit status 1\n"
               "  design level FILE.vlpatch|ID --note N\n"
               "                         \"level\" and the largest short-term RMS of one held note, as loudness matching measures it\n"
               "  design list [--base|--song-parts]\n"
               "                         the factory designs, one a line: slug, name, kind and target level, tab-separated,\n"
               "                         and \"new\" after a tab for those with the New badge\n"
               "  design patch SLUG\n"
               "                         a factory design's compiled sound file; a slug that names no design exits 1 saying so\n"
               "  design levels\n"
               "                         every factory design's level on its kind's test note: \"slug note measured target dB\"",
     probe::designCommand},
    {"audition", "audition FILE.vlpatch|ID [--kind K] [--rate R] [-o OUT.wav]\n"
                 "                         the sound's audition rendered offline: \"kind K\", \"frames N\", \"seconds S\",\n"
                 "                         \"audible yes|no\"; or the load error, \"audible no\" and exit status 1",
     probe::auditionCommand},
    {"visual", "visual list             the built-in visuals: \"id<TAB>name<TAB>knobs<TAB>summary\", the knobs as\n"
               "                         \"Swirl 0…2 = 1; Ring speed 0.2…2 = 0.9; …\"\n"
               "  visual binding TEXT [--song FILE.vlsong] [--track N]\n"
               "                         the binding source a text names: \"source-JSON<TAB>label\", or \"unknown source\"\n"
               "                         (exit status 1); N is the track a text without a track prefix takes\n"
               "  visual art FILE.vlpatch\n"
               "                         the art chain wired into the sound's Screen: its part, steps, slots and scene\n"
               "                         source, or \"no art chain\"",
     probe::visualCommand},
    {"analyze", "analyze FILE.vlpatch --node N [--notes P,...] [--seconds S] [--rate R]\n"
                "                         the notes held for S seconds (default 1) on an offline engine at R Hz (48000),\n"
                "                         the analyzer of node N updated 30 times a second: \"peak HZ DB\" (the loudest\n"
                "                         band's centre and level), \"scope peak X\" and \"time label T ms\"",
     probe::analyzeCommand},
    {"lesson", "lesson check [PATH...]  a file: \"OK MENU TITLE\", or \"FILE: PATH: MESSAGE\" and exit status 1; a\n"
               "                         folder: \"MENU TITLE<TAB>FILE\" per lesson in menu order, then \"FILE: MESSAGE\"\n"
               "                         per file left out (status 1 when one was); none: the lesson folder\n"
               "  lesson folder           the application's lesson folder\n"
               "  lesson text TEXT        the spoken and card forms of a step's text and its clip's name\n"
               "  lesson riff FILE [--name N] [--times K]\n"
               "                         the clip JSON of the lesson's riff (or its riff named N), K times over\n"
               "  lesson perform FILE [--name N] [--from S] [--to S] [--tracks A,B]\n"
               "                         {\"seconds\": ..., \"parts\": [{\"name\": ..., \"clip\": ...}]} of its performance\n"
               "                         (or the one named N), the excerpt from S to S of the parts A, B\n"
               "  lesson start FILE       the sound file the lesson starts from\n"
               "  lesson run FILE [--timing live|instant] [--steps N] [--learner STEP] [--turn S]\n"
               "                 [--press OP@T,...] [--record OUT.wav] [-o OUT.vlpatch] [--text]\n"
               "                         the lesson played headless on a manual clock: a line per step, cue,\n"
               "                         effect and phase led by the lesson time, then the sound, undo list,\n"
               "                         song, tracks and dropped failures; --record writes what it sounded like,\n"
               "                         --text prints the end sound's patch text",
     probe::lessonCommand},
    {"tutorial", "tutorial list            the built-in tutorials, \"ID<TAB>TITLE<TAB>STEPS\" (the steps shown on this desktop)\n"
                 "  tutorial run ID [--show-me | --play N]\n"
                 "                          the runner on a manual clock: \"step N/M: TEXT\" a step, Show me pressed or N notes\n"
                 "                          played, checks every 0.25 s; then \"done\" or \"stuck at step N\"\n"
                 "  tutorial goal ID STEP --set NODE.PARAM=VALUE [--set ...]\n"
                 "                          \"met\" or \"not met\" after the set-ups up to that step\n"
                 "  tutorial listen ID [--step N] [--stop-at S]\n"
                 "                          the phrase as sent: \"SECONDS on PITCH VELOCITY\" or \"SECONDS off PITCH\"",
     probe::tutorialCommand},
    {"manual", "manual sections [FILE]  the manual's title, then a line a section: id, part, title and block kinds\n"
               "  manual search QUERY [--manual FILE]\n"
               "                         the sections found, best first: score, id and snippet; or \"none\"\n"
               "  manual chapter TYPE [--manual FILE] | manual appendix [--manual FILE]\n"
               "                         the section (id and title) of a module type's chapter, or of the module\n"
               "                         appendix; or \"none\"\n"
               "  manual link ADDRESS     the link a \"vellora:\" address reads as, or \"none\"\n"
               "  manual perform ADDRESS --sound FILE.vlpatch\n"
               "                         the link performed on the sound: \"yes\" or \"no\", the spotlight, the open\n"
               "                         sound, and the listen phrase handed to the preview player\n"
               "  manual lint [FILE]      the faults of the manual (the shipped one without FILE), \"file:line: what\"\n"
               "                         a line and exit status 1; or \"ok\"",
     probe::manualCommand},
    {"xy", "xy settings V0 ... V18  the XY plot's display settings read from the nineteen values the engine\n"
           "                         reports: \"field value\" a line, then needsColour and colourMode\n"
           "  xy points FILE.vlpatch|ID [--node N] --note P [--seconds S]\n"
           "                         the sound played offline, its XY plot (node N, else the first) read 60 times\n"
           "                         a second: \"frame K: N points, continuous yes|no\", then \"x y z beam\" for\n"
           "                         each point of the last frame",
     probe::xyCommand},
    {"community", "community --fake [--developer EMAIL] [--word W]... SCRIPT\n"
                  "                         | --server URL --key KEY [--session FILE] SCRIPT\n"
                  "                         community steps, one a line (words quoted as in a shell), through the\n"
                  "                         community store over the in-memory community or a community server (as\n"
                  "                         EMAIL signs in through the browser sign-in; FILE keeps the sign-in between\n"
                  "                         runs): as EMAIL, account, launch, sign-out, handle NAME,\n"
                  "                         rules, ask TITLE [DETAILS], reply TITLE TEXT, say TEXT, live N [SECONDS], delete KIND TEXT,\n"
                  "                         report KIND TEXT REASON [DETAILS], block|unblock|ban|unban @H,\n"
                  "                         moderate KIND TEXT STATE, close-report N yes|no, delete-account; listings\n"
                  "                         stage, questions [waiting], answers TITLE, chat, blocked, reports, banned.\n"
                  "                         Each step prints its line, then \"error: \" and the store's message when it set\n"
                  "                         one; a listing prints a row a record (KIND: question, answer or message)",
     probe::communityCommand},
};

// Lists every command's usage on stderr after a header and returns 2. Callers can return its
// result directly as the exit status for misuse.
int usage() {
    std::fputs("usage: se-probe <command> [arguments]\n\ncommands:\n", stderr);
    // The precision form prints exactly size() bytes, so a usage text need not end in a NUL.
    // Embedded newlines carry over as they stand, giving the multi-line entries.
    for (const auto& command : commands) std::fprintf(stderr, "  %.*s\n", int(command.usage.size()), command.usage.data());
    return 2;
}

} // namespace

// Finds the command named by the first argument and runs its handler on the rest, passing the
// handler's status out as the exit status.
int main(int argc, char** argv) {
    // With no command name there is nothing to look up, so only the usage is printed.
    if (argc < 2) return usage();
    // The views skip the program and command names and point into argv, which lives for the whole
    // run, so handlers may keep them.
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const auto& command : commands) {
        // The name must match exactly and with the same case; when names repeat, the first entry
        // in the table runs.
        if (command.name != argv[1]) continue;
        const int status = command.run(args);
        // A handler returns 2 when it refuses its arguments, and main then prints the full usage
        // and exits 2. Any other status, such as 1 for a file that could not be read, passes
        // through without the usage text.
        return status == 2 ? usage() : status;
    }
    // A name that matches no entry gets the usage and status 2.
    return usage();
}
