#include "common/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace app::common {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    makePlain(label);
    label->setText(text);
    return label;
}

QLabel* plainLabel(QWidget* parent) { return plainLabel(QString(), parent); }

void makePlain(QLabel* label) { label->setTextFormat(Qt::PlainText); }

QString plainToolTip(const QString& text) {
    // Qt shows a tooltip as rich text exactly when this guess says so; only
    // then does the text need escaping, so every other tooltip looks as before.
    if (!Qt::mightBeRichText(text)) return text;
    return "<p style=\"white-space: pre-wrap;\">" + text.toHtmlEscaped() + "</p>";
}

QString plainButtonText(const QString& text) {
    QString out = text;
    return out.replace('&', "&&");
}

QString plainWindowTitle(const QString& text) {
    // A pair of placeholders is shown as one.
    QString out = text;
    return out.replace("[*]", "[*][*]");
}

QString linkedRichText(const std::string& text, const std::regex& links, const QString& linkStyle) {
    auto escaped = [](const std::string& piece) { return QString::fromStdString(piece).toHtmlEscaped(); };
    QString html = "<span style=\"white-space: pre-wrap;\">";
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), links); it != std::sregex_iterator(); ++it) {
        auto pos = static_cast<std::size_t>(it->position());
        html += escaped(text.substr(last, pos - last));
        const std::string match = it->str();
        html += "<a style=\"" + linkStyle.toHtmlEscaped() + "\" href=\"" + escaped(match) + "\">" + escaped(match) + "</a>";
        last = pos + match.size();
    }
    html += escaped(text.substr(last)) + "</span>";
    return html;
}

}  // namespace app::common
