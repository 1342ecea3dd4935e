#pragma once

class QWidget;

namespace app {

class EngineContext;
class UserModel;

// The peer lists' one view of a failed refresh of the signed-in user: the
// translated "network_error_tip" unless the API server itself reported the
// failure, a Retry that refreshes the user, and the error text in red at
// 11 px, selectable.
QWidget* netWorkErrorWidget(EngineContext& context, const UserModel& user, QWidget* parent = nullptr);

}  // namespace app
