#pragma once

#include <cstddef>
#include <vector>

#include <QWidget>

#include "models/file_model_jobs.h"

class QScrollArea;
class QVBoxLayout;

namespace app {

// The job list column: one card per job of the table, or the card saying
// none is in progress. A change of the table repaints only the cards whose
// job changed.
class FileJobList final : public QWidget {
    Q_OBJECT

public:
    FileJobList(JobController& jobs, Translate translate, QWidget* parent = nullptr);
    ~FileJobList() override;
    // The card widgets in table order (none while the table is empty).
    std::vector<QWidget*> cards() const;
    QWidget* emptyCard() const { return empty_; }
    int repaintsRequested() const { return repaints_; }
    void rebuild();

private:
    void sync();
    JobController& jobs_;
    Translate translate_;
    QWidget* empty_ = nullptr;
    QWidget* listHolder_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    static constexpr std::size_t kCardsPerGroup = 32;
    std::vector<QWidget*> cards_;
    std::vector<QWidget*> groups_;  // the cards' holders, kCardsPerGroup each
    std::vector<const JobProgress*> shown_;  // the job of each card, in order
    ui_engine::ListenerId listener_ = 0;
    int repaints_ = 0;
    friend class JobCardWidget;
};

}  // namespace app
