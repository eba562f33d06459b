// The collection layout creator: how many columns and rows the table
// collection grid has and which table goes into which cell. It holds the
// candidate grid sizes ("matrices") for landscape and portrait screens and
// takes the first that leaves a free cell, or, in dynamic mode, searches
// 3 x 3 to 9 x 9 for the shape nearest the grid's area. A run of tables of
// one group stays together in one row.
#pragma once
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "engine/config_objects/rti.h"

#include <vector>

namespace Qd {
class ConfigValue;
class FileSystem;
} // namespace Qd
class cGUIConfigReader;

// What the layout reads of one listed table (the grid's item record).
struct cCollectionItem {
    Qd::s32 tableId = -1;
    Qd::s8 group = -1; // -1: no group
    void* iconTexture = nullptr;
};

class cCollectionLayoutCreator {
public:
    static constexpr Qd::s32 kMaxSide = 10;
    static constexpr Qd::s32 kDynamicMin = 3, kDynamicMax = 9;

    struct Matrix {
        Qd::s8 columns = 0; // "X"
        Qd::s8 rows = 0;    // "Y"
    };
    struct Row {
        Qd::s32 cells[kMaxSide] = {};
        Qd::s32 count = 0;
    };

    cCollectionLayoutCreator() = default;
    virtual ~cCollectionLayoutCreator() = default;
    virtual cClassRTIBase* GetClassRTI() const;
    static cClassRTIBase* GetStaticClassRTI();

    // Reads the matrices of the GUI configuration file (config folder +
    // name) through the global configuration loader; false when it cannot
    // be read (the lists stay empty).
    bool CreateLayout(Qd::PureString fileName, Qd::FileSystem* files = nullptr);
    // The matrices of a parsed "Landscape" or "Portrait" value appended.
    // Elements that are not structs, or whose "X" or "Y" is missing, not a
    // number or outside 1..10, are refused (through the reader when given).
    void ReadMatrices(std::vector<Matrix>& list, const Qd::ConfigValue& value, cGUIConfigReader* reader);

    Qd::s32 GetMaxSize() const;
    bool ComputeLayout(const cCollectionItem* items, Qd::s32 count, float aspect, Qd::s32 orientationA,
                       Qd::s32 orientationB);
    Qd::s32 GetColumns() const { return m_columns; }
    Qd::s32 GetRows() const { return m_rowTotal; }
    // Item index in that cell, or -1.
    Qd::s32 GetCell(Qd::s32 row, Qd::s32 column) const;

    void SetGrid(Qd::s32 rows, Qd::s32 columns);
    bool PlaceItems(const cCollectionItem* items, Qd::s32 count);
    // The items [first, first + size) into one row; false when none takes them.
    bool PlaceGroup(Qd::s32 first, Qd::s32 size);
    void Reset();

    std::vector<Matrix> landscape;
    std::vector<Matrix> portrait;
    bool UseDynamicMatrix = false;
    bool KeepGroupsInLine = true;
    Qd::s16 MaxSize = 64;

private:
    Row m_rows[kMaxSide];
    Qd::s32 m_rowCount = 0;
    Qd::s32 m_columns = 0;
    Qd::s32 m_rowTotal = 0;
    Qd::s32 m_matrixIndex = 0;
};

// The class-RTI of the layout creator: the "Landscape" and "Portrait" lists
// of its configuration block go to its matrices.
class tCLCClassRTI : public tClassRTI {
public:
    using tClassRTI::tClassRTI;
    void ReadUnknownMember(void* object, cClassRTIBase* rti, const Qd::ConfigMember& member,
                           cGUIConfigReader& reader) override;
};
