#include "app/kvl_interface.h"

#include "engine/io/text_convert.h"

int KVLInterface::freeViewControlMethod() {
    return services_ ? services_->freeViewControlMethod() : GLInterface::freeViewControlMethod();
}

bool KVLInterface::translationAllowed() {
    return services_ ? services_->isFullyLocalisedLanguage() : GLInterface::translationAllowed();
}

void KVLInterface::precacheText(Qd::PureString key) {
    // Looks the text up so that later lookups are cheap; the result is dropped.
    GLUcs2 dropped = text(key, false);
}

void KVLInterface::precacheTextUcs2(Qd::PureUcs2 key) { GLUcs2 dropped = textUcs2(key, false); }

GLUcs2 KVLInterface::text(Qd::PureString key, bool literal) {
    if (!services_)
        return GLInterface::text(key, literal);
    return services_->text(key, literal);
}

GLUcs2 KVLInterface::textUcs2(Qd::PureUcs2 key, bool literal) {
    if (!services_)
        return GLInterface::textUcs2(key, literal);
    // The key goes to the 8-bit lookup as UTF-8 (at most 1024 bytes).
    char utf8[1024];
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < key.length; ++i) {
        char one[3];
        Qd::s32 w = Qd::qdUcs2ToUtf8Unbounded(one, key.data + i, 1);
        if (n + w > static_cast<Qd::s32>(sizeof utf8))
            break;
        for (Qd::s32 k = 0; k < w; ++k)
            utf8[n++] = one[k];
    }
    return services_->text(Qd::PureString(utf8, n), literal);
}

void KVLInterface::dotMatrixStyleChanged(int style) {
    if (services_)
        services_->dotMatrixStyleChanged(style);
}

void KVLInterface::countTablesSaved() {
    if (services_)
        services_->countStatistic("TablesSaved");
}

void KVLInterface::countTablesLoaded() {
    if (services_)
        services_->countStatistic("TablesLoaded");
}

KVLInterface* appCreateHostInterface(KVLGameServices* services) {
    if (!glHost())
        glSetHost(new KVLInterface(services));
    auto* host = dynamic_cast<KVLInterface*>(glHost());
    if (host)
        host->startHook();
    return host;
}
