// The game's catalogue and downloaded data as the start-up and the frame
// drive them.
#include "app/flow_loader.h"
#include "app/services.h"
#include "platform/logger.h"
#include "platform/tss_data.h"
#include "table/catalogue/pts_reader.h"
#include "table/catalogue/table_catalogue.h"

namespace Qd {

namespace {
// A flow object is loading or waits to: the catalogue and the downloaded
// data keep still, as loading reads the texts and the table records.
bool loaderBusy()
{
    FlowLoader& loader = qdFlowLoader();
    return loader.pending() || loader.state() != FlowLoader::Idle;
}
} // namespace

void AppGame::startDownloadedData(const std::string&) { PlatformLib::SteamTSSData::Instance(); }

void AppGame::prepareCatalogue()
{
    tableCatalogSetLoaderBusy(&loaderBusy);
    tableCatalogStartupScan();
    installedTablesCommit();
    tableCatalogBuild();
    ptsStart();
    if (PlatformLib::SteamLogger* log = PlatformLib::SteamLogger::Existing())
        PlatformLib::LogLine(*log, "Table catalogue: %n installed tables, %n entries; downloaded data version %n",
                             static_cast<s32>(installedTables.size()), tableCatalogCount(), pts().loadedVersion);
}

void AppGame::ptsUpdate() { ::ptsUpdate(loaderBusy()); }
void AppGame::catalogueInvalidate() { tableCatalogInvalidate(); }
void AppGame::catalogueRefresh() { tableCatalogRefresh(); }

void AppGame::shutdown()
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
