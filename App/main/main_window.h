#pragma once

#include <QWidget>

namespace app {

// The main window frame. Its pages are built by later parts of the UI; until
// then it says plainly which window it is.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace app
