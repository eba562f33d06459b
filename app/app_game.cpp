// The game's catalogue and downloaded data as the start-up and the frame
// drive them.
#include "game/flow/flow_loader.h"
#include "app/services.h"
#include "game/meta/tables_section.h"
#include "game/meta/user_profile.h"
#include "platform/logger.h"
#include "platform/tss_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/table_catalogue.h"

#include <algorithm>

namespace Qd {

namespace {
// A flow object is loading or waits to: the catalogue and the downloaded
// data keep still, as loading reads the texts and the table records.
bool loaderBusy()
{
    FlowLoader& loader = qdFlowLoader();
    return loader.pending() || loader.state() != FlowLoader::Idle;
}

// The profile fills an empty top ten from the installed table's list.
class CatalogueDefaultScores : public TableDefaultScores {
public:
    bool defaultHighScores(s32 tableIndex, std::vector<DefaultHighScore>& out) override
    {
        const s32 listed = tableListIndexOf(tableIndex);
        if (listed < 0)
            return false;
        const TableRecord& r = installedTables[size_t(listed)];
        out.clear();
        for (s32 i = 0; i < r.defaultHighScoreCount && i < TableRecord::kMaxHighScores; ++i) {
            const TableHighScore& h = r.defaultHighScores[i];
            out.push_back({std::string_view(h.initials, std::min<size_t>(h.initialsLength, sizeof h.initials)), h.score});
        }
        return !out.empty();
    }
};

CatalogueDefaultScores& catalogueDefaultScores()
{
    static CatalogueDefaultScores scores;
    return scores;
}
} // namespace

void appPrepareCatalogue()
{
    tableCatalogSetLoaderBusy(&loaderBusy);
    tableCatalogStartupScan();
    installedTablesCommit();
    tableCatalogBuild();
    // The profile's empty top tens take the installed tables' lists.
    UserProfileTablesSection& tables = userProfileSections().tables;
    tables.SetDefaultScores(&catalogueDefaultScores());
    tables.FillAllDefaultHighScores();
    ptsStart();
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Table catalogue: %n installed tables, %n entries; downloaded data version %n",
                             static_cast<s32>(installedTables.size()), tableCatalogCount(), pts().loadedVersion);
}

void appUpdateDownloadedData() { ptsUpdate(loaderBusy()); }

void appReleaseCatalogue()
{
    if (PlatformLib::SteamTSSData* service = PlatformLib::SteamTSSData::Existing()) {
        service->Unsubscribe(&pts());
        service->packageCheck = nullptr;
    }
    ptsClear();
    tableCatalogClear();
    tableCatalogTeardown();
}

} // namespace Qd
