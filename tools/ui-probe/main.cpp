// ui-probe: views of the application rendered offscreen to PNG, with what assistive technology sees
// of them. It draws with the same code the application does, in the application's look.
#include "Commands.h"
#include "app/ui/ApplicationLook.h"
#include "platform/foundation/KeepLibrariesLoaded.h"

#include <QApplication>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Each entry pairs a command name, its usage text and the function that runs it. main runs the
// entry whose name matches the first argument, and usage() prints every usage text in this order.
// A run function gets the arguments after the command name and returns the exit status, where 2
// means wrong arguments. Continuation lines carry their own 25-space indent because usage() only
// puts two spaces before each entry's start. Later forms of one command, as in sidebar or visuals,
// begin with two spaces themselves. Since main stops at the first match, a name listed twice would
// only ever reach its first entry.
const uiprobe::Command commands[] = {
    {"gallery", "gallery -o OUT.png [--scale N] [--a11y]\n"
                "                         every symbol, text style and colour, the module tints and the\n"
                "                         spotlight ring; checks that every symbol has ink, and with --a11y\n"
                "                         prints the accessibility tree",
     uiprobe::galleryCommand},
    {"keyboard", "keyboard [--octave N] [--lit N,...] -o OUT.png [--scale N] [--a11y]\n"
                 "                         the keyboard strip with the computer keys in octave N (1 to 6) and\n"
                 "                         the notes given lit; with --a11y the accessibility tree",
     uiprobe::keyboardCommand},
    {"flow", "flow FILE [--size WxH] [--types] [--zoom S] [--level L] [--hover NODE.PORT] -o OUT.png [--scale N]\n"
             "                         [--a11y]: a sound (a file, or a built-in sound's name) on the flow\n"
             "                         canvas, fitted, with wire types, a zoom,\n"
             "                         every wire at a level and a port's tip as asked; prints the fitted\n"
             "                         scale and offset;\n"
             "                         with --edit --do \"STEP; STEP…\" [--save OUT.vlpatch] edits it with the\n"
             "                         mouse: tap out:NODE.PORT, tap in:NODE.PORT, drag out:N.P in:N.P, menu NODE,\n"
             "                         choose ENTRY, add TYPE, wait SECONDS",
     uiprobe::flowCommand},
    {"rack", "rack FILE -o OUT.png [--size WxH] [--width W] [--scale N] [--a11y] [--open PATH...]\n"
             "                         [--selecting PATH...] [--song NAME] [--do \"STEP; ...\"] [--save OUT.vlpatch]\n"
             "                         a sound in the rack, modules of your own opened in order; steps \"drag\n"
             "                         knob.NODE.SETTING DX DY\", \"key knob.NODE.SETTING Up|Down|Left|Right|Return\",\n"
             "                         \"click ID\", \"key ID KEY\", \"action ID NAME\", \"drag macro.N DX DY\", \"bars\n"
             "                         stepBars.NODE click I\" and \"bars stepBars.NODE drag I Y1 J Y2\" acted out with\n"
             "                         real events;\n"
             "                         prints the rows, each touched knob's value, the module state after each\n"
             "                         other step (and the clipboard after a Copy) and the undo steps",
     uiprobe::rackCommand},
    {"face", "face FILE PATH -o OUT.png [--size WxH] [--scale N] [--a11y] [--do \"STEP; ...\"]\n"
             "                         the face of the module of your own at PATH, drawn live; steps \"drag VIEW\n"
             "                         DX DY\", \"click VIEW\" and \"key VIEW Up|Down\" acted out with real events;\n"
             "                         prints every view with what it shows, then the undo steps",
     uiprobe::faceCommand},
    {"plugin-card", "plugin-card SOUND [--node PATH] -o OUT.png [--scale N] [--a11y]: a plug-in module's card; these\n"
                    "                         four plug-in screens load the sound's plug-ins (the node: its first\n"
                    "                         plug-in module unless given); --a11y prints identifiers and texts",
     uiprobe::pluginCardCommand},
    {"knob-picker", "knob-picker SOUND [--node PATH] -o OUT.png [--scale N] [--a11y]: the knob picker", uiprobe::knobPickerCommand},
    {"plugin-picker", "plugin-picker SOUND [--node PATH] [--request add|addEffect|choose] -o OUT.png [--scale N] [--a11y]:\n"
                      "                         the plug-in picker for the request",
     uiprobe::pluginPickerCommand},
    {"plugin-window", "plugin-window SOUND [--node PATH] -o OUT.png [--scale N] [--a11y]: the plug-in's panel",
     uiprobe::pluginWindowCommand},
    {"code-text", "code-text FILE [--problem N] [--chosen ID] -o OUT.png [--size WxH] [--scale N] [--a11y]\n"
                  "                         a sound's patch text in the code view with the problem's line and the\n"
                  "                         chosen module's line marked; prints the lines and where the marks are",
     uiprobe::codeTextCommand},
    {"analyzer", "analyzer FILE.vlpatch --node N --notes P,... --seconds S [--mode M] [--marks HZ[:LABEL],...]\n"
                 "                         [--picker] [--size WxH] -o OUT.png [--scale N] [--a11y]: an analyzer module's\n"
                 "                         card view on a real engine, the notes held S seconds; prints each mark's chip\n"
                 "                         text, the loudest band and the scope's time label",
     uiprobe::analyzerCommand},
    {"xyplot", "xyplot FILE.vlpatch|ID [--node N] --note P --seconds S [--size WxH] -o OUT.png [--a11y]\n"
               "                         an XY Plot module's card view on a real engine, note P held S seconds, on an X\n"
               "                         display (QT_QPA_PLATFORM=xcb under xvfb-run); prints the frames drawn and those\n"
               "                         with points",
     uiprobe::xyPlotCommand},
    {"visual-tools", "visual-tools [FILE] (--calls CALLS.json | --instructions [--examples] | --context)\n"
                     "                         the visual tools' calls ([{\"tool\": …, \"arguments\": {…}}, …]) on one\n"
                     "                         workshop over the sound's model as one request, answers separated by\n"
                     "                         lines \"---\", then \"undo steps N\"; or the visual instructions; or the\n"
                     "                         context line",
     uiprobe::visualToolsCommand},
    {"synth-panel", "synth-panel FILE -o OUT.png [--width W] [--scale N] [--a11y]\n"
                    "                         a fixed synth's front panel over the sound; prints each cell's\n"
                    "                         module setting and value, or off",
     uiprobe::synthPanelCommand},
    {"sidebar", "sidebar --library DIR [--query Q] [--by-synth] [-o OUT.png]\n"
                "                         the library sidebar over a folder of sounds: its sections, headers\n"
                "                         and rows (\"new\" after a row with the New badge), searched or grouped by synth\n"
                "  sidebar --library DIR --add-menu [-o OUT.png]\n"
                "                         the song's add-track menu, a submenu's entries indented under it; with -o,\n"
                "                         drawn with its Lead submenu open\n"
                "  sidebar --library DIR --preview NAME [--wait S] [--record OUT.wav]\n"
                "                         presses that row's preview button over the null output: the button's help,\n"
                "                         \"preview: played\" or \"preview: nothing\", and \"open: \" with the open sound's name\n"
                "  sidebar --library DIR --open-song NAME [--wait S] [--record OUT.wav] [-o OUT.png]\n"
                "                         clicks that song to start from: \"song: \" and its name, its tracks, and\n"
                "                         \"playing: yes\" or \"playing: no\"",
     uiprobe::sidebarCommand},
    {"code", "code FILE [--type TEXT] [--wait S]\n"
             "                         a sound in the code pane: TEXT typed in place of its text (\\n breaks a\n"
             "                         line, @PATH reads a file), the clock moved on S seconds (0.6); prints\n"
             "                         the text, the problem banner and the undo step",
     uiprobe::codeCommand},
    {"settings", "settings -o OUT.png [--size WxH] [--scale N] [--open CREDIT] [--a11y]\n"
                 "                         the settings window; --open unfolds a credit's licence",
     uiprobe::settingsCommand},
    {"manual", "manual [--manual FILE] [--query Q] [--open ID [--highlight H]] [--viewer PATH [--full]]\n"
               "       [--size WxH] -o OUT.png [--a11y]\n"
               "                         the manual window (pictures beside FILE): Q typed in its search, or the\n"
               "                         section ID opened as a request, or the viewer on a picture of it; prints\n"
               "                         its rows, or the page's thumbnails with their frame sizes",
     uiprobe::manualCommand},
    {"lesson", "lesson FILE [--at T,…] [--press OP@T,…] [--learner STEP] [--size WxH] -o OUT.png [--a11y] [--trace]\n"
               "                         the main window offscreen in a home of its own, the lesson of FILE started from\n"
               "                         Help › Lessons, on a manual clock in 1/60 s frames with silent narration:\n"
               "                         OUT-T.png at each T (OUT.png at the end without --at); presses of the card's\n"
               "                         back, pause, next, continue, close or done; the learner carries on 0.5 s into\n"
               "                         each turn but step STEP's; --trace prints the runner's events and the undo steps",
     uiprobe::lessonCommand},
    {"tutorial", "tutorial ID [--phase offer|resume|step|done] [--step N] [--show-me] [--ticks K] -o OUT.png [--a11y]\n"
                 "                         the tutorial card of a built-in tutorial on a manual clock: the offer, the\n"
                 "                         question after stopping at step N, step N (Show me pressed, K checks run), or the end",
     uiprobe::tutorialCommand},
    {"card", "card SOUND (--node ID | --type TYPE[,TYPE...]) -o OUT.png [--width W] [--scale N] [--a11y]\n"
             "                         one module card of the rack: the node, or the first node of a type;\n"
             "                         SOUND is a file or a built-in sound's name",
     uiprobe::cardCommand},
    {"picture-crop", "picture-crop IN.png X Y W H -o OUT.jpg: a close-up cut from a picture, JPEG at quality 90",
     uiprobe::pictureCropCommand},
    {"consent", "consent URL -o OUT.png [--scale N] [--agree] [--a11y]\n"
                "                         the question before requests first go to the server at URL: its title,\n"
                "                         message and buttons; --agree presses Send and prints the addresses agreed to",
     uiprobe::consentCommand},
    {"new-sound", "new-sound [--type TEXT] [--make [--fail SENTENCE]] -o OUT.png [--scale N] [--a11y]\n"
                  "                         the sheet of New Sound from Description… with no model behind it: TEXT\n"
                  "                         typed, Make pressed (the request stays under way, or fails with SENTENCE);\n"
                  "                         prints the field, whether Make is on, the state and the line under the field",
     uiprobe::newSoundCommand},
    {"prompt", "prompt FILE --type TEXT [--agree] [--wait S] [--stop] [-KEY VALUE]… -o OUT.png [--a11y]\n"
               "                         the main window over the sound with the real assistant: TEXT typed into the\n"
               "                         prompt bar and sent with Return (--agree presses Send in the consent question);\n"
               "                         the window (and OUT-bar.png) and the bar's state at the reply or after S s;\n"
               "                         --stop then presses Escape in a request still working and reports again",
     uiprobe::promptCommand},
    {"visuals", "visuals [FILE] -o OUT.png [--size WxH] [--scale N] [--knobs] [--drag INDEX DY] [--a11y]\n"
                "                         the visuals window over a sound, with its knobs and a drag of one;\n"
                "                         prints the title, the knobs' values and the undo steps\n"
                "  visuals [FILE] --play NOTES --seconds S --report [-o OUT.png]\n"
                "                         the window drawing for S seconds while the notes (60,64,67) play (and until a\n"
                "                         program still compiling then is drawn), on an X\n"
                "                         display (QT_QPA_PLATFORM=xcb under xvfb-run); prints \"drawing: \" and what it\n"
                "                         drew (visual “Name”, art chain, XY screen (N plots) or fallback) and \"fps N\"",
     uiprobe::visualsCommand},
    {"visual-gallery", "visual-gallery -o DIR [--size WxH]\n"
                       "                         every built-in visual drawn with the sample block as DIR/<id>.png (640×360);\n"
                       "                         prints \"id ms\", its fastest frame at the frame budget's size",
     uiprobe::visualGalleryCommand},
    {"make-module", "make-module FILE PATH... [--name N] [--make] [--bar] -o OUT.png [--scale N] [--a11y]\n"
                    "                         the Make Module sheet over the modules: its rows and whether Make Module is\n"
                    "                         enabled; --make presses Return and prints the step, the selection and whether\n"
                    "                         the sheet closed; --bar draws the selection bar with the paths selected",
     uiprobe::makeModuleCommand},
    {"strip-library", "strip-library FILE PATH VIEW -o OUT.png [--a11y] [--reduce-motion] [--at SECONDS]\n"
                      "                         [--do \"click ID; import FILE\"]\n"
                      "                         the strip library for a face's Knob or Switch: title, sections, tiles (name,\n"
                      "                         caption, enabled, wearing) and the refusal line, after the steps given",
     uiprobe::stripLibraryCommand},
    {"face-editor", "face-editor FILE PATH -o OUT.png [--size WxH] [--sheet] [--a11y] [--save OUT.vlpatch]\n"
                    "                         [--do \"STEP; …\"]\n"
                    "                         the face editor of a module of your own after the steps (select, add, delete,\n"
                    "                         drop, action, menu, code, views, text, pick, step, add-modifier, modifier,\n"
                    "                         file, library, stock, turns, range): each step's undo step, \"no step\" or\n"
                    "                         the alert; the outline rows, the inspector's rows and the picture texts",
     uiprobe::faceEditorCommand},
    {"euclid", "euclid FILE NODE [--compact] [--step N] -o OUT.png\n"
               "                         the Euclid ring of a module, full or compact, as while it plays step N;\n"
               "                         prints its identifier and what it reads to assistive technology",
     uiprobe::euclidCommand},
    {"macros", "macros FILE -o OUT.png [--do \"rename I NAME; slider I TARGET 0|1 P; remove I TARGET; delete I; close\"]\n"
               "                         the macro editor of a sound with its steps acted out on its controls;\n"
               "                         prints the macros after each step and the undo steps",
     uiprobe::macrosCommand},
    {"song-rings", "song-rings SONG.vlsong --size WxH [--beat B] -o OUT.png [--a11y]\n"
                   "                         the song's rings as a lesson lays them over the flow, playing at beat B;\n"
                   "                         prints the grid, the chord shown and each track's name, second line and opacity",
     uiprobe::songRingsCommand},
    {"community", "community [--fake [--developer EMAIL] | --server URL --key KEY | --no-server] [--email EMAIL] [--script FILE]\n"
                  "                         [--tab chat]\n"
                  "                         [--open TITLE] [--sheet join|account|reports|rules|ask|report]\n"
                  "                         [--do \"click ID; type ID TEXT; wait S\"] [--size WxH] -o OUT.png [--a11y]\n"
                  "                         the community window after the script's steps, with a sheet open and the\n"
                  "                         clicks made; prints what is open and the store's error",
     uiprobe::communityCommand},
    {"knob-menu", "knob-menu FILE NODE SETTING [--flat] [--choose ITEM]\n"
                  "                         the macro items of a setting's knob, submenu items indented by two blanks;\n"
                  "                         --choose runs one and prints its undo step and the items after it",
     uiprobe::knobMenuCommand},
    {"shader", "shader check|wrap FILE: \"ok\" or the validator's findings, one a line; the fragment text for GL\n"
               "                         shader compile FILE [--time] [--values V,...]: \"ok\" (with --time \"ok T ms at\n"
               "                         W×H, limit L ms\") or \"kind: message\"\n"
               "                         shader render FILE [--sample|--zero] [--values V,...] [--size WxH] -o OUT.png\n"
               "                         shader budget: the frame budget of this computer's renderer",
     uiprobe::shaderCommand},
};

// Prints the command list to standard error and returns 2, so main and a failed command alike can
// end with return usage(). Status 2 tells a wrong call apart from a command's own failure, which
// returns 1.
int usage() {
    std::fputs("usage: ui-probe <command> [arguments]\n\ncommands:\n", stderr);
    // %.*s takes its length from the usage text itself, so the text is printed exactly to its end
    // and need not be followed by a terminating null. The int cast gives the int that the
    // precision argument must be.
    for (const auto& command : commands) std::fprintf(stderr, "  %.*s\n", int(command.usage.size()), command.usage.data());
    return 2;
}

} // namespace

// Settles the platform, makes the application and applies its look, then hands the remaining
// arguments to the one command named by the first. The exit status is that command's, except 2,
// which always goes through usage().
int main(int argc, char** argv) {
    // Without a command name there is nothing to run. This returns before Qt starts, so the list
    // shows even where no platform could come up.
    if (argc < 2) return usage();
    // No screen is needed: views are drawn offscreen unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is handed only the program's name, so its own option parsing never sees or removes the
    // command's arguments (-o, --size and the like), which are taken from argv below instead. The
    // count is a variable and not a literal because QApplication keeps a reference to it. It must
    // live as long as the application, which it does here, as both end with main.
    int qtArgc = 1;
    // Built after QT_QPA_PLATFORM is settled, since the platform plugin is chosen when the
    // application is made. An unset or empty variable has just been replaced by offscreen, while a
    // caller's choice, such as xcb for the XY plot's OpenGL, is kept. Every command builds
    // widgets, which need this object to exist first.
    QApplication application(qtArgc, argv);
    // A local made after the application, so it lasts through every command. Locals are destroyed
    // in reverse order, so it goes before the application when main returns.
    const vl::KeepLibrariesLoaded keep; // Mesa's driver, for the leak check at exit
    // The look is applied once for all commands, so every picture is drawn as the application
    // draws. A non-empty text names what went wrong, and the probe stops with status 1 rather than
    // drawing in another look.
    if (const QString problem = vl::applyApplicationLook(); !problem.isEmpty()) {
        // The same "ui-probe: " prefix the commands use for their own errors. It goes to standard
        // error, so a command's report on standard output stays apart from it.
        std::fprintf(stderr, "ui-probe: %s\n", qPrintable(problem));
        return 1;
    }
    // The command's arguments are everything after the program and command names. For example,
    // ui-probe xyplot a.vlpatch --note 60 -o x.png gives the five views a.vlpatch, --note, 60, -o
    // and x.png, and ui-probe gallery alone gives none. The views point into argv, which lasts
    // until the process ends, so a command may keep them for its whole run.
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    // A straight walk through the table. The first entry whose name matches is run, and the loop
    // never goes on past it.
    for (const auto& command : commands) {
        if (command.name != argv[1]) continue;
        // Runs the command with its arguments and keeps its exit status.
        const int status = command.run(args);
        // A status of 2 means the command's arguments were wrong, so the whole list is printed and
        // usage() again returns 2; 0 and 1 pass through unchanged. For example, xyplot without
        // --note returns 2, so the caller sees the list and the probe exits 2.
        return status == 2 ? usage() : status;
    }
    // No entry has that name, so the probe prints the list and exits 2, just as when no command is
    // given.
    return usage();
}
