#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace app {

class EngineContext;

namespace api_server_warning {

// The API server the settings lead to, as the core resolves it from the API
// field and the ID server (nothing when it has none); an answer with an
// "error" fails with "Failed to resolve API server: " and the error.
std::expected<std::optional<std::string>, std::string> resolveApiServer(EngineContext& context, const std::string& api,
                                                                        const std::string& custom);

// Whether the address is plain http to a host other than this machine.
bool shouldWarnApiServer(const std::string& address);

}  // namespace api_server_warning

using ApiServerResolver =
    std::function<std::expected<std::optional<std::string>, std::string>(const std::string& api, const std::string& custom)>;

// The orange line under the API-server field: shown while the resolved API
// server is plain http to another machine; one text while the API field is
// filled, the other while it is empty (the address came from the ID server).
class ApiServerWarning final : public QWidget {
public:
    ApiServerWarning(EngineContext& context, QLineEdit* apiField, QLineEdit* idField, std::string filledText,
                     std::string emptyText, ApiServerResolver resolver, QWidget* parent = nullptr);

    void refresh();
    // The text shown, or "" while hidden.
    QString shownText() const;

private:
    EngineContext& context_;
    QPointer<QLineEdit> api_;
    QPointer<QLineEdit> id_;
    std::string filled_;
    std::string empty_;
    ApiServerResolver resolver_;
    QLabel* label_ = nullptr;
};

}  // namespace app
