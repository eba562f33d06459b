// The provider of 4x4 matrix properties ("Matrix"): text form "{{a, b, c,
// d}, ...}" with six decimals, snapshot form the 16 floats' raw bits in row
// order whatever the stream's byte order. The unset marker's first element
// is a quiet NaN, so no matrix ever counts as unset.
#pragma once
#include "engine/core/matrix.h"
#include "logic/providers/value_provider.h"

class GLMatrixPVP : public GLPropertyValueProvider<Qd::Matrix_float> {
public:
    GLMatrixPVP();

    void getProviderText(GLStr& out, Qd::u32) const override { out = GLStr::fromText("Matrix"); }
    void getTypeName(GLStr& out) const override { out = GLStr::fromText("Matrix"); }
    void toText(GLStr& out, GLBlockAllocator& allocator, const Qd::Matrix_float& value) const override;
    // The numbers in order, row by row; braces, commas and blanks only
    // separate them. Elements a short text does not reach keep the identity's
    // values; numbers past the sixteenth are ignored. A token that is not a
    // number throws Qd::NumberParseException.
    Qd::Matrix_float fromText(GLEngine*, const GLToken& text) override;
    // Never read from a binary description: the unset matrix, no bytes.
    void readStream(GLEngine*, GLLogicReader&, Qd::Matrix_float& destination) override { destination = unsetValue; }
    void writeBuffer(DataBufferStream& stream, const Qd::Matrix_float& value, Qd::u32) const override;
    // An element past the end of the data reads 0.0.
    void readBuffer(GLEngine*, DataBufferStream& stream, Qd::Matrix_float& destination, Qd::u32) override;
    // The first unequal pair in row order decides (+1 when b's is smaller);
    // a pair with a NaN counts as equal.
    int compare(const Qd::Matrix_float& a, const Qd::Matrix_float& b) const override;
};

// All 16 pairs equal as floats (a NaN makes the matrices unequal).
bool glMatricesEqual(const Qd::Matrix_float& a, const Qd::Matrix_float& b);
