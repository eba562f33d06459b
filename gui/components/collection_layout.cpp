/*
 * Turns a list of tables into rows of cells. ComputeLayout tries grid shapes one after another:
 * SetGrid empties the rows, PlaceItems cuts the list into runs of one group, and PlaceGroup drops
 * each run into the first row with room. All trials share the same row storage, so GetColumns,
 * GetRows and GetCell describe the latest trial and are meaningful after ComputeLayout has run.
 * The candidate shapes come either from the object's own configuration block or from a layout
 * file, and both go through the same matrix reader.
 */
#include "gui/components/collection_layout.h"

#include "engine/core/exception.h"
#include "engine/io/config.h"
#include "engine/config_objects/config_reader.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "engine/config_objects/rti_property.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

void registerLayoutCreator(tClassRTI& rti)
{
    using C = cCollectionLayoutCreator;
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("UseDynamicMatrix", &C::UseDynamicMatrix));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("KeepGroupsInLine", &C::KeepGroupsInLine));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s16>("MaxSize", &C::MaxSize));
}

tCLCClassRTI g_layoutCreatorRti("cCollectionLayoutCreator", &registerLayoutCreator, &rtiCreate<cCollectionLayoutCreator>,
                                &rtiDestroy<cCollectionLayoutCreator>);

// Lengths are compared first, and two empty names match without memcmp, so their data pointers are
// not read.
bool named(const Qd::ConfigMember& member, const char* name)
{
    const Qd::PureString a = member.name.view(), b = Qd::qdStringFromText(name);
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, size_t(a.length)) == 0);
}

// "X" or "Y" of a matrix element: false when missing, not a number or out of range.
bool readSide(const Qd::ConfigStruct& s, const char* name, Qd::s32& out)
{
    // The number is kept as text in the tree, hence the isText and isInt tests before conversion.
    // `out` is written even when the range test then fails, so callers must go by the result.
    const Qd::ConfigValue* v = s.find(Qd::qdStringFromText(name));
    if (!v || !v->isText() || !v->text().isInt())
        return false;
    out = v->text().toInt();
    return out >= 1 && out <= cCollectionLayoutCreator::kMaxSide;
}

} // namespace

cClassRTIBase* cCollectionLayoutCreator::GetStaticClassRTI() { return &g_layoutCreatorRti; }
cClassRTIBase* cCollectionLayoutCreator::GetClassRTI() const { return &g_layoutCreatorRti; }

// Receives the members that are not registered as simple properties. The value is resolved first,
// so a list may also be given by name. Members other than the two lists are passed over without a
// message.
void tCLCClassRTI::ReadUnknownMember(void* object, cClassRTIBase*, const Qd::ConfigMember& member, cGUIConfigReader& reader)
{
    auto* creator = static_cast<cCollectionLayoutCreator*>(object);
    const Qd::ConfigValue& value = reader.ResolveNamedValue(member.value);
    if (named(member, "Landscape"))
        creator->ReadMatrices(creator->landscape, value, &reader);
    else if (named(member, "Portrait"))
        creator->ReadMatrices(creator->portrait, value, &reader);
}

void cCollectionLayoutCreator::ReadMatrices(std::vector<Matrix>& list, const Qd::ConfigValue& value, cGUIConfigReader* reader)
{
    const Qd::s32 n = value.count();
    for (Qd::s32 i = 0; i < n; ++i) {
        // A value that is not an array stands for its own element, so a single struct can be read
        // like a list of one.
        const Qd::ConfigValue& e = value.isArray() ? value.elements()[i] : value;
        if (!e.isStruct())
            continue;
        Qd::s32 x = 0, y = 0;
        if (!readSide(*e.structValue(), "X", x) || !readSide(*e.structValue(), "Y", y)) {
            const std::string message = "layout matrix " + std::to_string(i) + ": \"X\" and \"Y\" must be 1 to 10";
            if (reader)
                reader->Refuse(message);
            else
                guiLog(message);
            // A refused element is skipped and the rest are still read, so one bad entry does not
            // cost the whole list.
            continue;
        }
        list.push_back(Matrix{static_cast<Qd::s8>(x), static_cast<Qd::s8>(y)});
    }
}

bool cCollectionLayoutCreator::CreateLayout(Qd::PureString fileName, Qd::FileSystem* files)
{
    // ReadMatrices appends, so without these clears a second load would add to the matrices of the
    // first.
    landscape.clear();
    portrait.clear();
    std::string path;
    if (GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder()) {
        Qd::PureString folder = holder->GetConfigFolder();
        if (folder.data)
            path.assign(folder.data, static_cast<size_t>(folder.length));
    }
    if (fileName.data)
        path.append(fileName.data, static_cast<size_t>(fileName.length));
    cGUIDefaultConfigLoader own;
    // The local default loader serves when no global one is installed. It lives until the end of
    // this function, long enough for the Release below.
    cGUIConfigLoader* loader = guiGlobalConfigLoader() ? guiGlobalConfigLoader() : &own;
    Qd::ConfigStruct* tree = loader->Load(Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())), files);
    // Both modes are set before the tree is checked, so even a failed load leaves the fixed-matrix
    // mode on, with empty lists.
    UseDynamicMatrix = false;
    KeepGroupsInLine = true;
    if (!tree) {
        guiLog("layout file \"" + path + "\" cannot be read");
        return false;
    }
    if (const Qd::ConfigValue* v = tree->find(Qd::qdStringFromText("Landscape")))
        ReadMatrices(landscape, *v, nullptr);
    if (const Qd::ConfigValue* v = tree->find(Qd::qdStringFromText("Portrait")))
        ReadMatrices(portrait, *v, nullptr);
    loader->Release(tree);
    return true;
}

// In fixed mode this looks at the last matrix of each list, not at the largest, so the lists are
// expected to rise in size. With landscape ending in 8 x 5 and portrait in 5 x 7 the result is 40.
Qd::s32 cCollectionLayoutCreator::GetMaxSize() const
{
    if (UseDynamicMatrix)
        return MaxSize;
    auto last = [](const std::vector<Matrix>& list) {
        return list.empty() ? 0 : Qd::s32(list.back().columns) * Qd::s32(list.back().rows);
    };
    const Qd::s32 a = last(landscape), b = last(portrait);
    return a > b ? a : b;
}

void cCollectionLayoutCreator::Reset()
{
    m_rowCount = 0;
    m_columns = 0;
    m_rowTotal = 0;
    m_matrixIndex = 0;
}

// The clamps keep every later row and column index inside the fixed arrays. Only the counts are
// zeroed; old cell values stay behind but are not read, because GetCell stops at a row's count.
void cCollectionLayoutCreator::SetGrid(Qd::s32 rows, Qd::s32 columns)
{
    // Stored matrices are 1..10 a side; the dynamic search stays below.
    m_rowTotal = rows < 0 ? 0 : (rows > kMaxSide ? kMaxSide : rows);
    m_columns = columns < 0 ? 0 : (columns > kMaxSide ? kMaxSide : columns);
    m_rowCount = m_rowTotal;
    for (Qd::s32 r = 0; r < m_rowCount; ++r)
        m_rows[r].count = 0;
}

// First fit from the top, so a later short run can fill a gap in an earlier row. With 4 columns
// and runs of 3, 2 and 1 items, row 0 takes items 0 to 2, row 1 takes 3 and 4, and item 5 goes
// back to row 0. A run longer than the column count fits nowhere.
bool cCollectionLayoutCreator::PlaceGroup(Qd::s32 first, Qd::s32 size)
{
    for (Qd::s32 r = 0; r < m_rowCount; ++r) {
        Row& row = m_rows[r];
        if (row.count + size <= m_columns) {
            for (Qd::s32 k = 0; k < size; ++k)
                row.cells[row.count++] = first + k;
            return true;
        }
    }
    return false;
}

bool cCollectionLayoutCreator::PlaceItems(const cCollectionItem* items, Qd::s32 count)
{
    Qd::s32 i = 0;
    while (i < count) {
        Qd::s32 size = 1;
        const Qd::s8 g = items[i].group;
        // Only neighbours in the list form a run; two stretches of one group with another table
        // between them are placed separately. Items of group -1 are always placed singly.
        if (KeepGroupsInLine && g != -1)
            while (i + size < count && items[i + size].group == g)
                ++size;
        if (!PlaceGroup(i, size))
            return false;
        i += size;
    }
    return true;
}

bool cCollectionLayoutCreator::ComputeLayout(const cCollectionItem* items, Qd::s32 count, float aspect, Qd::s32 orientationA,
                                             Qd::s32 orientationB)
{
    Reset();
    if (count < 0)
        count = 0;
    if (UseDynamicMatrix) {
        float best = 1000.0f;
        Qd::s32 bestC = 3, bestR = 3;
        for (Qd::s32 c = kDynamicMin; c <= kDynamicMax; ++c) {
            for (Qd::s32 r = kDynamicMin; r <= kDynamicMax; ++r) {
                const Qd::s32 cells = c * r;
                // At least one cell must stay free, and fewer than a full row of them. With 0 to 6
                // items no shape passes, since even 3 x 3 leaves three cells or more, and the 3 x
                // 3 default is used.
                if (cells <= count || cells - count >= c)
                    continue;
                SetGrid(r, c);
                if (!PlaceItems(items, count))
                    continue;
                // Shape weighs far more than free cells. For 10 ungrouped items and aspect 1.5, 4
                // x 3 scores about 8.3 + 2 and 3 x 4 scores 37.5 + 2, so 4 columns by 3 rows wins.
                const float score = std::fabs(float(c) / float(r) - aspect) * 50.0f + float(cells - count);
                if (score < best) {
                    best = score;
                    bestC = c;
                    bestR = r;
                }
            }
        }
        // The rows still hold the last shape tried, so the winner has to be placed again.
        SetGrid(bestR, bestC);
        return PlaceItems(items, count);
    }
    // An even sum of the two orientations picks landscape, an odd one portrait.
    const std::vector<Matrix>& list = ((orientationA + orientationB) & 1) == 0 ? landscape : portrait;
    for (size_t k = 0; k < list.size(); ++k) {
        m_matrixIndex = static_cast<Qd::s32>(k);
        SetGrid(list[k].rows, list[k].columns);
        // The first match wins, so smaller matrices must come first in the list. When none fits,
        // the rows keep what the last candidate managed to place.
        if (PlaceItems(items, count) && list[k].columns * list[k].rows > count)
            return true;
    }
    return false;
}

Qd::s32 cCollectionLayoutCreator::GetCell(Qd::s32 row, Qd::s32 column) const
{
    // The column is checked against the row's own fill, so the free cells at a row's end also give
    // -1.
    if (row < 0 || row >= m_rowCount || column < 0 || column >= m_rows[row].count)
        return -1;
    return m_rows[row].cells[column];
}
