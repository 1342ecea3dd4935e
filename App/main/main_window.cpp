#include "main/main_window.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("mainWindow");
    setWindowTitle("Kestrova");
    resize(1000, 640);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Kestrova", this);
    title->setObjectName("title");
    QFont font = title->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);

    auto* note = new QLabel("Main window. The home, connection and settings pages are not built yet.", this);
    note->setObjectName("status");
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);

    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch();
}

}  // namespace app
