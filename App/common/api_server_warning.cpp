#include "common/api_server_warning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/dialog_core.h"
#include "common/engine_context.h"
#include "common/plain_text.h"

namespace app {
namespace api_server_warning {

std::expected<std::optional<std::string>, std::string> resolveApiServer(EngineContext& context, const std::string& api,
                                                                        const std::string& custom) {
    std::string key = "resolve-api-server:" + nlohmann::json::array({api, custom}).dump();
    auto answer = dialogCore(context).mainGetCommonSync(key);
    if (!answer) return std::unexpected("Failed to resolve API server: " + answer.error());
    auto object = nlohmann::json::parse(*answer, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object())
        return std::unexpected("Failed to resolve API server: the answer is not a JSON object");
    if (auto error = object.find("error"); error != object.end()) {
        std::string text = error->is_string() ? error->get<std::string>() : error->dump();
        return std::unexpected("Failed to resolve API server: " + text);
    }
    auto url = object.find("url");
    if (url == object.end() || !url->is_string()) return std::optional<std::string>();
    return std::optional<std::string>(url->get<std::string>());
}

bool shouldWarnApiServer(const std::string& address) {
    QUrl url(QString::fromStdString(address).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    QString host = url.host();
    return url.scheme() == "http" && host != "localhost" && host != "127.0.0.1" && host != "::1";
}

}  // namespace api_server_warning

ApiServerWarning::ApiServerWarning(EngineContext& context, QLineEdit* apiField, QLineEdit* idField,
                                   std::string filledText, std::string emptyText, ApiServerResolver resolver,
                                   QWidget* parent)
    : QWidget(parent),
      context_(context),
      api_(apiField),
      id_(idField),
      filled_(std::move(filledText)),
      empty_(std::move(emptyText)),
      resolver_(std::move(resolver)) {
    setObjectName("apiServerWarning");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    label_ = common::plainLabel(this);
    label_->setObjectName("apiServerWarningText");
    label_->setWordWrap(true);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFF57C00));  // orange
    label_->setPalette(pal);
    row->addWidget(label_);
    for (QLineEdit* field : {apiField, idField})
        if (field) connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    refresh();
}

void ApiServerWarning::refresh() {
    std::string api = api_ ? api_->text().trimmed().toStdString() : std::string();
    std::string id = id_ ? id_->text().trimmed().toStdString() : std::string();
    std::optional<std::string> resolved;
    if (resolver_) {
        auto r = resolver_(api, id);
        if (!r) {
            context_.log(r.error() + " (while resolving the API server warning)");
        } else {
            resolved = *r;
        }
    }
    bool warn = resolved && api_server_warning::shouldWarnApiServer(*resolved);
    if (warn) label_->setText(QString::fromStdString(common::translate(context_, api.empty() ? empty_ : filled_)));
    label_->setVisible(warn);
    setVisible(warn);
}

QString ApiServerWarning::shownText() const { return label_->isHidden() ? QString() : label_->text(); }

}  // namespace app
