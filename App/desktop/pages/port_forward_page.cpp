#include "desktop/pages/port_forward_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "common/plain_text.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/terminal_core.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

std::optional<std::string> optText(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool optBool(const json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_boolean() && it->get<bool>();
}

QLabel* cell(const QString& text, QWidget* parent, int width = 0) {
    auto* l = common::plainLabel(text, parent);
    if (width) l->setFixedWidth(width);
    return l;
}

constexpr int kPortColumn = 140, kArrowColumn = 40, kHostColumn = 220, kActionColumn = 90;

}  // namespace

bool isPortText(const QString& text) {
    static const QRegularExpression pattern(
        "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$");
    return pattern.match(text).hasMatch();
}

QString filterPortText(const QString& text) { return isPortText(text) ? text : QString(); }

std::expected<std::vector<PortForwardEntry>, std::string> parsePortForwards(const std::string& peerConfig) {
    json config = json::parse(peerConfig, nullptr, false);
    if (!config.is_object()) return std::unexpected(std::string("the stored configuration is not a JSON object"));
    auto it = config.find("port_forwards");
    if (it == config.end() || !it->is_array()) return std::unexpected(std::string("the configuration has no \"port_forwards\" list"));
    std::vector<PortForwardEntry> out;
    for (const auto& f : *it) {
        if (!f.is_array() || f.size() < 3 || !f[0].is_number_integer() || !f[1].is_string() || !f[2].is_number_integer())
            continue;
        out.push_back({f[0].get<int>(), f[1].get<std::string>(), f[2].get<int>()});
    }
    return out;
}

std::optional<PortForwardEntry> portForwardAddRequest(const QString& localPort, const QString& remoteHost,
                                                      const QString& remotePort) {
    bool okLocal = false, okRemote = false;
    const int local = localPort.toInt(&okLocal);
    const int remote = remotePort.toInt(&okRemote);
    if (!okLocal || !okRemote) return std::nullopt;
    std::string host;
    if (remoteHost.isEmpty()) {
        host = "localhost";
    } else if (remoteHost.trimmed().isEmpty()) {
        return std::nullopt;
    } else {
        host = remoteHost.trimmed().toStdString();
    }
    return PortForwardEntry{local, host, remote};
}

PortForwardPage::PortForwardPage(PortForwardPageDeps deps, const json& a, bool isRdp)
    : deps_(std::move(deps)), peerId_(optText(a, "id").value_or("")), isRdp_(isRdp) {
    ffi_ = FFI::create(deps_.services);
    SessionStart start;
    start.password = optText(a, "password").value_or("");
    start.isSharedPassword = optBool(a, "isSharedPassword");
    start.forceRelay = optBool(a, "forceRelay");
    start.loginMethod = optText(a, "loginMethod").value_or("");
    start.connToken = optText(a, "connToken");
    start.isPortForward = true;
    start.isRdp = isRdp_;
    ffi_->start(peerId_, start);
    deps_.services->registry.put<FFI>(ffi_, "pf_" + peerId_);
    log("Port forward page init success with id " + peerId_);

    auto tr = [this](const std::string& k) { return QString::fromStdString(deps_.translate ? deps_.translate(k) : k); };
    root_ = new QWidget();
    root_->setObjectName(isRdp_ ? "portForwardPageRdp" : "portForwardPage");
    auto* outer = new QVBoxLayout(root_);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    prompt_ = new QWidget(root_);
    prompt_->setObjectName("listeningPrompt");
    prompt_->setAttribute(Qt::WA_StyledBackground);
    prompt_->setStyleSheet("#listeningPrompt { background: #2E7D32; border-radius: 4px; } QLabel { color: white; }");
    auto* promptRow = new QHBoxLayout(prompt_);
    promptRow->setContentsMargins(10, 6, 10, 6);
    auto* listening = cell(tr("Listening ..."), prompt_);
    QFont bold = listening->font();
    bold.setBold(true);
    listening->setFont(bold);
    promptRow->addWidget(listening);
    auto* tip = cell(tr("not_close_tcp_tip"), prompt_);
    tip->setWordWrap(true);
    promptRow->addWidget(tip, 1);
    outer->addWidget(prompt_);

    auto* table = new QWidget(root_);
    auto* tableLayout = new QVBoxLayout(table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    auto* heading = new QWidget(table);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(8, 6, 8, 6);
    headingRow->addWidget(cell(tr("Local Port"), heading, kPortColumn));
    headingRow->addWidget(cell("", heading, kArrowColumn));
    headingRow->addWidget(cell(tr("Remote Host"), heading, kHostColumn));
    headingRow->addWidget(cell(tr("Remote Port"), heading, kPortColumn));
    if (!isRdp_) headingRow->addWidget(cell(tr("Action"), heading, kActionColumn));
    headingRow->addStretch();
    tableLayout->addWidget(heading);

    auto* addRow = new QWidget(table);
    auto* addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(8, 4, 8, 4);
    if (isRdp_) {
        auto* button = new QPushButton(tr("New RDP"), addRow);
        button->setObjectName("newRdp");
        button->setFixedWidth(kPortColumn);
        QObject::connect(button, &QPushButton::clicked, root_, [this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) ui_engine::spawn(newRdp());
        });
        addLayout->addWidget(button);
        addLayout->addWidget(cell(QString::fromUtf8("\u2192"), addRow, kArrowColumn));
        addLayout->addWidget(cell("localhost", addRow, kHostColumn));
        addLayout->addWidget(cell("RDP", addRow, kPortColumn));
    } else {
        auto portField = [&](const char* name) {
            auto* e = new QLineEdit(addRow);
            e->setObjectName(name);
            e->setFixedWidth(kPortColumn - 10);
            // Every edit passes the pattern whole, or the field empties.
            QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
                if (!isPortText(text)) e->setText(filterPortText(text));
            });
            return e;
        };
        local_ = portField("localPort");
        addLayout->addWidget(local_);
        addLayout->addSpacing(10);
        addLayout->addWidget(cell(QString::fromUtf8("\u2192"), addRow, kArrowColumn));
        host_ = new QLineEdit(addRow);
        host_->setObjectName("remoteHost");
        host_->setPlaceholderText("localhost");
        host_->setFixedWidth(kHostColumn - 10);
        addLayout->addWidget(host_);
        addLayout->addSpacing(10);
        remote_ = portField("remotePort");
        addLayout->addWidget(remote_);
        addLayout->addSpacing(10);
        auto* button = new QPushButton(tr("Add"), addRow);
        button->setObjectName("addForward");
        QObject::connect(button, &QPushButton::clicked, root_, [this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) ui_engine::spawn(add());
        });
        addLayout->addWidget(button);
    }
    addLayout->addStretch();
    tableLayout->addWidget(addRow);

    auto* rowsHost = new QWidget(table);
    rows_ = new QVBoxLayout(rowsHost);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    tableLayout->addWidget(rowsHost);
    tableLayout->addStretch();
    auto* scroll = new QScrollArea(root_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(table);
    outer->addWidget(scroll, 1);
    rebuildRows();

    std::weak_ptr<bool> alive = alive_;
    if (deps_.afterFirstFrame) {
        deps_.afterFirstFrame([this, alive] {
            if (!alive.lock()) return;
            if (deps_.onShown) deps_.onShown(peerId_);
            // The typing starts in the first field.
            if (local_) local_->setFocus(Qt::OtherFocusReason);
        });
    }
    if (!isRdp_) ui_engine::spawn(refreshTunnelConfig());
}

PortForwardPage::~PortForwardPage() {
    *alive_ = false;
    ui_engine::spawn([](std::shared_ptr<FFI> ffi, std::shared_ptr<void>) -> QCoro::Task<> {
        co_await ffi->close();
    }(ffi_, deps_.holdEnd ? deps_.holdEnd() : nullptr));
    ffi_->sessionDialogs().dismissAll();
    deps_.services->registry.remove<FFI>("pf_" + peerId_);
    if (root_) root_->deleteLater();
}

void PortForwardPage::log(const std::string& line) const { deps_.services->print(line); }

QWidget* PortForwardPage::widget() { return root_; }

std::string PortForwardPage::sessionId() const { return ffi_->sessionId(); }

bool PortForwardPage::promptShown() const { return isRdp_ || !forwards_.empty(); }

void PortForwardPage::rebuildRows() {
    if (prompt_) prompt_->setVisible(promptShown());
    if (!rows_) return;
    while (auto* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    int index = 0;
    for (const auto& f : forwards_) {
        auto* row = new QWidget();
        row->setObjectName("forward:" + QString::number(f.localPort));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(index++ % 2 ? "background: rgba(128,128,128,0.10);" : "background: transparent;");
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(8, 4, 8, 4);
        l->addWidget(cell(QString::number(f.localPort), row, kPortColumn));
        l->addWidget(cell(QString::fromUtf8("\u2192"), row, kArrowColumn));
        l->addWidget(cell(QString::fromStdString(f.remoteHost), row, kHostColumn));
        l->addWidget(cell(QString::number(f.remotePort), row, kPortColumn));
        auto* close = new QPushButton(QString::fromUtf8("\u2715"), row);
        close->setObjectName("removeForward");
        close->setFlat(true);
        close->setFixedWidth(32);
        const int port = f.localPort;
        QObject::connect(close, &QPushButton::clicked, row, [this, port, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) ui_engine::spawn(remove(port));
        });
        l->addWidget(close);
        l->addStretch();
        rows_->addWidget(row);
    }
}

QCoro::Task<> PortForwardPage::refreshTunnelConfig() {
    if (!deps_.peerConfig) co_return;
    auto parsed = parsePortForwards(deps_.peerConfig(peerId_));
    if (!parsed) {
        log("[Port Forward] Failed to read the forwards of " + peerId_ + ": " + parsed.error());
        co_return;
    }
    forwards_ = std::move(*parsed);
    rebuildRows();
}

QCoro::Task<bool> PortForwardPage::call(QCoro::Task<std::expected<bool, std::string>> task, const std::string& what) {
    std::weak_ptr<bool> alive = alive_;
    auto answer = co_await ui_engine::with_timeout(deps_.services->scheduler, std::move(task), kCallLimit);
    if (!alive.lock()) co_return false;
    std::string error;
    if (!answer) {
        error = what + " timed out after 10 seconds";
    } else if (!*answer) {
        error = answer->error();
    } else {
        co_return true;
    }
    log("[Port Forward] " + what + " failed: " + error);
    if (deps_.toast) deps_.toast(error);
    co_return false;
}

QCoro::Task<> PortForwardPage::add() {
    if (!local_ || !host_ || !remote_) co_return;
    auto request = portForwardAddRequest(local_->text(), host_->text(), remote_->text());
    if (!request) co_return;
    std::weak_ptr<bool> alive = alive_;
    const bool ok = co_await call(deps_.core.sessionAddPortForward(ffi_->sessionId(), request->localPort, request->remoteHost,
                                                                   request->remotePort),
                                  "Adding the port forward");
    if (!ok || !alive.lock()) co_return;
    local_->clear();
    host_->clear();
    remote_->clear();
    co_await refreshTunnelConfig();
}

QCoro::Task<> PortForwardPage::remove(int localPort) {
    std::weak_ptr<bool> alive = alive_;
    const bool ok = co_await call(deps_.core.sessionRemovePortForward(ffi_->sessionId(), localPort), "Removing the port forward");
    if (!ok || !alive.lock()) co_return;
    co_await refreshTunnelConfig();
}

QCoro::Task<> PortForwardPage::newRdp() {
    (void)co_await call(deps_.core.sessionNewRdp(ffi_->sessionId()), "New RDP");
}

}  // namespace app
