// The table state snapshot (schema digest, format, table id, play-table
// state, logic time, the players' logic, player bytes, on-screen buttons)
// and the table's permanent storage in the profile.
#include "logic/core/logic_log.h"
#include "logic/core/schema_digest.h"
#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"
#include "logic/table/tiltable.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {
constexpr Qd::u32 DigestBytes = 32;
// The first format with a format field (formats 1 to 3 have none).
constexpr Qd::u32 FirstFormatWithField = 4;
// The first format whose digest names the types (earlier ones number them,
// and formats 4 and 5 may share their digest with 2 and 3).
constexpr Qd::u32 FirstFormatWithTypeNames = 6;
// The first format with the started byte and the elements' tilt states.
constexpr Qd::u32 FirstFormatWithTiltStates = 13;

bool digestMatches(GLTable& table, const Qd::u8 stored[DigestBytes], Qd::u32 format) {
    GLSchemaDigest computed;
    glComputeSnapshotDigest(table, computed, format);
    GLSchemaDigest read;
    std::memcpy(read.digest, stored, DigestBytes);
    return GLSchemaDigest::compare(read, computed) == 0;
}

Qd::u32 peekU32(const DataBufferStream& s, Qd::u32 at) {
    Qd::u32 v = 0;
    std::memcpy(&v, s.data + at, 4);
    return s.byteOrder == 2 ? __builtin_bswap32(v) : v;
}

// Reads of the snapshot frame: a read past the end gives 0, leaves the
// position at the end and marks the snapshot as cut short.
struct FrameReader {
    DataBufferStream& s;
    bool cut = false;

    bool need(Qd::u32 n) {
        if (s.remaining() >= n)
            return true;
        cut = true;
        s.position = s.size;
        return false;
    }
    Qd::u8 u8() { return need(1) ? glBufferReadU8(s) : 0; }
    Qd::u32 u32() { return need(4) ? static_cast<Qd::u32>(glBufferReadS32(s)) : 0; }
    float f32() { return need(4) ? glBufferReadFloat(s) : 0.0f; }
    void text(GLStr& out) {
        const Qd::u32 n = need(1) ? s.data[s.position] : 0;
        if (!need(1 + n))
            return;
        GLHeapText t = glBufferReadShortString(s);
        out.assign(t.data, t.length);
        glFreeShortString(t);
    }
};

// A cursor over the next n bytes of a stream (n within what remains); the
// stream then moves past them. A value its reader refused is the outer
// stream's refusal too.
struct SubStream {
    DataBufferStream stream;
    DataBufferStream& outer;
    SubStream(DataBufferStream& o, Qd::u32 n) : outer(o) {
        stream.byteOrder = outer.byteOrder;
        stream.openRaw(outer.data + outer.position, n);
        outer.position += n;
    }
    SubStream(const SubStream&) = delete;
    SubStream& operator=(const SubStream&) = delete;
    ~SubStream() {
        if (stream.refusal)
            glBufferRefuse(outer, stream.refusal);
    }
};

// The players' logic when the table has no ball manager: the one player's
// logic-state record, length first.
bool writeSinglePlayerLogic(GLTable& table, DataBufferStream& stream) {
    Qd::u32 room = stream.remaining() >= 4 ? stream.remaining() - 4 : 0;
    DataBufferRef state(new DataBuffer(room > 0 ? room : 1));
    DataBufferStream s(state.get());
    s.size = room;
    bool ok = table.saveLogicState(s);
    if (!ok || stream.remaining() < 4 + s.position) {
        stream.writeFailed = true;
        return false;
    }
    glBufferWriteS32(stream, static_cast<Qd::s32>(s.position));
    glBufferWriteBytes(stream, state->data, s.position);
    return true;
}

// The elements that keep a tilt state, in object order.
void tiltables(GLTable& table, GLArray<Tiltable*>& out) {
    out.clear();
    for (Qd::s32 i = 0; i < table.objectCount(); ++i)
        if (Tiltable* t = glCastInterface<Tiltable>(table.objectAt(i)))
            out.append(t);
}
} // namespace

bool GLTable::writeSnapshot(DataBufferStream& stream) {
    if (!loaded())
        return false;
    const Qd::u32 start = stream.position;
    const bool failedBefore = stream.writeFailed;
    stream.writeFailed = false;

    DataBufferRef playState(new DataBuffer(PlayTableStateCapacity));
    DataBufferStream play(playState.get());
    finalPass();
    snapshotFormat = SnapshotFormat;
    GLSchemaDigest digest;
    glComputeSnapshotDigest(*this, digest, SnapshotFormat);
    glBufferWriteBytes(stream, digest.digest, DigestBytes);

    glBufferWriteS32(stream, SnapshotFormat);
    glBufferWriteU8(stream, record.tableId);
    playTable->writeState(play);
    bool ok = !play.writeFailed;
    glBufferWriteS32(stream, static_cast<Qd::s32>(play.position));
    glBufferWriteBytes(stream, playState->data, play.position);
    glBufferWriteFloat(stream, time);
    if (ballManager)
        ballManager->writeState(stream);
    else
        writeSinglePlayerLogic(*this, stream);
    glBufferWriteU8(stream, static_cast<Qd::u8>(playerIndex & 0xFF));
    glBufferWriteU8(stream, static_cast<Qd::u8>(playerCount & 0xFF));
    glBufferWriteU8(stream, 0);
    for (int i = 0; i < 3; ++i)
        glBufferWriteFloat(stream, 0.0f);
    for (const OSBButtonState& b : buttons_) {
        Qd::u8 head = static_cast<Qd::u8>((b.state ? 128 : 0) | (b.enabled ? 64 : 0) | (b.position & 63));
        glBufferWriteU8(stream, head);
        glBufferWriteShortString(stream, b.texture.text, b.texture.length);
        glBufferWriteShortString(stream, b.disabledTexture.text, b.disabledTexture.length);
    }
    // Whether the table ran its first frame, then each element's tilt state.
    glBufferWriteU8(stream, started ? 1 : 0);
    GLArray<Tiltable*> elements;
    tiltables(*this, elements);
    glBufferWriteS32(stream, elements.count());
    for (const Tiltable* t : elements) {
        const TiltState st = t->tiltState();
        glBufferWriteU8(stream, st.flags);
        glBufferWriteFloat(stream, st.level);
    }
    // The stuck-ball watchdog's tracking, length first.
    const Qd::u32 watchAt = stream.position;
    glBufferWriteS32(stream, 0);
    if (stuckBallWatchdog && !stream.writeFailed)
        stuckBallWatchdog->writeContinuation(stream);
    if (!stream.writeFailed) {
        const Qd::u32 n = stream.position - watchAt - 4;
        std::memcpy(stream.data + watchAt, &n, 4);
    }
    // The lamp side's record, length first: what its lamps and blink
    // records were, so that a restored effect goes on where it was.
    const Qd::u32 lampsAt = stream.position;
    glBufferWriteS32(stream, 0);
    if (lamps && !stream.writeFailed)
        lamps->writeState(stream);
    if (!stream.writeFailed) {
        const Qd::u32 n = stream.position - lampsAt - 4;
        std::memcpy(stream.data + lampsAt, &n, 4);
    }
    ok = ok && !stream.writeFailed;
    if (!ok) {
        // A snapshot with an item left out would restore a different table:
        // nothing of it stays in the stream.
        glLog("table snapshot does not fit in %u bytes: not written", stream.size - start);
        stream.position = start;
    }
    stream.writeFailed = failedBefore || !ok;
    return ok;
}

bool GLTable::readSnapshot(DataBufferStream& stream) {
    snapshotRefusal_.clear();
    if (!loaded()) {
        snapshotRefusal_ = "the table did not load";
        return false;
    }
    // The refusals of this snapshot's readers gather on the stream (a float
    // that is not finite, say); one refuses the snapshot whole. What the
    // caller's stream held before is put back after.
    struct KeptRefusal {
        DataBufferStream& s;
        const char* before;
        explicit KeptRefusal(DataBufferStream& st) : s(st), before(st.refusal) { s.refusal = nullptr; }
        ~KeptRefusal() {
            if (before)
                s.refusal = before;
        }
    } keptRefusal(stream);
    FrameReader in{stream};
    Qd::u8 stored[DigestBytes] = {};
    glBufferReadBytes(stream, stored, DigestBytes);
    resetPass();
    resetDelayedCalls();

    // What the reset left of the play table comes back on a refusal, as
    // does the reset itself.
    DataBufferRef resetState(new DataBuffer(PlayTableStateCapacity));
    Qd::u32 resetStateLength = 0;
    {
        DataBufferStream s(resetState.get());
        playTable->writeState(s);
        resetStateLength = s.writeFailed ? 0 : s.position;
    }
    auto refuse = [&](std::string reason) {
        resetPass();
        resetDelayedCalls();
        if (resetStateLength > 0) {
            DataBufferStream s;
            s.openRaw(resetState->data, resetStateLength);
            std::string ignored;
            playTable->readState(s, SnapshotFormat, ignored);
        }
        snapshotFormat = SnapshotFormat;
        GLTypeMap::instance().numberTypesForVersion(SnapshotFormat);
        glLog("table snapshot refused: %s", reason.c_str());
        snapshotRefusal_ = std::move(reason);
        return false;
    };

    // The word after the digest is the format (from format 4 on) or, in
    // formats 2 and 3, the play table's length. Formats 4 and 5 share their
    // digest with 2 and 3: the word is then taken as a format when the
    // frame it starts holds its play table, else as a length when a version
    // follows the play table it measures.
    const Qd::u32 afterDigest = stream.position;
    const Qd::u32 word = in.u32();
    auto legacyFrameHolds = [&] {
        const Qd::u64 versionAt = static_cast<Qd::u64>(afterDigest) + 4 + word;
        if (versionAt + 4 > stream.size)
            return false;
        // Floats are never byte-swapped.
        float v;
        std::memcpy(&v, stream.data + versionAt, 4);
        return std::isfinite(v) && v >= 1.0f && v <= 3.0f;
    };
    auto framedHolds = [&] {
        return stream.remaining() >= 4 && peekU32(stream, stream.position) <= stream.remaining() - 4;
    };
    auto legacyDigest = [&]() -> Qd::u32 {
        return digestMatches(*this, stored, 3) ? 3 : digestMatches(*this, stored, 2) ? 2 : 0;
    };
    Qd::u32 format = 0, legacy = 0;
    bool framed = !in.cut && word >= FirstFormatWithField && digestMatches(*this, stored, word);
    if (!framed)
        legacy = legacyDigest();
    else if (word < FirstFormatWithTypeNames && (legacy = legacyDigest()) != 0 && !framedHolds() && legacyFrameHolds())
        framed = false;
    if (framed) {
        format = word;
    } else {
        stream.position = afterDigest;
        if (!legacy)
            return refuse("the snapshot was made with another table description (schema digest)");
        format = legacy;
    }
    in.cut = false;
    snapshotFormat = static_cast<Qd::s32>(format);
    if (format > static_cast<Qd::u32>(SnapshotFormat))
        return refuse("snapshot format " + std::to_string(format) + " is newer than this program reads (" +
                      std::to_string(SnapshotFormat) + ")");

    Qd::u8 tableId = format >= 9 ? in.u8() : 0;
    if (in.cut)
        return refuse("the snapshot ends before its last field");
    if (tableId != record.tableId)
        return refuse("the snapshot was taken on another table (table id " + std::to_string(tableId) +
                      ", this table's is " + std::to_string(record.tableId) + ")");
    {
        const Qd::u32 n = in.u32();
        if (in.cut || n > stream.remaining())
            return refuse("the snapshot ends before its last field");
        SubStream play(stream, n);
        std::string why;
        if (!playTable->readState(play.stream, format, why))
            return refuse("the play table's state is damaged: " + why);
    }
    if (format <= 3) {
        float version = in.f32();
        // Versions 1.0, 1.1, 1.2 ... give formats 1, 2, 3 ...; a version
        // that names no format is refused before it is converted.
        if (in.cut)
            return refuse("the snapshot ends before its last field");
        if (!std::isfinite(version) || version < 1.0f || version > 3.0f)
            return refuse("the snapshot's version names no format");
        format = static_cast<Qd::u32>(std::floor((version - 1.0f) * 10.0f + 0.5f)) + 1;
        if (format > static_cast<Qd::u32>(SnapshotFormat))
            return refuse("the snapshot's version names no format this program reads");
    }
    snapshotFormat = static_cast<Qd::s32>(format);
    GLTypeMap::instance().numberTypesForVersion(format);
    // The logic's clock: every timer's alarm is reckoned from it.
    auto logicTime = [&](float t) { return std::isfinite(t) && t >= 0.0f; };
    if (format >= 5) {
        const float t = in.f32();
        if (!in.cut && !logicTime(t))
            return refuse("the logic time is not a time this program wrote");
        time = t;
    }
    if (ballManager) {
        // A damaged game block restores no player: the snapshot is refused.
        if (!ballManager->readState(stream))
            return refuse(stream.refusal ? std::string("the current player's logic state is refused: ") + stream.refusal
                                         : std::string("the game block is damaged"));
    } else {
        const Qd::u32 n = in.u32();
        if (in.cut || n > stream.remaining())
            return refuse("the snapshot ends before its last field");
        SubStream part(stream, n);
        if (!restoreLogicState(part.stream))
            return refuse(std::string("the logic state is refused: ") + part.stream.refusal);
    }
    if (format == 3 || format == 4) {
        const float t = in.f32();
        if (!in.cut && !logicTime(t))
            return refuse("the logic time is not a time this program wrote");
        time = t;
    }
    Qd::s32 index = playerIndex, count = playerCount;
    if (format >= 2) {
        index = static_cast<Qd::s8>(in.u8());
        count = in.u8();
    }
    in.u8();
    for (int i = 0; i < 3; ++i)
        in.f32();
    struct Slot {
        Qd::u8 state = 0, enabled = 1;
        Qd::s32 position = 0;
        GLStr texture, disabledTexture;
    } slots[ButtonSlots];
    for (Slot& slot : slots) {
        if (format == 6) {
            Qd::u8 head = in.u8();
            slot.state = head >> 7;
            slot.position = head & 0x7F;
        } else if (format >= 7) {
            Qd::u8 head = in.u8();
            slot.state = head >> 7;
            slot.enabled = (head >> 6) & 1;
            slot.position = head & 0x3F;
            in.text(slot.texture);
            in.text(slot.disabledTexture);
        }
    }
    Qd::u8 wasStarted = 1;
    std::optional<SubStream> lampRecord;
    GLArray<Tiltable*> elements;
    GLArray<TiltState> tiltStates;
    if (format >= FirstFormatWithTiltStates) {
        wasStarted = in.u8() ? 1 : 0;
        tiltables(*this, elements);
        const Qd::u32 n = in.u32();
        if (!in.cut && n != static_cast<Qd::u32>(elements.count()))
            return refuse("the snapshot holds " + std::to_string(n) + " tilt states, the table has " +
                          std::to_string(elements.count()) + " elements");
        for (Qd::u32 i = 0; i < n && !in.cut; ++i) {
            TiltState st;
            st.flags = in.u8();
            st.level = in.f32();
            if (!std::isfinite(st.level))
                return refuse("an element's tilt state is not finite");
            tiltStates.append(st);
        }
        const Qd::u32 n2 = in.u32();
        if (!in.cut && n2 > stream.remaining())
            in.cut = true;
        if (!in.cut) {
            SubStream watch(stream, n2);
            const bool ok = stuckBallWatchdog ? stuckBallWatchdog->readContinuation(watch.stream)
                                              : n2 == 0;
            if (!ok || watch.stream.position != n2)
                return refuse("the stuck-ball watchdog's record is not this table's");
        }
        // The lamp side's record; a snapshot written before it existed ends
        // here, as does an empty record of a table without lamps, and its
        // lamps are what the logic's hooks made of them (a running effect
        // starts again).
        if (!in.cut && stream.remaining() > 0) {
            const Qd::u32 n3 = in.u32();
            if (!in.cut && n3 > stream.remaining())
                in.cut = true;
            if (!in.cut && n3 > 0)
                lampRecord.emplace(stream, n3);
        }
    }
    if (in.cut)
        return refuse("the snapshot ends before its last field");
    if (stream.refusal)
        return refuse(std::string("a value is not one this program wrote: ") + stream.refusal);

    playerIndex = index;
    playerCount = count;
    for (Qd::s32 i = 0; i < ButtonSlots; ++i)
        setOnScreenButton(i, slots[i].state, slots[i].enabled, slots[i].position, slots[i].texture,
                          slots[i].disabledTexture);
    for (Qd::s32 i = 0; i < tiltStates.count(); ++i)
        elements[i]->restoreTiltState(tiltStates[i]);
    resetDelayedCalls();
    // A snapshot taken before the first frame comes back as a table that
    // has not started: its first frame does what a fresh table's does.
    started = wasStarted;
    if (started && playerIndex == 0 && playerCount == 1 && !settingsAtFactory()) {
        playTable->showNotFactorySettingsPopup();
        raiseInvalidation(2);
    }
    // The restored display shows its picture (a table that has not started
    // has never painted, and its first frame paints as a fresh table's
    // does); the messages keep their positions as the saving run left them.
    if (display && started)
        display->paintRestored();
    setArcadeFXMode(arcadeFxMode_);
    sides_.game->setPlayFlowConstructionMode(playerCount > 1 ? playerCount : playerIndex);
    // The lamps last, over whatever the hooks and the steps above did to
    // them.
    if (lampRecord) {
        std::string why;
        if (!lamps)
            return refuse("the snapshot has a lamp record, the table has no lamp side");
        if (!lamps->readState(lampRecord->stream, why))
            return refuse("the lamp record is refused: " + why);
        if (lampRecord->stream.refusal)
            return refuse(std::string("the lamp record is refused: ") + lampRecord->stream.refusal);
    }
    return true;
}

// ---- Permanent storage

bool GLTable::storePermanentData() {
    GLTableProfileRecord* r = profileRecord();
    if (!r)
        return true;
    r->flags |= GLTableProfileRecord::TouchedBit;
    DataBufferRef block = glWritePermanentStorage(storageGroups_);
    if (!block)
        return false;
    if (block.get() != r->storage.get())
        r->storage = block;
    sides_.game->markProfileChanged();
    return true;
}

void GLTable::readPermanentData() {
    GLTableProfileRecord* r = profileRecord();
    if (!r)
        return;
    r->flags |= GLTableProfileRecord::TouchedBit;
    permanentDataRefusal_.clear();
    if (r->storage && !glReadPermanentStorage(storageGroups_, r->storage.get(), &permanentDataRefusal_))
        glLog("table %s: stored settings and audits not read (%s); defaults kept", record.pathPrefix.c_str(),
              permanentDataRefusal_.c_str());
}
