// max_len: 65536
// fuzz_args: -close_fd_mask=2
// The trophy list reader on arbitrary files: every group it gives keeps its
// trophies' texts within their fields; nothing may crash, hang or leak.
#include "engine/io/package_memory_file_system.h"
#include "game/meta/trophy_list.h"
#include "engine/config_objects/rti.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = (cClassRTIBase::RegisterAll(), true);
    (void)registered;
    Qd::SimpleMemoryFileSystem fs;
    fs.setStreamSlots(8);
    fs.addFile(Qd::qdStringFromText("SocialTrophyList.cfg"), data, static_cast<Qd::s32>(size));
    for (const auto& g : readTrophyList("SocialTrophyList.cfg", &fs)) {
        if (g->trophies.size() > size_t(cDevezezSocialTrophyGroup::kMaxTrophies))
            std::abort();
        for (const cDevezezSocialTrophy& t : g->trophies)
            if (t.Name.size() > size_t(t.kMaxName) || t.Desc.size() > size_t(t.kMaxDesc) ||
                t.Texture.size() > size_t(t.kMaxTexture))
                std::abort();
    }
    return 0;
}
