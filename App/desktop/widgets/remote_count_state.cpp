#include "desktop/widgets/remote_count_state.h"

#include "common/engine_context.h"
#include "ui_engine/observable.h"

namespace app {

void RemoteCountState::init(EngineContext& context) {
    auto& registry = context.registry();
    if (auto counter = registry.find<ui_engine::Observable<int>>("remote_count_")) {
        counter->set(1);
        return;
    }
    registry.put(std::make_shared<ui_engine::Observable<int>>(1), "remote_count_");
}

int RemoteCountState::get(EngineContext& context) {
    auto counter = context.registry().find<ui_engine::Observable<int>>("remote_count_");
    return counter ? counter->get() : 0;
}

}  // namespace app
