// The table state snapshot (schema digest, format, table id, play-table
// state, logic time, the players' logic, player bytes, on-screen buttons)
// and the table's permanent storage in the profile.
#include "logic/core/logic_log.h"
#include "logic/core/schema_digest.h"
#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {
constexpr Qd::u32 DigestBytes = 32;

bool digestMatches(GLTable& table, const Qd::u8 stored[DigestBytes], Qd::u32 format) {
    GLSchemaDigest computed;
    glComputeSnapshotDigest(table, computed, format);
    GLSchemaDigest read;
    std::memcpy(read.digest, stored, DigestBytes);
    return GLSchemaDigest::compare(read, computed) == 0;
}

Qd::u32 readU32(DataBufferStream& s) {
    if (s.remaining() < 4) {
        s.position = s.size;
        return 0;
    }
    return static_cast<Qd::u32>(glBufferReadS32(s));
}

// A cursor over the next n bytes of a stream (at most what remains); the
// stream then moves past them.
struct SubStream {
    DataBufferStream stream;
    SubStream(DataBufferStream& outer, Qd::u32 n) {
        Qd::u32 take = n < outer.remaining() ? n : outer.remaining();
        stream.openRaw(outer.data + outer.position, take);
        outer.position += take;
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

void readSinglePlayerLogic(GLTable& table, DataBufferStream& stream) {
    Qd::u32 n = readU32(stream);
    SubStream part(stream, n);
    table.restoreLogicState(part.stream);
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
    if (!loaded())
        return false;
    Qd::u8 stored[DigestBytes] = {};
    glBufferReadBytes(stream, stored, DigestBytes);
    resetPass();
    resetDelayedCalls();

    const Qd::u32 afterDigest = stream.position;
    Qd::u32 format = readU32(stream);
    snapshotFormat = static_cast<Qd::s32>(format);
    if (!digestMatches(*this, stored, format)) {
        // Formats 2 and 3 have no format field: the data follows the digest.
        stream.position = afterDigest;
        if (digestMatches(*this, stored, 3))
            format = 3;
        else if (digestMatches(*this, stored, 2))
            format = 2;
        else
            return false;
    }
    Qd::u8 tableId = format >= 9 ? glBufferReadU8(stream) : 0;
    if (tableId != record.tableId)
        return false;
    {
        SubStream play(stream, readU32(stream));
        playTable->readState(play.stream, format);
    }
    if (format <= 3) {
        float version = glBufferReadFloat(stream);
        // Versions 1.0, 1.1, 1.2 ... give formats 1, 2, 3 ...; a version
        // that names no format is refused before it is converted.
        if (!std::isfinite(version) || version < 1.0f || version > 3.0f)
            return false;
        format = static_cast<Qd::u32>(std::floor((version - 1.0f) * 10.0f + 0.5f)) + 1;
    }
    if (format > static_cast<Qd::u32>(SnapshotFormat))
        return false;
    snapshotFormat = static_cast<Qd::s32>(format);
    GLTypeMap::instance().numberTypesForVersion(format);
    if (format >= 5)
        time = glBufferReadFloat(stream);
    if (ballManager) {
        // A damaged game block restores no player: the snapshot is refused.
        if (!ballManager->readState(stream))
            return false;
    } else
        readSinglePlayerLogic(*this, stream);
    if (format == 3 || format == 4)
        time = glBufferReadFloat(stream);
    if (format >= 2) {
        playerIndex = static_cast<Qd::s8>(glBufferReadU8(stream));
        playerCount = glBufferReadU8(stream);
    }
    glBufferReadU8(stream);
    for (int i = 0; i < 3; ++i)
        glBufferReadFloat(stream);
    for (Qd::s32 slot = 0; slot < ButtonSlots; ++slot) {
        Qd::u8 state = 0, enabled = 1;
        Qd::s32 position = 0;
        GLStr texture, disabledTexture;
        if (format == 6) {
            Qd::u8 head = glBufferReadU8(stream);
            state = head >> 7;
            position = head & 0x7F;
        } else if (format >= 7) {
            Qd::u8 head = glBufferReadU8(stream);
            state = head >> 7;
            enabled = (head >> 6) & 1;
            position = head & 0x3F;
            GLHeapText t = glBufferReadShortString(stream);
            texture.assign(t.data, t.length);
            glFreeShortString(t);
            GLHeapText d = glBufferReadShortString(stream);
            disabledTexture.assign(d.data, d.length);
            glFreeShortString(d);
        }
        setOnScreenButton(slot, state, enabled, position, texture, disabledTexture);
    }
    resetDelayedCalls();
    started = 1;
    if (playerIndex == 0 && playerCount == 1 && !settingsAtFactory()) {
        playTable->showNotFactorySettingsPopup();
        raiseInvalidation(2);
    }
    if (display)
        display->paint();
    setArcadeFXMode(arcadeFxMode_);
    sides_.game->setPlayFlowConstructionMode(playerCount > 1 ? playerCount : playerIndex);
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
    if (r->storage && !glReadPermanentStorage(storageGroups_, r->storage.get()))
        glLog("table %s: stored settings and audits do not match the table; defaults kept",
              record.pathPrefix.c_str());
}
