/*
 * Builds a centred column from the user model's state at the moment of the call: the tip, a Retry
 * button and the error text. It does not listen to the model, so a later error or a recovery shows
 * only when a new widget is built.
 */
#include "common/widgets/network_error.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "models/model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace app {

QWidget* netWorkErrorWidget(EngineContext& context, const UserModel& user, QWidget* parent) {
    auto tr = [&context](const char* key) { return QString::fromStdString(common::translate(context, key)); };
    auto* box = new QWidget(parent);
    box->setObjectName("netWorkErrorWidget");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    if (!user.errorFromServer.get()) {
        auto* tip = common::plainLabel(tr("network_error_tip"), box);
        tip->setObjectName("networkErrorTip");
        tip->setAlignment(Qt::AlignCenter);
        tip->setWordWrap(true);
        column->addWidget(tip, 0, Qt::AlignCenter);
    }
    column->addSpacing(16);
    auto* retry = new QPushButton(tr("Retry"), box);
    retry->setObjectName("networkErrorRetry");
    // The handler keeps a bare pointer to the context, which must therefore outlive the box. With
    // the box as the connection's receiver, the handler goes when the box goes.
    EngineContext* ctx = &context;
    // The user model is looked up at the press: the view may outlive a rebuild of its page.
    QObject::connect(retry, &QPushButton::clicked, box, [ctx] {
        // With no FFI registered, or one without a user model, the press does nothing; otherwise
        // the refresh is started and not waited for.
        if (auto ffi = ctx->registry().find<FFI>(); ffi && ffi->userModel) ui_engine::spawn(ffi->userModel->refreshCurrentUser());
    });
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addSpacing(16);
    auto* error = common::plainLabel(QString::fromStdString(user.networkError.get()), box);
    error->setObjectName("networkErrorText");
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setStyleSheet("QLabel { color: red; font-size: 11px; }");
    column->addWidget(error, 0, Qt::AlignCenter);
    column->addStretch(1);
    return box;
}

}  // namespace app
