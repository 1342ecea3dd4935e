#include "ui_engine/save_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace ui_engine {

std::string saveDirectory() {
    // A dialog told of a folder that does not exist stays where the process runs.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures.toStdString();
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

void QtSaveFileDialog::ask(const SaveFileRequest& request, std::function<void(std::optional<std::string>)> done) {
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(request.title));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QString::fromStdString(saveDirectory()));
    QStringList filters;
    for (const auto& ext : request.extensions) filters << QString("*.%1").arg(QString::fromStdString(ext));
    if (!filters.isEmpty()) dialog->setNameFilter(filters.join(' '));
    if (!request.extensions.empty()) dialog->setDefaultSuffix(QString::fromStdString(request.extensions.front()));
    dialog->selectFile(QString::fromStdString(request.suggested_name));
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& file) {
        if (std::exchange(*answered, true)) return;
        done(file.toStdString());
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
        if (std::exchange(*answered, true)) return;
        done(std::nullopt);
    });
    dialog->open();
}

}  // namespace ui_engine
