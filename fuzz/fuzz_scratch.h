// A target's scratch folder of its own process, and the input written into
// it as a file, for the readers that take a folder rather than bytes.
#pragma once
#include "os/online/online.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <unistd.h>

// "/tmp/kv_fuzz_<name>_<process id>", made on the first call; empty when it
// cannot be made. One target a program: the folder is the process's.
inline const std::string& fuzzScratchFolder(const char* name)
{
    static const std::string folder = "/tmp/kv_fuzz_" + std::string(name) + "_" + std::to_string(::getpid());
    static const bool made = Qd::osMakeFolders(folder);
    static const std::string none;
    return made ? folder : none;
}

// Removes what an earlier input left in the folder (the names in stale),
// then writes the input as the file; false when it cannot be written.
inline bool fuzzWriteScratchInput(const std::string& folder, const char* file, const uint8_t* data, size_t size,
                                  std::initializer_list<const char*> stale)
{
    for (const char* name : stale)
        std::remove((folder + "/" + name).c_str());
    FILE* f = std::fopen((folder + "/" + file).c_str(), "wb");
    if (!f)
        return false;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}
