#pragma once

// The state of a running external sign-in under its provider button: the
// translated state text and, once known, the sign-in URL to copy when the
// browser did not open.

#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

class EngineContext;

// The URL panel: collapsed, the URL on one line as a button that copies it
// and expands the panel; expanded, the whole URL as selectable text.
class OidcAuthFallback final : public QWidget {
public:
    OidcAuthFallback(EngineContext& context, std::function<void()> copy, QWidget* parent = nullptr);
    void setUrl(const std::string& url);
    bool expanded() const { return expanded_; }
    QPushButton* linkButton() const { return link_; }

private:
    void refresh();
    std::string url_;
    bool expanded_ = false;
    QPushButton* link_ = nullptr;
    QLabel* full_ = nullptr;
};

class OidcAuthStatus final : public QWidget {
public:
    OidcAuthStatus(EngineContext& context, std::function<void()> copy, QWidget* parent = nullptr);
    void setState(const std::string& stateMsg, const std::string& url);
    OidcAuthFallback* fallback() const { return fallback_; }

private:
    EngineContext& context_;
    QLabel* state_ = nullptr;
    OidcAuthFallback* fallback_ = nullptr;
};

}  // namespace app
