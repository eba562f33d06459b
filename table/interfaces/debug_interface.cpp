/*
 * Gives the table logic callable development functions that act on one GLTable, found at start and
 * kept in the table member. Until onStart has found a table, the callable functions change
 * nothing. Saving goes from the table into a memory buffer, then to a side file, then over the old
 * save by rename. Loading goes the other way and hands the bytes to the table only after the whole
 * file has been read.
 */
#include "table/interfaces/debug_interface.h"

#include "logic/blocks/block_support.h"
#include "logic/core/data_buffer.h"
#include "logic/core/logic_log.h"
#include "logic/table/gl_table.h"
#include "table/balls/ball_services.h"
#include "table/interfaces/table_settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

void glTogglePause(GLTable& table) {
    table.physicsHold = table.physicsHold ? 0 : 1;
    if (!table.physicsHold)
        return;
    // Only setting the pause gets this far. The code is a copy, lowered letter by letter for A to
    // Z, so "LANG_ENG" matches too.
    std::string code = glCurrentLanguageCode();
    for (char& c : code)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (code == "lang_eng")
        table.finalPass();
}

Qd::s32 TableDebugInterface::sigGodSaveTheBall = -1;
Qd::s32 TableDebugInterface::sigGodNotSaveTheBall = -1;

void TableDebugInterface::onStart() { table = glTableOf(this); }

void TableDebugInterface::om() {
    if (table)
        table->openOperatorMenu();
}
void TableDebugInterface::fnSetPause(const bool* v) {
    if (table)
        table->physicsHold = *v ? 1 : 0;
}
void TableDebugInterface::fnSetGodMode(const bool* v) {
    if (table)
        table->godMode = *v ? 1 : 0;
}
void TableDebugInterface::pauseToggle() {
    if (table)
        glTogglePause(*table);
}
void TableDebugInterface::toggleGodMode() {
    if (table)
        table->godMode = table->godMode ? 0 : 1;
}
void TableDebugInterface::fnSetSpeed(const float* v) {
    if (table)
        table->timeScale = *v;
}

bool TableDebugInterface::debugSave() {
    if (!table)
        return false;
    // The snapshot goes to memory first, so its fit is known before the disk is touched.
    DataBufferRef buffer(new DataBuffer(GLTable::PlayTableStateCapacity));
    DataBufferStream stream(buffer.get());
    // A state that does not fit would be saved cut short and refused on
    // load: no file is written for it.
    if (!table->writeSnapshot(stream) || !stream.intact()) {
        glLog("debug save: the table state does not fit in %u bytes; nothing saved",
              static_cast<unsigned>(GLTable::PlayTableStateCapacity));
        return false;
    }
    // Written beside the old save and put in its place only when whole.
    const std::string temporary = std::string(SaveFile) + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        glLog("debug save: cannot create %s: %s", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const Qd::u8* data = buffer->data;
    size_t left = stream.position, done = 0;
    // fwrite may take fewer bytes than asked, so the loop goes on from where it stopped. A count
    // of 0 means no progress; it leaves left above 0, which the check below treats as failure.
    while (left > 0) {
        size_t n = std::fwrite(data + done, 1, left, f);
        if (n == 0)
            break;
        done += n;
        left -= n;
    }
    // Closing flushes buffered bytes, so a full disk may show up only here. It is done outside the
    // condition below so that the file is closed even after a failed write.
    const bool closed = std::fclose(f) == 0;
    // The order matters: rename runs only if all bytes were written and the close succeeded. Until
    // then SaveFile is untouched, and on failure only the side file is removed.
    if (left > 0 || !closed || std::rename(temporary.c_str(), SaveFile) != 0) {
        glLog("debug save: %s written only in part (%zu of %u bytes); the previous save is kept", SaveFile, done,
              static_cast<unsigned>(stream.position));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool TableDebugInterface::debugLoad() {
    if (!table)
        return false;
    struct stat info {};
    if (::stat(SaveFile, &info) != 0)
        return false;
    // No save is larger than the state it holds.
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(GLTable::PlayTableStateCapacity)) {
        glLog("debug load: %s is not a table state of at most %u bytes; not read", SaveFile,
              static_cast<unsigned>(GLTable::PlayTableStateCapacity));
        return false;
    }
    std::FILE* f = std::fopen(SaveFile, "rb");
    if (!f) {
        glLog("debug load: cannot open %s: %s", SaveFile, std::strerror(errno));
        return false;
    }
    const Qd::u32 size = static_cast<Qd::u32>(info.st_size);
    DataBufferRef buffer(new DataBuffer(size));
    // An empty file skips the read and passes the length check with 0 == 0; readSnapshot then
    // decides about the empty stream.
    const size_t got = size ? std::fread(buffer->data, 1, size, f) : 0;
    // Closed before the length is checked, so both outcomes release the file.
    std::fclose(f);
    if (got != size) {
        glLog("debug load: %s could not be read whole", SaveFile);
        return false;
    }
    DataBufferStream stream(buffer.get());
    if (!table->readSnapshot(stream)) {
        glLog("debug load: %s refused: %s", SaveFile, table->snapshotRefusal().c_str());
        return false;
    }
    return true;
}

const GLTypeDescriptor* TableDebugInterface::getType() {
    using D = TableDebugInterface;
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The description is put together once, and later calls return the same record. The flag is
    // handed to the builder and not set directly here.
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TableDebugInterface").factory(&glFactory<D>).versions(0, GLAllVersions);
        b.function("dump", "void", &glCall<&D::nothing>);
        b.function("om", "void", &glCall<&D::om>);
        b.function("setPause", "bool", &glCall<&D::fnSetPause>);
        b.function("setGodMode", "bool", &glCall<&D::fnSetGodMode>);
        b.function("pauseToggle", "void", &glCall<&D::pauseToggle>);
        b.function("toggleGodMode", "void", &glCall<&D::toggleGodMode>);
        b.function("setSpeed", "float", &glCall<&D::fnSetSpeed>);
        b.function("debugSave", "void", &glCall<&D::fnSave>);
        b.function("debugLoad", "void", &glCall<&D::fnLoad>);
        b.function("OMG", "Qd::s64", &glCall<&D::nothingInt>);
        b.function("reloadGL", "void", &glCall<&D::nothing>);
        b.function("reloadGL_and_LoadLastSave", "void", &glCall<&D::nothing>);
        // The signal indices are known only after registration; until then both statics hold -1.
        sigGodSaveTheBall = b.signal("GOD_SaveTheBall", "Qd::s64");
        sigGodNotSaveTheBall = b.signal("GOD_NotSaveTheBall", "Qd::s64");
        b.publish();
    }
    return &record;
}
