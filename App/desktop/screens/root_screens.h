#pragma once

#include <QString>
#include <QWidget>
#include <nlohmann/json.hpp>

namespace app {

// The root screens of the windows. Each says which window it is and what it
// was opened with; the pages that fill them are built by their own parts of
// the UI and replace these.
class RootScreen : public QWidget {
    Q_OBJECT

public:
    RootScreen(const QString& objectName, const QString& title, const QStringList& lines, QWidget* parent);
};

// Session windows, built from the window argument (secrets never shown).
QWidget* makeDesktopFileTransferScreen(const nlohmann::ordered_json& params, QWidget* parent);
QWidget* makeDesktopPortForwardScreen(const nlohmann::ordered_json& params, QWidget* parent);

}  // namespace app
