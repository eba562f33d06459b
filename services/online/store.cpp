/*
 * Draws random player ids, and picks the database backend by the address's prefix.
 */
#include "services/online/store.h"

#include <openssl/rand.h>

namespace Kv2Online {

bool newPlayerId(u64& id)
{
    u64 r = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1)
        return false;
    // The upper half is fixed and bit 0 is forced on, leaving 31 random bits.
    id = (u64{0x01100001} << 32) | (r & 0xffffffffu) | 1u;
    return true;
}

std::unique_ptr<Store> openStore(const std::string& where, std::string& error, int connections)
{
    if (where.rfind("postgres://", 0) == 0 || where.rfind("postgresql://", 0) == 0)
        return openPostgresStore(where, error, connections);
    return openSqliteStore(where, error, connections);
}

} // namespace Kv2Online
