/*
 * Turns the patch library, the open sound and the song into the sidebar's sections, and carries
 * out what the sidebar's rows and menus ask for. sections() builds the list anew on each call: a
 * single results section while there is a search query. Otherwise it gives the song sections, My
 * sounds, the group picker, and factory sounds grouped by kind or by synth. Facts for each patch
 * are cached by shared patch and pruned when the library changes. Rename and delete take two
 * steps, with the pending item held in between; library failures become the problem text. Song
 * actions go to the transport's song model and do nothing without a transport.
 */
#include "app/sidebar/SidebarModel.h"

#include "app/audio/AudioHost.h"
#include "app/controls/EuclidRing.h"
#include "app/songmodel/SongModel.h"
#include "app/clips/SongStore.h"
#include "app/designs/FactoryDesigns.h"
#include "app/songs/DemoSongs.h"
#include "app/songmodel/Transport.h"
#include "app/library/LibraryError.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/TextUtilities.h"

#include <array>
#include <exception>

namespace vl {

const QString SidebarModel::searchPrompt = QStringLiteral("Search sounds");
const QString SidebarModel::problemTitle = QStringLiteral("Something went wrong");
const QString SidebarModel::renameTitle = QStringLiteral("Rename sound");
const QString SidebarModel::deleteMessage =
    QStringLiteral("The sound is removed from My sounds. This can't be undone.");

namespace {

// The kinds in the order the list shows them.
constexpr std::array<PatchKind, 10> kindOrder = {PatchKind::drums, PatchKind::bass,  PatchKind::lead,
                                                 PatchKind::pad,   PatchKind::keys,  PatchKind::pluck,
                                                 PatchKind::bell,  PatchKind::brass, PatchKind::fx,
                                                 PatchKind::basic};

// Builds an age phrase: plural(3, "hour") gives "3 hours ago", and plural(1, "day") gives "1 day
// ago".
QString plural(qint64 count, const char* unit) {
    return QString::number(count) + u' ' + QString::fromLatin1(unit) + (count == 1 ? "" : "s") + QStringLiteral(" ago");
}

} // namespace

// The grouping choice starts from the saved setting. The transport may be null, and then the song
// sections and song actions are left out.
SidebarModel::SidebarModel(PatchStore& library, SynthModel& model, Transport* transport, Settings& defaults,
                           Clock& clock, QObject* parent)
    : QObject(parent), library_(library), model_(model), transport_(transport), defaults_(defaults), clock_(clock),
      bySynth_(defaults.boolean(bySynthKey)) {
    connect(&library_, &PatchStore::patchesChanged, this, [this] {
        // Entries whose patch is gone are dropped, so the cache holds only live patches; its weak
        // pointers keep none of them alive.
        std::erase_if(facts_, [](const auto& entry) { return entry.second.patch.expired(); });
        Q_EMIT changed();
    });
    connect(&model_, &SynthModel::patchChanged, this, &SidebarModel::changed);
    if (transport_) {
        connect(transport_, &Transport::earlierSongsChanged, this, &SidebarModel::changed);
        connect(transport_, &Transport::isPlayingChanged, this, &SidebarModel::changed);
        connect(&transport_->song(), &SongModel::songChanged, this, &SidebarModel::changed);
        connect(&transport_->song(), &SongModel::selectedChanged, this, &SidebarModel::changed);
    }
}

SidebarModel::~SidebarModel() = default;

void SidebarModel::setQuery(QString query) {
    if (query == query_) return;
    query_ = std::move(query);
    Q_EMIT changed();
}

QString SidebarModel::trimmedQuery() const { return trimSpacesAndTabs(query_); }

void SidebarModel::setBySynth(bool bySynth) {
    // The setting is saved on every call, but changed is emitted only when the grouping really
    // flips.
    defaults_.set(bySynthKey, bySynth);
    if (bySynth == bySynth_) return;
    bySynth_ = bySynth;
    Q_EMIT changed();
}

QString SidebarModel::kindTitle(PatchKind kind) {
    // FX is written in capitals; every other kind is its raw value with the first character
    // upper-cased.
    if (kind == PatchKind::fx) return QStringLiteral("FX");
    QString title = QString::fromLatin1(kind.rawValue().data(), qsizetype(kind.rawValue().size()));
    title[0] = title[0].toUpper();
    return title;
}

QString SidebarModel::synthHelp(Synth synth) {
    switch (synth) {
    case Synth::analog: return QStringLiteral("Classic oscillators into a multimode filter: basses, leads, pads, keys.");
    case Synth::supersaw: return QStringLiteral("Seven detuned saws: trance leads, hoovers, huge pads.");
    case Synth::ladder:
        return QStringLiteral("A four-pole ladder filter with drive, mono with glide: acid and fat basses.");
    case Synth::string:
        return QStringLiteral(
            "A plucked string, in one module or built from physics: guitars, harps, koto, harpsichord.");
    case Synth::fm: return QStringLiteral("Sines that bend other sines: electric pianos, bells and glassy basses.");
    case Synth::drum: return QStringLiteral("Pitched hits and filtered noise: kicks, snares, hats, toms.");
    case Synth::granular:
        return QStringLiteral("Sounds shattered into clouds of tiny grains: blooming pads, glassy rain, frozen chords.");
    case Synth::piano:
        return QStringLiteral("A piano built from physics: a felt hammer, stiff strings and a wooden soundboard.");
    case Synth::cello:
        return QStringLiteral("A cello built from physics: a bow arm, a bowed gut string, a cellist's vibrato and a "
                              "measured cello body.");
    }
    // Reached only by a value outside the listed synths, which gets no help text.
    return {};
}

QString SidebarModel::countText(std::size_t count) {
    // countText(1) gives "1 sound"; countText(0) and countText(5) take the plural.
    return count == 1 ? QStringLiteral("1 sound") : QString::number(count) + QStringLiteral(" sounds");
}

QString SidebarModel::relativeDate(Clock::WallTime date, Clock::WallTime now) {
    // Whole seconds, toward zero; the difference of two wall times can pass what their type holds.
    using Period = Clock::WallTime::period;
    static_assert(Period::num == 1 && Period::den >= 1);
    const __int128 ticks = __int128(now.time_since_epoch().count()) - date.time_since_epoch().count();
    const auto ago = qint64(ticks / Period::den);
    // A date in the future gives a negative age and reads "now". Worked examples: 7200 s gives "2
    // hours ago"; 90000 s is one day, "yesterday"; 10 days is "last week"; 20 days "2 weeks ago";
    // 45 days "last month"; 400 days "last year"; 800 days "2 years ago".
    if (ago < 60) return QStringLiteral("now");
    if (ago < 3600) return plural(ago / 60, "minute");
    if (ago < 86400) return plural(ago / 3600, "hour");
    const qint64 days = ago / 86400;
    if (days == 1) return QStringLiteral("yesterday");
    if (days < 7) return plural(days, "day");
    if (days < 14) return QStringLiteral("last week");
    if (days < 30) return plural(days / 7, "week");
    if (days < 60) return QStringLiteral("last month");
    if (days < 365) return plural(days / 30, "month");
    if (days < 730) return QStringLiteral("last year");
    return plural(days / 365, "year");
}

QString SidebarModel::relativeDate(std::chrono::sys_time<std::chrono::milliseconds> date, Clock::WallTime now) {
    using namespace std::chrono;
    using Stored = sys_time<milliseconds>;
    // A stored date beyond what a wall time can hold gets an empty string rather than an age. ceil
    // and floor keep both bounds inside the range.
    const Stored earliest = ceil<milliseconds>(Clock::WallTime::min());
    const Stored latest = floor<milliseconds>(Clock::WallTime::max());
    if (date < earliest || date > latest) return {};
    return relativeDate(time_point_cast<Clock::WallTime::duration>(date), now);
}

// ---- The list ----------------------------------------------------------------------------------

const SidebarModel::SoundFacts& SidebarModel::factsOf(const LibraryItem& item) const {
    // The cache key is the patch's address. Comparing the weak pointer with the shared one catches
    // a new patch living at a reused address, and its stale entry is then replaced. Kind, synth
    // and name are worked out once per patch.
    const auto& shared = item.sharedPatch();
    auto found = facts_.find(shared.get());
    if (found != facts_.end() && found->second.patch.lock() == shared) return found->second;
    SoundFacts facts{shared, PatchKind::guess(*shared), Synth::fromPatch(*shared),
                     QString::fromStdString(shared->name)};
    return facts_.insert_or_assign(shared.get(), std::move(facts)).first->second;
}

// isOpen compares the row with the open patch's id. Only factory rows can be new, by name in the
// list of new factory names.
SidebarSoundRow SidebarModel::rowOf(const LibraryItem& item, bool isUserSound) const {
    const SoundFacts& facts = factsOf(item);
    SidebarSoundRow row;
    row.id = item.id();
    row.name = facts.name;
    row.kind = facts.kind;
    row.isOpen = item.id() == model_.patch().id;
    row.isUserSound = isUserSound;
    row.isNew = !isUserSound && newFactoryNames().contains(facts.name.toStdString());
    return row;
}

std::vector<SidebarSection> SidebarModel::sections() const {
    std::vector<SidebarSection> sections;
    const QString query = trimmedQuery();
    // A non-empty trimmed query replaces every other section with one results section, which is
    // returned alone.
    if (!query.isEmpty()) {
        SidebarSection results;
        results.kind = SidebarSection::Kind::results;
        auto matches = [&](const LibraryItem& item) {
            const SoundFacts& facts = factsOf(item);
            // A sound matches on its name, its kind's raw value or its synth's title, ignoring
            // case. Sounds with no synth can match only on the first two.
            if (facts.name.contains(query, Qt::CaseInsensitive)) return true;
            const auto kind = facts.kind.rawValue();
            if (QString::fromLatin1(kind.data(), qsizetype(kind.size())).contains(query, Qt::CaseInsensitive))
                return true;
            if (!facts.synth) return false;
            const auto title = facts.synth->title();
            return QString::fromUtf8(title.data(), qsizetype(title.size())).contains(query, Qt::CaseInsensitive);
        };
        // User sounds come first, each subtitled by whether the library counts its id as factory;
        // then come the factory list's matches.
        for (const LibraryItem& item : library_.patches())
            if (matches(item)) {
                results.sounds.push_back(rowOf(item, true));
                results.sounds.back().subtitle = library_.isFactory(item.id()) ? QStringLiteral("Factory")
                                                                               : QStringLiteral("My sound");
            }
        for (const LibraryItem& item : library_.factoryPatches())
            if (matches(item)) {
                results.sounds.push_back(rowOf(item, false));
                results.sounds.back().subtitle = QStringLiteral("Factory");
            }
        // The header counts the matches; with none, the note quotes the trimmed query.
        results.header = countText(results.sounds.size());
        if (results.sounds.empty())
            results.note = QStringLiteral("No sound called “") + query + QStringLiteral("”.");
        sections.push_back(std::move(results));
        return sections;
    }

    // Without a query the order is: song sections (only with a transport), My sounds (only when
    // the user has any), the picker, then the groups.
    appendSongSections(sections);
    if (!library_.patches().empty()) {
        SidebarSection mine;
        mine.kind = SidebarSection::Kind::mySounds;
        mine.header = QStringLiteral("My sounds");
        for (const LibraryItem& item : library_.patches()) mine.sounds.push_back(rowOf(item, true));
        sections.push_back(std::move(mine));
    }
    SidebarSection picker;
    picker.kind = SidebarSection::Kind::groupPicker;
    picker.header = QStringLiteral("Group sounds");
    sections.push_back(std::move(picker));

    if (!bySynth_) {
        // Grouped by kind, only factory sounds are listed, in kindOrder, and kinds with no sound
        // are left out.
        for (PatchKind kind : kindOrder) {
            SidebarSection section;
            section.kind = SidebarSection::Kind::kind;
            section.header = kindTitle(kind);
            for (const LibraryItem& item : library_.factoryPatches())
                if (factsOf(item).kind == kind) section.sounds.push_back(rowOf(item, false));
            if (!section.sounds.empty()) sections.push_back(std::move(section));
        }
        return sections;
    }
    // Grouped by synth, every synth gets a section, even an empty one, with user sounds before
    // factory ones. Factory sounds with no synth go to Free-form, while user sounds with no synth
    // appear only under My sounds.
    for (Synth synth : Synth::allCases()) {
        SidebarSection section;
        section.kind = SidebarSection::Kind::synth;
        const auto title = synth.title();
        section.header = QString::fromUtf8(title.data(), qsizetype(title.size())) + QStringLiteral(" synth");
        section.help = synthHelp(synth);
        for (const LibraryItem& item : library_.patches())
            if (factsOf(item).synth == synth) section.sounds.push_back(rowOf(item, true));
        for (const LibraryItem& item : library_.factoryPatches())
            if (factsOf(item).synth == synth) section.sounds.push_back(rowOf(item, false));
        sections.push_back(std::move(section));
    }
    SidebarSection freeForm;
    freeForm.kind = SidebarSection::Kind::freeForm;
    freeForm.header = QStringLiteral("Free-form");
    for (const LibraryItem& item : library_.factoryPatches())
        if (!factsOf(item).synth) freeForm.sounds.push_back(rowOf(item, false));
    sections.push_back(std::move(freeForm));
    return sections;
}

void SidebarModel::appendSongSections(std::vector<SidebarSection>& sections) const {
    if (!transport_) return;
    const SongModel& songModel = transport_->song();
    // Rows follow the live song, while the limits for adding and duplicating count the stored
    // song's tracks. Deleting needs at least two live tracks, so the last one cannot be deleted
    // from here.
    const Song live = songModel.liveSong();
    SidebarSection song;
    song.kind = SidebarSection::Kind::song;
    song.header = QStringLiteral("Song · ") + QString::fromStdString(songModel.song().name);
    const std::size_t stored = songModel.song().tracks.size();
    song.addTrackEnabled = stored < Song::maxTracks;
    for (std::size_t i = 0; i < live.tracks.size(); ++i) {
        const Song::Track& track = live.tracks[i];
        SidebarTrackRow row;
        row.index = int(i);
        row.name = QString::fromStdString(track.name);
        row.patchName = QString::fromStdString(track.patch.name);
        row.kind = PatchKind::guess(track.patch);
        row.selected = int(i) == songModel.selected();
        row.solo = track.solo;
        row.muted = track.muted;
        row.audible = live.isAudible(track);
        row.canDuplicate = stored < Song::maxTracks;
        row.canDelete = live.tracks.size() >= 2;
        // A ring is offered only for a track with no notes whose patch has a Euclid node; the row
        // gets its own copy of that patch.
        if (track.clip.notes.empty())
            if ((row.ringNode = firstEuclidNodeID(track.patch))) row.ringPatch = std::make_shared<const Patch>(track.patch);
        song.tracks.push_back(std::move(row));
    }
    sections.push_back(std::move(song));

    const auto& earlier = transport_->earlierSongs();
    if (!earlier.empty()) {
        SidebarSection section;
        section.kind = SidebarSection::Kind::earlierSongs;
        section.header = QStringLiteral("Earlier songs");
        const Clock::WallTime now = clock_.wallNow();
        // At most earlierSongsShown rows are listed. Each row's index is its place in
        // earlierSongs, which openEarlierSong reads back.
        for (std::size_t i = 0; i < earlier.size() && i < earlierSongsShown; ++i) {
            SidebarSongRow row;
            row.name = QString::fromStdString(earlier[i].name);
            row.value = relativeDate(earlier[i].date, now);
            row.identifier = QStringLiteral("sidebar.earlier.") + row.name;
            row.index = int(i);
            section.songs.push_back(std::move(row));
        }
        sections.push_back(std::move(section));
    }

    // Demo songs are always listed while there is a transport; each row's index points into
    // demoSongs().
    SidebarSection demos;
    demos.kind = SidebarSection::Kind::songsToStartFrom;
    demos.header = QStringLiteral("Songs to start from");
    const std::vector<Song>& builtIn = demoSongs();
    demos.songs.reserve(builtIn.size());
    for (std::size_t i = 0; i < builtIn.size(); ++i) {
        SidebarSongRow row;
        row.name = QString::fromStdString(builtIn[i].name);
        row.value = QString::fromStdString(demoSongGenre(builtIn[i].name));
        row.identifier = QStringLiteral("sidebar.song.") + row.name;
        row.index = int(i);
        demos.songs.push_back(std::move(row));
    }
    sections.push_back(std::move(demos));
}

// ---- Sounds ------------------------------------------------------------------------------------

const LibraryItem* SidebarModel::findItem(const std::string& id) const {
    // User sounds are searched before factory ones, so an id found in both lists returns the
    // user's item.
    for (const LibraryItem& item : library_.patches())
        if (item.id() == id) return &item;
    for (const LibraryItem& item : library_.factoryPatches())
        if (item.id() == id) return &item;
    return nullptr;
}

void SidebarModel::previewSound(const std::string& id) {
    // Nothing happens for an unknown id, or when no preview hook is set.
    if (const LibraryItem* item = findItem(id); item && onPreview) onPreview(item->patch());
}

QString SidebarModel::previewHelp(const QString& name) {
    return QStringLiteral("Hear ") + name + QStringLiteral(" without opening it");
}

void SidebarModel::openSound(const std::string& id) {
    // Previews stop before anything else, even when the id is unknown, and onPick runs whatever
    // the outcome.
    model_.audio().stopPreview();
    if (onDropPreviews) onDropPreviews();
    if (const LibraryItem* item = findItem(id)) {
        try {
            model_.open(item->patch());
        } catch (const std::exception&) {
            // A sound the model refuses leaves the open one as it was.
        }
    }
    if (onPick) onPick();
}

std::vector<SidebarMenuEntry> SidebarModel::soundMenu(const std::string& id) {
    std::vector<SidebarMenuEntry> menu;
    // Rename and delete are offered only for the user's own sounds, while any sound can be
    // duplicated. The actions capture the id by value, so they stay usable after this call
    // returns.
    const bool mine = std::any_of(library_.patches().begin(), library_.patches().end(),
                                  [&](const LibraryItem& item) { return item.id() == id; });
    if (mine) menu.push_back({QStringLiteral("Rename…"), QStringLiteral("pencil"), false, true,
                              [this, id] { beginRename(id); }, std::nullopt});
    menu.push_back({QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square"), false, true,
                    [this, id] { duplicate(id); }, std::nullopt});
    if (mine) menu.push_back({QStringLiteral("Delete…"), QStringLiteral("trash"), true, true,
                              [this, id] { beginDelete(id); }, std::nullopt});
    return menu;
}

void SidebarModel::attempt(const std::function<void()>& operation) {
    // A LibraryError of case emptyName is swallowed without a message. Any other library error or
    // standard exception becomes the problem text.
    try {
        operation();
    } catch (const LibraryError& error) {
        if (error.errorCase() != LibraryError::Case::emptyName) setProblem(QString::fromStdString(error.message()));
    } catch (const std::exception& error) {
        setProblem(QString::fromUtf8(error.what()));
    }
}

void SidebarModel::duplicate(const std::string& id) {
    // The lambda runs inside attempt before this returns, so capturing the id by reference is
    // enough.
    attempt([&] { library_.duplicate(id); });
}

// The draft is kept as typed; only saveRename reads it.
void SidebarModel::setDraftName(QString name) { draftName_ = std::move(name); }

void SidebarModel::beginRename(const std::string& id) {
    const LibraryItem* item = findItem(id);
    // Factory sounds and unknown ids cannot be renamed. The draft starts from the sound's current
    // name, and renaming_ holds a copy of the item.
    if (!item || item->isFactory()) return;
    draftName_ = QString::fromStdString(item->patch().name);
    renaming_ = *item;
    Q_EMIT renamingChanged();
}

void SidebarModel::saveRename() {
    if (!renaming_) return;
    // The id and draft are copied before cancelRename clears the pending item. The editor
    // therefore closes before the library is touched, even when the rename then fails.
    const std::string id = renaming_->id();
    const std::string name = draftName_.toStdString();
    cancelRename();
    attempt([&] { library_.rename(id, name); });
}

void SidebarModel::cancelRename() {
    if (!renaming_) return;
    renaming_.reset();
    Q_EMIT renamingChanged();
}

QString SidebarModel::deleteTitle() const {
    // With nothing pending, the title reads with empty quotes.
    return QStringLiteral("Delete “") + (deleting_ ? QString::fromStdString(deleting_->patch().name) : QString()) +
           QStringLiteral("”?");
}

void SidebarModel::beginDelete(const std::string& id) {
    const LibraryItem* item = findItem(id);
    // The same guard as rename: only a user sound that exists can be deleted.
    if (!item || item->isFactory()) return;
    deleting_ = *item;
    Q_EMIT deletingChanged();
}

void SidebarModel::confirmDelete() {
    if (!deleting_) return;
    // As with rename, the pending delete is cleared first, so the dialog closes even when the
    // removal fails.
    const std::string id = deleting_->id();
    cancelDelete();
    attempt([&] { library_.remove(id); });
}

void SidebarModel::cancelDelete() {
    if (!deleting_) return;
    deleting_.reset();
    Q_EMIT deletingChanged();
}

void SidebarModel::setProblem(std::optional<QString> problem) {
    // Setting the same problem again emits nothing.
    if (problem == problem_) return;
    problem_ = std::move(problem);
    Q_EMIT problemChanged();
}

void SidebarModel::dismissProblem() { setProblem(std::nullopt); }

// ---- Songs -------------------------------------------------------------------------------------

void SidebarModel::selectTrack(int index) {
    // Track actions go to the song model by index and do nothing without a transport.
    if (transport_) transport_->song().selectTrack(index);
}

void SidebarModel::toggleSolo(int index) {
    if (transport_) transport_->song().toggleSolo(index);
}

void SidebarModel::toggleMute(int index) {
    if (transport_) transport_->song().toggleMuted(index);
}

std::vector<SidebarMenuEntry> SidebarModel::trackMenu(int index) {
    std::vector<SidebarMenuEntry> menu;
    if (!transport_) return menu;
    SongModel& song = transport_->song();
    // Duplicate appears only while the stored song is below its track limit, and delete only with
    // at least two live tracks, matching the row flags from appendSongSections. The actions hold
    // the song model by reference.
    if (song.song().tracks.size() < Song::maxTracks)
        menu.push_back({QStringLiteral("Duplicate track"), QStringLiteral("plus.square.on.square"), false, true,
                        [&song, index] { song.duplicateTrack(index); }, std::nullopt});
    if (song.liveSong().tracks.size() >= 2)
        menu.push_back({QStringLiteral("Delete track"), QStringLiteral("trash"), true, true,
                        [&song, index] { song.removeTrack(index); }, std::nullopt});
    // Where a musician looks to change the notes a track plays, the plain word that there is no editor.
    menu.push_back({QString::fromUtf8(noNotesEditorText), {}, false, false, {}, std::nullopt});
    return menu;
}

std::vector<SidebarMenuEntry> SidebarModel::addTrackMenu() {
    std::vector<SidebarMenuEntry> menu;
    // Every entry shares one enabled flag, which is false without a transport or when the stored
    // song is full.
    const bool enabled = transport_ && transport_->song().song().tracks.size() < Song::maxTracks;
    menu.push_back({QStringLiteral("Empty"), {}, false, enabled, [this] { addEmptyTrack(); }, std::nullopt});
    // A design's button adds a track that plays it; the designs live as long as the program.
    const auto designEntry = [this, enabled](const SoundDesign& design) {
        return SidebarMenuEntry{QString::fromStdString(design.name), {}, false, enabled,
                                [this, &design] { addDesignTrack(design); }, std::nullopt};
    };
    std::vector<SidebarMenuEntry> generative;
    for (const SoundDesign& design : songPartDesigns()) generative.push_back(designEntry(design));
    // The Generative submenu lists the song-part designs. After it comes one submenu per kind in
    // kindOrder, skipping basic, each holding that kind's base designs, possibly none.
    menu.push_back({QStringLiteral("Generative"), {}, false, enabled, {}, std::move(generative)});
    for (PatchKind kind : kindOrder) {
        if (kind == PatchKind::basic) continue;
        std::vector<SidebarMenuEntry> designs;
        for (const SoundDesign& design : baseDesigns())
            if (design.kind == kind) designs.push_back(designEntry(design));
        menu.push_back({kindTitle(kind), {}, false, enabled, {}, std::move(designs)});
    }
    return menu;
}

void SidebarModel::addEmptyTrack() {
    // An empty track gets the song model's default patch.
    if (transport_) transport_->song().addTrack(std::nullopt, SongModel::defaultTrackPatch());
}

void SidebarModel::addDesignTrack(const SoundDesign& design) {
    if (transport_) transport_->song().addDesignTrack(design);
}

void SidebarModel::openEarlierSong(int index) {
    // Needs a transport with a song store and an index within earlierSongs. A song that cannot be
    // read loads nothing, and onPick runs in every case.
    if (transport_ && transport_->songStore() && index >= 0 &&
        std::size_t(index) < transport_->earlierSongs().size()) {
        if (std::optional<Song> song = SongStore::read(transport_->earlierSongs()[std::size_t(index)].url)) {
            transport_->song().loadSong(std::move(*song), 0, true);
            // Playback starts only if it is not already running.
            if (!transport_->isPlaying()) transport_->playSong();
        }
    }
    if (onPick) onPick();
}

void SidebarModel::openBuiltInSong(int index) {
    const std::vector<Song>& builtIn = demoSongs();
    // An index outside demoSongs(), or no transport, returns without calling onPick; otherwise
    // onPick runs before playback starts.
    if (!transport_ || index < 0 || std::size_t(index) >= builtIn.size()) return;
    transport_->song().loadSong(builtIn[std::size_t(index)], 0, true);
    if (onPick) onPick();
    if (!transport_->isPlaying()) transport_->playSong();
}

} // namespace vl
