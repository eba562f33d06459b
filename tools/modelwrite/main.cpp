// modelwrite: builds a model file from a text description.
//
//   modelwrite IN.txt OUT.qdm
//
// The description language is tools/modelwrite/text/model_text.cpp's.
#include "tools/modelwrite/text/model_text.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: modelwrite IN.txt OUT.qdm\n");
        return 2;
    }
    return ModelWrite::buildModelFile(argv[1], argv[2]) ? 0 : 1;
}
