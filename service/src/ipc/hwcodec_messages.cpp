#include "ipc/hwcodec_messages.h"

#include "common/hwcodec/hwcodec.h"
#include "ipc/handler.h"

namespace kestrova::ipc {

namespace hw = ::scrap::common::hwcodec;

Task<void> handle_check_hwcodec() {
    hw::start_check();
    co_return;
}

Task<void> handle_hwcodec_config(Connection& connection, const data::HwCodecConfig& message) {
    if (message.value) {
        hw::set_config(*message.value);
        co_return;
    }
    data::HwCodecConfig content;
    if (auto held = hw::get_config()) {
        content.value = hw::write_compact(*held);
    }
    const Data answer(std::move(content));
    co_await send_answer(connection, answer);
}

}  // namespace kestrova::ipc
