#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "common/format_id.h"
#include "models/peer_model.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

class QPushButton;

namespace app {

class AllPeersLoader;
class AutocompletePeerTile;
class EngineContext;
class EngineEndWatch;
class HomeCore;
class OnlineStatusWidget;
class PeerTabPage;
class PopupMenuRoute;

// The state of an edited text: the text and the selection (base and extent,
// equal for a plain cursor), in the field's character positions.
struct TextEditingValue {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;
    bool operator==(const TextEditingValue&) const = default;
};

// Regroups a typed peer ID. The cursor keeps its distance from the end of the
// text, so it stays in front of the characters that followed it.
struct IDTextInputFormatter {
    static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue);
};

// The peers that match a typed text, in the given order: a number typed with
// blanks is looked up without them; the ID, user name, host name or alias
// must contain the text, case ignored.
std::vector<Peer> idSuggestions(std::string_view typed, const std::vector<Peer>& peers);
// The lookup text for what was typed, as idSuggestions uses it.
std::string suggestionQuery(std::string_view typed);
// The height of the suggestion panel for n suggestions.
int suggestionPanelHeight(std::size_t n);
inline constexpr int kSuggestionPanelMaxWidth = 319;
// The panel's heights hold this many suggestions whole; more scroll.
inline constexpr std::size_t kSuggestionsWithoutScroll = 4;

// The right pane of the home page: the connect card (title, ID field with
// suggestions, Connect and the menu of the other kinds), the peer lists and,
// unless the build only connects out, the status line.
class ConnectionPage final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        std::shared_ptr<HomeCore> core;  // the bridge's when not given
        // Builds the lists below the card; the peer tab page when not given.
        std::function<QWidget*(QWidget* parent)> peerArea;
        // Starts a connection; the window machinery's when not given.
        std::function<void(std::string id, bool fileTransfer, bool viewCamera, bool terminal, bool tcpTunneling,
                           std::string loginMethod)>
            connect;
    };
    ConnectionPage(EngineContext& context, Options options, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    void onConnect(bool isFileTransfer = false, bool isViewCamera = false, bool isTerminal = false,
                   bool isTcpTunneling = false, std::string loginMethod = {});
    // The kinds menu at a point of the screen.
    void openKindsMenu(QPoint global);

    QLineEdit* idField() const { return field_; }
    const std::vector<Peer>& suggestions() const { return suggestions_; }
    QWidget* suggestionPanel() const { return panel_; }
    bool kindsMenuOpen() const { return kindsMenuOpen_.get(); }
    AllPeersLoader& peersLoader() { return *peersLoader_; }
    const std::shared_ptr<common::IDTextEditingController>& idController() const { return idController_; }
    OnlineStatusWidget* statusLine() const { return status_; }
    QWidget* kindsButton() const { return kindsButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onEdited(const QString& text);
    void onFocusChanged(bool focused);
    void recomputeSuggestions();
    void showPanel();
    void hidePanel();
    void placePanel();
    void selectSuggestion(const Peer& peer);
    void syncFieldFromController();

    EngineContext& context_;
    Options options_;
    std::shared_ptr<HomeCore> core_;
    std::shared_ptr<common::IDTextEditingController> idController_;
    std::shared_ptr<QPointer<QLineEdit>> fieldController_;
    std::unique_ptr<AllPeersLoader> peersLoader_;
    std::vector<Peer> suggestions_;
    ui_engine::Observable<bool> idFocused_{false};
    ui_engine::Observable<bool> kindsMenuOpen_{false};
    TextEditingValue lastValue_;
    QLineEdit* field_ = nullptr;
    QPointer<QFrame> panel_;
    std::vector<AutocompletePeerTile*> tiles_;
    int highlighted_ = 0;
    QWidget* kindsButton_ = nullptr;
    OnlineStatusWidget* status_ = nullptr;
    QPointer<PopupMenuRoute> kindsMenu_;
    std::optional<ui_engine::ListenerId> windowListener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool syncing_ = false;
    std::unique_ptr<EngineEndWatch> endWatch_;
};

}  // namespace app
