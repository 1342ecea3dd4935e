#pragma once

#include <string>
#include <vector>

#include <QWidget>

namespace app {

// A QR code of a text, drawn from the encoder's modules into a square of the
// given side (a quiet zone of one module's width around it).
class QrCodeView final : public QWidget {
public:
    QrCodeView(const std::string& text, int side, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    // Rows of dark (true) and light modules; empty when the text cannot be encoded.
    const std::vector<std::vector<bool>>& modules() const { return modules_; }
    static std::vector<std::vector<bool>> encode(const std::string& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_;
    std::vector<std::vector<bool>> modules_;
};

}  // namespace app
