// Shared part of the table fuzz targets: the program's types registered once,
// the logic log quiet, and a table folder in /tmp holding one logic
// description, read through the disk file system the game uses.
#pragma once
#include "engine/core/clock.h"
#include "engine/io/file_system_general.h"
#include "logic/core/logic_log.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/table/gl_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

struct GLFuzzTableFolder {
    Qd::FileSystem_General fs;
    std::string dir;
    GLTableRecord record;

    explicit GLFuzzTableFolder(const char* description) {
        class QuietLog : public GLLogSink {
            void write(const char*) override {}
        };
        static QuietLog quiet;
        glSetLogSink(&quiet);
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        glRegisterAllProgramTypes(GLTypeRegistrar::instance());
        glRegistryStart();
        fs.setStreamSlots(4);
        char pattern[] = "/tmp/kv_fuzz_table_XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        const std::string gl = dir + "/game/GL";
        const std::string mk = "mkdir -p '" + gl + "'";
        if (std::system(mk.c_str()) != 0)
            std::abort();
        FILE* f = std::fopen((gl + "/skeleton_00.py").c_str(), "wb");
        if (!f)
            std::abort();
        std::fputs(description, f);
        std::fclose(f);
        record.pathPrefix = dir + "/";
    }

    GLTableSides sides(GLTableFactory& factory) {
        GLTableSides s;
        s.factory = &factory;
        s.fileSystem = &fs;
        return s;
    }
};
