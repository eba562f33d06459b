// KVLInterface: the game's host interface for table logic. Text lookups, the
// free-view control method, the language check and play statistics are
// answered by the game services behind KVLGameServices; until those are set
// the logic's defaults answer (keys as literal texts, no statistics).
#pragma once
#include "logic/core/gl_interface.h"

// What the host interface asks of the rest of the game (the text lists and
// settings of the table-to-game interfaces, the start-up's language state).
class KVLGameServices {
public:
    virtual ~KVLGameServices() = default;
    // 0 thumb stick or 1 gyro, from the control setting.
    virtual int freeViewControlMethod() = 0;
    // Whether the current language is one of the fully localised ones.
    virtual bool isFullyLocalisedLanguage() = 0;
    // The text of a key (the key itself for a literal request, the empty key
    // or a key the text lists lack). The result goes back to the string pool.
    virtual GLUcs2 text(Qd::PureString key, bool literal) = 0;
    virtual void dotMatrixStyleChanged(int style) {}
    virtual void countStatistic(const char* name) {}
};

class KVLInterface : public GLInterface {
public:
    explicit KVLInterface(KVLGameServices* services = nullptr) : services_(services) {}
    void setServices(KVLGameServices* services) { services_ = services; }

    int freeViewControlMethod() override;
    bool translationAllowed() override;
    void precacheText(Qd::PureString key) override;
    void precacheTextUcs2(Qd::PureUcs2 key) override;
    GLUcs2 text(Qd::PureString key, bool literal) override;
    GLUcs2 textUcs2(Qd::PureUcs2 key, bool literal) override;
    GLUcs2 literalText(Qd::PureString key) override { return text(key, true); }
    GLUcs2 literalTextUcs2(Qd::PureUcs2 key) override { return textUcs2(key, true); }
    void dotMatrixStyleChanged(int style) override;

    // Play statistics (21-28 after the base's operations).
    virtual void playStatistic21() {}
    virtual void playStatistic22() {}
    virtual void playStatistic23() {}
    virtual void playStatistic24() {}
    virtual void playStatistic25() {}
    virtual void playStatistic26() {}
    virtual void countTablesSaved();
    virtual void countTablesLoaded();

private:
    KVLGameServices* services_;
};

// Creates the process-wide host interface once and runs its start hook.
KVLInterface* appCreateHostInterface(KVLGameServices* services = nullptr);
