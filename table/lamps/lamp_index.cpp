#include "table/lamps/lamp_index.h"

#include "logic/core/type_map.h"
#include "logic/table/gl_table.h"
#include "table/lamps/lamp_logic.h"

#include <algorithm>

TableLampIndex::TableLampIndex(GLTable* owner, LampScene* scene) : owner_(owner), scene_(scene) {}

TableLampIndex::~TableLampIndex() {
    delete all_;
    for (SimpleLightController* c : controllers_)
        delete c;
}

SimpleLightController* TableLampIndex::attach() {
    if (all_)
        return nullptr;
    all_ = new SimpleLightController();
    addProcessed(all_);
    all_->setPriority(AllPriority);
    return all_;
}

void TableLampIndex::addLamp(GLLight* lamp) {
    attach();
    if (Light1* render = lamp->getRenderLight())
        all_->addLight(render);
    (lamp->isFlasher ? flasherPositions_ : lampPositions_).append(lamps_.count());
    lamps_.append(lamp);
}

void TableLampIndex::allOff() {
    attach();
    all_->disable();
    all_->setPriority(AllPriority);
    all_->setAllEffect(0.0f, 0.0f, 0, false, 0.0f, true);
    all_->enable();
}

void TableLampIndex::resetLampLogic() {
    if (owner_)
        for (const char* typeName : {"LampHandler", "LightController"}) {
            Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
            if (index < 0)
                continue;
            GLArray<GLTarget*> objects;
            GLTypeManager::Iterator it(owner_->typeManager, index);
            GLTarget* o = nullptr;
            while (it.next(o))
                objects.append(o);
            for (GLTarget* t : objects)
                t->reset();
        }
    allOff();
}

void TableLampIndex::rebuildAll() {
    attach();
    all_->resetLights();
    all_->disable();
}

TableLampIndex::User* TableLampIndex::findUser(SimpleLightController* render) {
    if (usersUnsorted_) {
        std::sort(users_.begin(), users_.end(), [](const User& a, const User& b) {
            return std::less<const SimpleLightController*>()(a.render, b.render);
        });
        usersUnsorted_ = 0;
    }
    const User* at = std::lower_bound(users_.begin(), users_.end(), render, [](const User& u, SimpleLightController* r) {
        return std::less<const SimpleLightController*>()(u.render, r);
    });
    return at != users_.end() && at->render == render ? const_cast<User*>(at) : nullptr;
}

void TableLampIndex::setCurrentUser(SimpleLightController* render, GLLightControllerBase* user) {
    if (User* u = findUser(render)) {
        u->user = user;
        return;
    }
    users_.append(User{render, user});
    usersUnsorted_ = 1;
}

GLLightControllerBase* TableLampIndex::currentUser(SimpleLightController* render) {
    User* u = findUser(render);
    return u ? u->user : nullptr;
}

SimpleLightController* TableLampIndex::createController() {
    auto* c = new SimpleLightController();
    addProcessed(c);
    controllers_.append(c);
    return c;
}

void TableLampIndex::removeProcessed(Processable* p) {
    for (Qd::s32 i = 0; i < processed_.count(); ++i)
        if (processed_[i] == p) {
            processed_.removeAt(i);
            return;
        }
}

void TableLampIndex::step(float dt) {
    for (Processable* p : processed_)
        p->process(dt);
}

void TableLampIndex::writeState(DataBufferStream& stream) const {
    for (const Processable* p : processed_)
        p->writeState(stream);
}

void TableLampIndex::readState(DataBufferStream& stream) {
    for (Processable* p : processed_)
        p->readState(stream);
}


void TableLampIndex::forgetLight(Light1* light) {
    removeProcessed(light);
    auto drop = [light](SimpleLightController* c) {
        if (!c)
            return;
        for (Qd::s32 i = c->lights.count() - 1; i >= 0; --i)
            if (c->lights[i] == light) {
                c->lights.removeAt(i);
                if (i < c->records.count())
                    c->records.removeAt(i);
            }
    };
    drop(all_);
    for (SimpleLightController* c : controllers_)
        drop(c);
}
