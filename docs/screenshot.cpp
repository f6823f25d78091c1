// Draws the picture of the main window that the README and the AppStream
// metadata show: the sample house imported, drawn and priced. Run by
// scripts/screenshot.sh on Qt's offscreen platform.
//
//   bv_screenshot PRICES ART_FOLDER DESIGN OUT.png

#include "app/application.h"
#include "app/main_window.h"

#include <QDeadlineTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    bv::app::TApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fputs("použití: bv_screenshot CENÍK SLOŽKA_GRAFIKY STAVBA VÝSTUP.png\n", stderr);
        return 2;
    }
    // A program folder of its own: no settings of the user's are read.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fputs("bv_screenshot: nelze vytvořit dočasnou složku\n", stderr);
        return 2;
    }
    bv::app::TForm1 form({folder.path().toStdString() + "/", [] { return true; }, ",", "cs_CZ"});
    QString art = arguments[2];
    if (!art.endsWith(QLatin1Char('/'))) {
        art += QLatin1Char('/');
    }
    form.SetStartupOptions(
        {art.toStdString(), arguments[1].toStdString(), arguments[3].toStdString()});
    form.show();

    const QDeadlineTimer deadline(30000);
    while (!form.session().BuildingLoaded && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    auto* price = form.findChild<QPushButton*>(QStringLiteral("btnPrice"));
    if (!form.session().BuildingLoaded || price == nullptr || !price->isEnabled()) {
        std::fputs("bv_screenshot: stavbu se nepodařilo naimportovat a ocenit\n", stderr);
        return 1;
    }
    price->click();
    QCoreApplication::processEvents();
    if (!form.grab().save(arguments[4], "PNG")) {
        std::fputs("bv_screenshot: obrázek nelze uložit\n", stderr);
        return 1;
    }
    return 0;
}
