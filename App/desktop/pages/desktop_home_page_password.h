#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

namespace app {

class EngineContext;

// The set-password dialog of the permanent password, on the dialog manager
// of the window's process-wide session object. notEmptyCallback runs after
// a non-empty password was stored, before the dialog closes. Returns once
// the dialog is shown.
QCoro::Task<> setPasswordDialog(EngineContext& context, std::function<void()> notEmptyCallback = {});

}  // namespace app
