// The clipboard on X11. Its content lives in the program that owns it and is handed over on
// request, so this program reads and owns it through Qt on the UI thread, which answers the other
// programs' requests. X11 has no "busy" clipboard: a read always answers.
#include "os/x11/x11_sysutil.h"

#include "os/x11/x11_display.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QGuiApplication>
#include <QMimeData>

namespace quarlo {
namespace {

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// A picture this program put on the clipboard is held as an image, not as bytes; it is kept as
// PNG under Qt's image format and made an image again when put back.
const QString QT_IMAGE = QStringLiteral("application/x-qt-image");

QByteArray png_of(const QMimeData& data) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    qvariant_cast<QImage>(data.imageData()).save(&buffer, "PNG");
    return bytes;
}

}  // namespace

std::optional<QString> X11SysUtil::get_clipboard_text() {
    return x11::on_gui_thread([]() -> std::optional<QString> {
        QClipboard* cb = clipboard();
        const QMimeData* data = cb ? cb->mimeData() : nullptr;
        if (!data || !data->hasText()) return std::nullopt;
        return data->text();
    });
}

bool X11SysUtil::set_clipboard_text(const QString& text) {
    return x11::on_gui_thread([&] {
        QClipboard* cb = clipboard();
        if (!cb) return false;
        cb->setText(text);
        return true;
    });
}

std::optional<ClipboardContent> X11SysUtil::clipboard_content() {
    return x11::on_gui_thread([]() -> std::optional<ClipboardContent> {
        QClipboard* cb = clipboard();
        if (!cb) return std::nullopt;
        ClipboardContent content;
        if (const QMimeData* data = cb->mimeData())
            for (const QString& format : data->formats())
                content.formats.emplace_back(format, format == QT_IMAGE ? png_of(*data) : data->data(format));
        return content;
    });
}

bool X11SysUtil::set_clipboard_content(const ClipboardContent& content) {
    return x11::on_gui_thread([&] {
        QClipboard* cb = clipboard();
        if (!cb) return false;
        if (content.empty()) {
            cb->clear();
            return true;
        }
        auto* data = new QMimeData;
        for (const auto& [format, bytes] : content.formats) {
            if (format == QT_IMAGE) data->setImageData(QImage::fromData(bytes, "PNG"));
            else data->setData(format, bytes);
        }
        cb->setMimeData(data);  // the clipboard owns it now
        return true;
    });
}

bool X11SysUtil::paste_text(const QString& text) {
    return winutil::paste_through_clipboard(*this, text, [](double s) { x11::pause(s); });
}

}  // namespace quarlo
