// Conversion of a text logic description into the binary form: the text is
// loaded into a scratch engine and every statement the loader carried out is
// written again, so both forms load into the same objects, values and
// connections.
#pragma once
#include "engine/core/types.h"

#include <vector>

// False (logged) when the text could not be loaded whole or holds a text the
// binary form cannot (longer than 255 bytes).
bool glConvertLogicTextToBinary(const void* text, Qd::u32 size, std::vector<Qd::u8>& binary);
// The same; refusedLines receives the number of statement lines the text
// loader refused (each logged), which the binary form then lacks too.
bool glConvertLogicTextToBinary(const void* text, Qd::u32 size, std::vector<Qd::u8>& binary, Qd::s32& refusedLines);
