/*
 * Keeps the reference modules as one literal of module-language text and serves it in two forms: a
 * string view of the constant and a std::string built on first use. In se::graph a table maps
 * engine type names to module names of that text, with the filter entry offered only while an
 * atomic switch is on. referenceModules parses the text once, on first use, into a static module
 * list that is empty when parsing fails; loadReferenceModules only triggers that parse.
 */
#include "vlpl/ReferenceModules.h"

#include "vlpl/ModuleParser.h"

#include <atomic>

namespace se::dsp_level {
namespace {

// One line of the text a literal: comment, "module" and "end" lines at the margin, body lines indented
// two blanks, an empty line after every module but Delay and Filter.
// clang-format off
constexpr std::string_view referenceText =
    "\n"
    "# voice@1 (VoiceSource, VoiceLanes): the note as signals. freq with the bend and the portamento (evenly in octaves,\n"
    "# τ a third of the glide time), gate, velocity, note and mod; bend, mod and velocity glide (τ 1 ms). A voice that\n"
    "# starts from silence takes them at once.\n"
    "module Voice\n"
    "  out hz\n"
    "  out opened\n"
    "  out strength\n"
    "  out key\n"
    "  out wheel\n"
    "  setting mode: 0, from 0 to 2\n"
    "  setting glide: 0 s, from 0 s to 2 s\n"
    "  on start: snap = 1\n"
    "  k = 1 - exp(-1 / (0.001 * rate))\n"
    "  slide = if glide <= 0 then 1 else 1 - exp(-3 / (glide * rate))\n"
    "  ratioT = exp2(bend / 12)\n"
    "  octT = log2(max(single(1), freq))   # log2 of a 32-bit value: log2f, as VoiceLanes calls it\n"
    "  r0 = if snap' != 0 then ratioT else ratio'\n"
    "  rm = r0 + (ratioT - r0) * k\n"
    "  ratio = if r0 == ratioT then r0 else if abs(ratioT - rm) < 1e-9 then ratioT else rm\n"
    "  m0 = if snap' != 0 then mod else m'\n"
    "  mm = m0 + (mod - m0) * k\n"
    "  m = if m0 == mod then m0 else if abs(mod - mm) < 1e-9 then mod else mm\n"
    "  o0 = if snap' != 0 then octT else octaves'\n"
    "  om = o0 + (octT - o0) * slide\n"
    "  octaves = if abs(octT - om) < 1e-9 then octT else om\n"
    "  f = if octaves == octT then freq else exp2(octaves)\n"
    "  hz = f * ratio\n"
    "  wheel = m\n"
    "  v0 = if snap' != 0 then velocity else v'\n"
    "  vm = v0 + (velocity - v0) * k\n"
    "  v = if v0 == velocity then v0 else if abs(velocity - vm) < 1e-9 then velocity else vm\n"
    "  strength = v\n"
    "  opened = gate\n"
    "  key = note\n"
    "  snap = 0\n"
    "  start snap = 1\n"
    "  start ratio = 1\n"
    "end\n"
    "\n"
    "# The old Vellora's Phasor: a ramp 0…1 at freq Hz (osc.phasor@1), from 0 when a silent voice starts.\n"
    "module Phasor\n"
    "  in freq: 440 Hz\n"
    "  out y\n"
    "  on start: phase = 0\n"
    "  y = phase'\n"
    "  phase = wrap(phase' + freq / rate)\n"
    "end\n"
    "\n"
    "# sin(2 * pi * phase) (osc.sine@1).\n"
    "module Sine\n"
    "  in phase\n"
    "  out y\n"
    "  y = sin(2 * pi * phase)\n"
    "end\n"
    "\n"
    "# in * gain * gain2 * level, the level gliding 10 ms when it changes (vca@1).\n"
    "module VCA\n"
    "  in x\n"
    "  in gain: 1\n"
    "  in gain2: 1\n"
    "  out y\n"
    "  setting level: 1, from 0 to 1\n"
    "  glide = 1 - exp(-1 / (0.01 * rate))\n"
    "  moved = g' + (level - g') * glide\n"
    "  snapped = if abs(level - moved) < 1e-7 then level else moved\n"
    "  g = if started' == 0 then level else if g' != level then snapped else g'\n"
    "  started = 1\n"
    "  y = x * gain * gain2 * single(g)\n"
    "end\n"
    "\n"
    "# Linear ADSR (env.adsr@1): stages 0 idle, 1 attack, 2 decay, 3 release. Every note starts the attack from where the\n"
    "# level is; the decay and release can be note values of the song's tempo (decaySync, releaseSync).\n"
    "module Envelope\n"
    "  in gate\n"
    "  out level\n"
    "  setting attack: 5 ms, from 0 s to 10 s\n"
    "  setting decay: 100 ms, from 0 s to 10 s\n"
    "  setting sustain: 1, from 0 to 1\n"
    "  setting release: 200 ms, from 0 s to 20 s\n"
    "  setting decaySync: 0, from 0 to 15\n"
    "  setting releaseSync: 0, from 0 to 15\n"
    "  on note: stage = 1\n"
    "  busy: stage' != 0\n"
    "  dsec = synced(decay, decaySync)\n"
    "  rsec = synced(release, releaseSync)\n"
    "  up = if attack <= 0 then 1 else 1 / (attack * rate)\n"
    "  down = if dsec <= 0 then 1 else 1 / (dsec * rate)\n"
    "  fall = if rsec <= 0 then 1 else 1 / (rsec * rate)\n"
    "  hold = clamp(sustain, 0, 1)\n"
    "  open = gate > 0.5\n"
    "  s1 = if open and not open' then 1 else stage'\n"
    "  s2 = if not open and (s1 == 1 or s1 == 2) then 3 else s1\n"
    "  a = if lv' + up < 1 then lv' + up else 1\n"
    "  d = if lv' - down > hold then lv' - down else hold\n"
    "  r = if lv' - fall > 0 then lv' - fall else 0\n"
    "  lv = if s2 == 1 then a else if s2 == 2 then d else if s2 == 3 then r else lv'\n"
    "  stage = if s2 == 1 and lv >= 1 then 2 else if s2 == 3 and lv <= 0 then 0 else s2\n"
    "  level = lv\n"
    "end\n"
    "\n"
    "# delay@1: its input `time` ms later (plus `seconds`), or one period of `freq`, plus `trim` samples; at least one\n"
    "# sample, at most a second. Its line keeps w: the input with NaN and anything under −300 dB taken out. A silent voice's\n"
    "# line starts empty, and the voice sounds on while the line still holds some of its input.\n"
    "module Delay\n"
    "  in x\n"
    "  in seconds\n"
    "  in freq\n"
    "  out y\n"
    "  setting time: 250, from 0.03 to 1000\n"
    "  setting trim: 0, from -8 to 8\n"
    "  history w: 1 s\n"
    "  on start: clear w\n"
    "  on start: quiet = 1099511627776\n"
    "  busy: quiet' <= span' + 4\n"
    "  hz = freq\n"
    "  t = if hz > 0 and hz - hz == 0 then 1 / hz else time / 1000 + seconds\n"
    "  d = t * rate + trim\n"
    "  y = w@d\n"
    "  w = if x - x == 0 then (if abs(x) < single(1e-15) then 0 else x) else 0\n"
    "  quiet = if abs(x) > single(1e-5) then 0 else min(quiet' + 1, 1099511627776)\n"
    "  span = floor(if d - d == 0 then clamp(d, 1, longest(w)) else 1) + 1\n"
    "  start quiet = 1099511627776\n"
    "end\n"
    "# filter.svf@1 (Filter on dsp::Svf; SvfLanes): the TPT state-variable filter. Its cutoff (in octaves, moved by\n"
    "# env × envAmount + mod, and the note by keyTrack) and Q are read once per 16-sample block of the engine's timeline,\n"
    "# and when a silent voice starts or an event plays (then for the rest of the block): g = tan(π·fc/fs) and k = 1/Q ramp\n"
    "# linearly to their new values over the block, and the state is cleaned at its end. The cutoff and Q glide (τ 5 ms) a\n"
    "# whole block at its start (glide: dsp::Smoother's steps).\n"
    "module Filter\n"
    "  in x\n"
    "  in env\n"
    "  in mod\n"
    "  out y\n"
    "  setting cutoff: 2000 Hz, from 20 Hz to 20 kHz\n"
    "  setting resonance: 0.15, from 0 to 1\n"
    "  setting envAmount: 0, from -8 to 8\n"
    "  setting mode: 0, from 0 to 3\n"
    "  setting keyTrack: 0, from -1 to 2\n"
    "  on start: snap = 1\n"
    "  on start: ic1 = 0\n"
    "  on start: ic2 = 0\n"
    "  kc = 1 - exp(-1 / (0.005 * rate))\n"
    "  octT = log2(max(cutoff, 10))\n"
    "  qT = clamp(0.5 * 60 ^ clamp(resonance, 0, 1), 0.5, 30)\n"
    "  kt = single(if keyTrack == 0 or freq <= 0 then 0 else keyTrack * log2(freq / single(261.6256)))\n"
    "  shift = env * envAmount + mod + kt\n"
    "  fresh = snap' != 0\n"
    "  c0 = if fresh then octT else cut'\n"
    "  q0 = if fresh then qT else qq'\n"
    "  gP = if fresh then tan(pi * clamp(exp2(octT), 10, 0.49 * rate) / rate) else g'\n"
    "  kP = if fresh then 1 / qT else k'\n"
    "  c1P = ic1'\n"
    "  c2P = ic2'\n"
    "  b = block(16) != 0\n"
    "  cut = if b then glide(c0, octT, kc, 16) else c0\n"
    "  qq = if b then glide(q0, qT, kc, 16) else q0\n"
    "  read = b or fresh or event() != 0\n"
    "  r = rest(16)\n"
    "  gE = if read then tan(pi * clamp(exp2(cut + shift), 10, 0.49 * rate) / rate) else gEnd'\n"
    "  kE = if read then 1 / qq else kEnd'\n"
    "  dgN = if read then (gE - gP) / r else dg'\n"
    "  dkN = if read then (kE - kP) / r else dk'\n"
    "  gC = gP + dgN\n"
    "  kC = kP + dkN\n"
    "  a1 = 1 / (1 + gC * (gC + kC))\n"
    "  a2 = gC * a1\n"
    "  a3 = gC * a2\n"
    "  v3 = x - c2P\n"
    "  v1 = a1 * c1P + a2 * v3\n"
    "  v2 = c2P + a2 * c1P + a3 * v3\n"
    "  n1 = 2 * v1 - c1P\n"
    "  n2 = 2 * v2 - c2P\n"
    "  ends = r == 1\n"
    "  bad = not (n1 - n1 == 0 and n2 - n2 == 0)\n"
    "  ic1 = if ends then (if bad or abs(n1) < single(1e-15) then 0 else n1) else n1\n"
    "  ic2 = if ends then (if bad or abs(n2) < single(1e-15) then 0 else n2) else n2\n"
    "  g = if ends then gE else gC\n"
    "  k = if ends then kE else kC\n"
    "  gEnd = gE\n"
    "  kEnd = kE\n"
    "  dg = dgN\n"
    "  dk = dkN\n"
    "  snap = 0\n"
    "  hp = x - kC * v1 - v2\n"
    "  m = floor(mode + single(0.5))\n"
    "  y = single(if m < 0.5 then v2 else if m < 1.5 then v1 else if m < 2.5 then hp else v2 + hp)\n"
    "  start snap = 1\n"
    "end\n";
// clang-format on

} // namespace

// Built from the constant on the first call; C++ runs the static initialisation once even when
// threads call together, and the returned reference stays valid until the program ends.
const std::string& referenceModulesText() {
    static const std::string text(referenceText);
    return text;
}

// A view of the constexpr literal: nothing is allocated, so it cannot throw, and it is usable at
// any time, even before the string above is built.
std::string_view referenceModulesConstant() noexcept {
    return referenceText;
}

} // namespace se::dsp_level

namespace se::graph {
namespace {

// Relaxed order suffices because only this flag is read and written through it; no other data is
// published with it. It starts off, so the Filter entry is hidden until
// setUseReferenceFilter(true).
std::atomic<bool> referenceFilter{false};

// One row of the type table: an engine type name and the name of a module in the reference text.
struct ReferenceName {
    std::string_view type;
    // Points at a string literal, which has static storage, so the pointer referenceModuleName
    // returns stays valid.
    const char* module;
    bool always; // false: only while the reference-filter switch is on
};

// Seven rows, searched linearly by exact type name; each module name matches a module line of the
// reference text.
constexpr ReferenceName referenceNames[] = {
    {"voice@1", "Voice", true},        {"osc.phasor@1", "Phasor", true},
    {"osc.sine@1", "Sine", true},      {"vca@1", "VCA", true},
    {"env.adsr@1", "Envelope", true},  {"delay@1", "Delay", true},
    {"filter.svf@1", "Filter", false},
};

} // namespace

// Example: "osc.sine@1" gives "Sine"; "filter.svf@1" gives "Filter" only while the switch is on,
// else nullptr, as does any type not in the table. The switch is read at each call, so the answer
// can change between calls.
const char* referenceModuleName(std::string_view type) {
    for (const ReferenceName& entry : referenceNames)
        if (entry.type == type) return entry.always || useReferenceFilter() ? entry.module : nullptr;
    return nullptr;
}

bool useReferenceFilter() {
    // Reads the switch set by setUseReferenceFilter; relaxed, so a change made on another thread
    // becomes visible without ordering any other memory.
    return referenceFilter.load(std::memory_order_relaxed);
}

void setUseReferenceFilter(bool on) {
    // Affects only later referenceModuleName calls; the parsed module list is untouched and holds
    // Filter whenever the parse succeeded.
    referenceFilter.store(on, std::memory_order_relaxed);
}

const std::vector<se::dsp_level::Module>& referenceModules() {
    // The lambda runs once, on the first call, under the static initialisation rule; concurrent
    // first callers wait for it.
    static const std::vector<se::dsp_level::Module> modules = [] {
        std::vector<se::dsp_level::Module> parsed;
        se::dsp_level::Problem problem;
        // parseModules leaves the modules read before a failing one in the list, so they are
        // cleared: callers see either all reference modules or none. The problem text is dropped.
        if (!se::dsp_level::parseModules(se::dsp_level::referenceModulesText(), parsed, problem))
            parsed.clear();
        return parsed;
    }();
    // Returned by reference; the list lives until the program ends, so pointers to its modules
    // stay valid.
    return modules;
}

// Calling it makes the one-time parse happen now rather than at the first real use; later calls do
// no further work.
void loadReferenceModules() {
    (void)referenceModules();
}

} // namespace se::graph
