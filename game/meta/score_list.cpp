/*
 * Keeps waiting scores in a flat vector, found by a linear scan, and converts them to and from a
 * profile record. Edits raise `changed`; Read and Write lower it again. Write takes its size field
 * from GetDataSize, so those two and Read must change together whenever the layout does.
 */
#include "game/meta/score_list.h"

#include <algorithm>

Qd::u32 ScoreListHandler::GetDataSize()
{
    // 3 is the u16 version plus the u8 count, and 13 is an entry's key, score and extra length;
    // the id and the size field are not counted. Two entries, one with 5 extra bytes, give 3 + 13
    // + 18 = 34.
    Qd::u32 size = 3;
    for (const auto& e : entries)
        size += 13u + (e.extra ? static_cast<Qd::u32>(e.extra->length) : 0u);
    return size;
}

// Starts at the size field, so the id that Write puts first must already be consumed.
bool ScoreListHandler::Read(DataBufferStream& stream)
{
    glBufferReadS32(stream); // the data size is not compared
    const Qd::u16 version = glBufferReadU16(stream);
    const Qd::u32 count = glBufferReadU8(stream);
    for (Qd::u32 i = 0; i < count; ++i) {
        ScoreListEntry e;
        e.key = static_cast<Qd::u32>(glBufferReadS32(stream));
        e.score = glBufferReadS64(stream);
        if (version > 1) {
            const Qd::u32 length = glBufferReadU8(stream);
            if (length != 0) {
                // A length beyond the end of the stream is cut to what is left: 200 with 50 bytes
                // remaining reads 50.
                const Qd::u32 n = std::min(length, stream.remaining());
                auto* block = new DataBuffer(n);
                glBufferReadBytes(stream, block->data, n);
                e.extra.assign(block);
            }
        }
        // The list holds what one count byte can store.
        if (static_cast<Qd::s32>(entries.size()) < kMaxEntries)
            entries.push_back(std::move(e));
    }
    changed = false;
    return true;
}

void ScoreListHandler::Write(DataBufferStream& stream)
{
    glBufferWriteU16(stream, static_cast<Qd::u16>(m_id));
    glBufferWriteS32(stream, static_cast<Qd::s32>(GetDataSize()));
    glBufferWriteU16(stream, kVersion);
    glBufferWriteU8(stream, static_cast<Qd::u8>(entries.size()));
    for (const auto& e : entries) {
        glBufferWriteS32(stream, static_cast<Qd::s32>(e.key));
        glBufferWriteS64(stream, e.score);
        const Qd::u32 length = e.extra ? static_cast<Qd::u32>(e.extra->length) : 0u;
        glBufferWriteU8(stream, static_cast<Qd::u8>(length));
        if (length)
            glBufferWriteBytes(stream, e.extra->data, length);
    }
    changed = false;
}

Qd::s32 ScoreListHandler::Find(Qd::u32 key) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key)
            return static_cast<Qd::s32>(i);
    return -1;
}

bool ScoreListHandler::AddScore(Qd::u32 key, Qd::s64 score, DataBuffer* extra)
{
    // One byte holds the count and each extra length: what it cannot hold
    // is refused rather than stored cut.
    if (extra && extra->length > kMaxExtra)
        return false;
    const Qd::s32 at = Find(key);
    if (at < 0) {
        if (static_cast<Qd::s32>(entries.size()) >= kMaxEntries)
            return false;
        ScoreListEntry e;
        e.key = key;
        e.score = score;
        e.extra.assign(extra);
        entries.push_back(std::move(e));
    } else if (score > entries[static_cast<std::size_t>(at)].score) {
        // The extra data is replaced together with the score it belongs to. A lower or equal score
        // leaves the entry as it is, yet the call still returns true.
        entries[static_cast<std::size_t>(at)].score = score;
        entries[static_cast<std::size_t>(at)].extra.assign(extra);
    }
    changed = true;
    return true;
}

// Comparing scores spares a better one reached meanwhile: after an upload of 500, an entry at 700
// stays and one at 500 goes.
void ScoreListHandler::RemoveIfNotAbove(Qd::u32 key, Qd::s64 score)
{
    const Qd::s32 at = Find(key);
    if (at < 0 || entries[static_cast<std::size_t>(at)].score > score)
        return;
    entries.erase(entries.begin() + at);
    changed = true;
}

void ScoreListHandler::Clear()
{
    entries.clear();
    changed = true;
}

// `changed` is left alone, so releasing the memory does not mark the emptied list for writing.
void ScoreListHandler::Free()
{
    entries.clear();
    entries.shrink_to_fit();
}
