// The graph as a picture: image files, the printed page and the clipboard.

#include <QBuffer>
#include <QImage>
#include <cstddef>
#include <exception>
#include <string_view>

#include "chart.h"
#include "data_file.h"
#include "form_main.h"
#include "jpeg_writer.h"
#include "print_margins.h"
#include "tempfile.h"
#include "text.h"
#include "ui_form_main.h"

namespace plotwick {
namespace {

const rtl::AnsiString kGraphCopied = "Graph has been copied to clipboard";

// The JPEG is made from the bitmap file the chart exports, as the bitmap format writes it, so
// both formats show the same picture. The bitmap lives in a file of its own for each export.
bool SaveJpeg(chart::Chart& chart, const rtl::AnsiString& fileName) {
    const os::TempFileRemover bitmapFile(os::MakeTempFile("vln"));
    if (bitmapFile.path().empty()) return false;
    if (!chart.saveBitmap(bitmapFile.path())) return false;
    QImage bitmap;
    if (!bitmap.load(ui::toQString(bitmapFile.path()), "BMP")) return false;
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return false;
    const RgbPicture picture{rgb.constBits(), rgb.width(), rgb.height(),
                             static_cast<std::size_t>(rgb.bytesPerLine())};
    return WriteJpegFile(fileName, picture, JpegSettings{.quality = 90, .progressive = true});
}

// The bitmap is made in memory and saved whole, as a data file is.
bool SaveBitmap(chart::Chart& chart, const rtl::AnsiString& fileName) {
    if (fileName.empty()) return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !chart.toImage().save(&buffer, "BMP")) return false;
    return SaveWholeFile(
        fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

bool TFormMain::SaveChartImage(const rtl::AnsiString& fileName, int format) {
    try {
        chart::Chart& chart = *formUi->Chart1;
        if (format == kJpegFormat) return SaveJpeg(chart, fileName);
        if (format == kBitmapFormat) return SaveBitmap(chart, fileName);
    } catch (const std::exception&) {
    }
    return false;
}

void TFormMain::SaveAsImage1Click() {
    ui::FileDialogOptions dialog;
    dialog.title = "Save Graph Image";
    dialog.filter = "JPEG Image (*.jpg)|*.jpg|Bitmap Image (*.bmp)|*.bmp";
    dialog.defaultExt = "jpg";
    dialog.filterIndex = saveGraphFilterIndex;
    if (!services.dialogs.saveFile(dialog)) return;
    saveGraphFilterIndex = dialog.filterIndex;
    if (!SaveChartAs(dialog.fileName, dialog.filterIndex)) {
        services.boxes.showMessage("Error: The file could not be saved.");
    }
}

void TFormMain::Print1Click() {
    chart::Chart& chart = *formUi->Chart1;
    chart.setPrintMargins(PrintMarginsFor(chart.margins()));
    chart.setPrintProportional(false);
    chart.printPreview(this);
    chart.redrawNow();
}

void TFormMain::CopyToClipboard1Click() {
    formUi->Chart1->copyToClipboard();
    services.boxes.showMessage(kGraphCopied);
}

}  // namespace plotwick
