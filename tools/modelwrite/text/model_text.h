// The model description language (see model_text.cpp for its statements):
// shared by modelwrite and by the GUI movie writer, whose movie
// descriptions hold their models' descriptions.
#pragma once
#include <string>
#include <vector>

namespace ModelWrite {

// What a description declared, for a caller that checks names against it.
struct ModelNames {
    std::vector<std::string> nodes;      // every node, depth-first as written
    std::vector<std::string> rectangles; // the rectangle markers among them
    std::vector<std::string> meshes;     // the mesh nodes among them
    std::vector<std::string> materials;  // the lit materials
};

// Builds OUT from the description IN (paths in it relative to IN's folder).
// A fault is printed to standard error with its file and line; false then.
bool buildModelFile(const std::string& inPath, const std::string& outPath, ModelNames* names = nullptr);
// The same from a description held in text, read as if it stood in the file
// `path` from line firstLine + 1 on (its paths relative to path's folder). An
// effect source that is not in path's folder is read from effectFolder when
// one is given (the GUI's shared effects).
bool buildModelText(const std::string& text, const std::string& path, int firstLine, const std::string& outPath,
                    ModelNames* names = nullptr, const std::string& effectFolder = {});

} // namespace ModelWrite
