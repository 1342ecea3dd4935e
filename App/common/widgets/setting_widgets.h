#pragma once

#include <QWidget>

#include "common/server_config.h"

class QToolButton;

namespace app {

class EngineContext;

// The import and export buttons beside the title of the server settings
// dialog. Import hands the clipboard's text to importConfig, which fills the
// four fields and stores them; export puts the share text of the four
// trimmed fields on the clipboard. Nothing is validated on export.
class ServerConfigImportExportWidgets final : public QWidget {
public:
    ServerConfigImportExportWidgets(EngineContext& context, ServerFieldControllers controllers, ServerErrorTexts errors,
                                    QWidget* parent = nullptr);

    QToolButton* importButton() const { return import_; }
    QToolButton* exportButton() const { return export_; }
    void importFromClipboard();
    void exportToClipboard();

private:
    EngineContext& context_;
    ServerFieldControllers controllers_;
    ServerErrorTexts errors_;
    QToolButton* import_ = nullptr;
    QToolButton* export_ = nullptr;
};

}  // namespace app
