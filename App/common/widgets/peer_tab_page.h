#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

class QListWidget;
class QTabWidget;

namespace app {

class EngineContext;
class EngineEndWatch;
class Peers;

// The peer lists below the connect box: recent sessions, favourites and
// discovered peers, one tab each; a double click on a peer connects to it.
class PeerTabPage final : public QWidget {
    Q_OBJECT

public:
    explicit PeerTabPage(EngineContext& context, QWidget* parent = nullptr);
    ~PeerTabPage() override;

    QListWidget* list(int tab) const { return lists_.at(static_cast<std::size_t>(tab)); }

private:
    void fill(int tab, Peers& peers);

    EngineContext& context_;
    QTabWidget* tabs_ = nullptr;
    std::vector<QListWidget*> lists_;
    std::vector<std::function<void()>> detach_;
    std::unique_ptr<EngineEndWatch> endWatch_;
};

}  // namespace app
