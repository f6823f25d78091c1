// Draws the picture of the main window that the README and the AppStream
// metadata show: the sample house imported, drawn and priced. Run by
// scripts/screenshot.sh on Qt's offscreen platform.
//
//   bv_screenshot [--floor N] [--missing] [--hover] PRICES ART_FOLDER DESIGN OUT.png
//
// The options show the "Zobrazení" menu at work: floor N chosen, the tiles the
// list lacks tinted, and the tooltip of the tile nearest the view's middle.

#include "app/application.h"
#include "app/img_view.h"
#include "app/main_window.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>

#include <cstdio>

namespace {

// Moves the pointer over the building view, from its middle outwards, until
// it rests on a tile and the view's tooltip names it. False when no tile is
// under any point tried.
bool HoverATile(bv::app::TForm1& form) {
    auto* view = form.findChild<bv::app::TImgView*>(QStringLiteral("ImgView"));
    if (view == nullptr) {
        return false;
    }
    QWidget* viewport = view->viewport();
    const QPoint middle = viewport->rect().center();
    for (int radius = 0; radius < 200; radius += 4) {
        for (const QPoint step : {QPoint(0, 1), QPoint(1, 0), QPoint(0, -1), QPoint(-1, 0)}) {
            const QPoint at = middle + step * radius;
            QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
            if (!viewport->toolTip().isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

// The window as it is on screen, with the tooltip over it where it stands:
// the tooltip is a window of its own, which grabbing the main window leaves
// out.
QImage WindowWithTooltip(bv::app::TForm1& form) {
    QImage image = form.grab().toImage();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            QPainter painter(&image);
            painter.drawPixmap(top->pos() - form.mapToGlobal(QPoint(0, 0)), top->grab());
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    bv::app::TApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    QString floor;
    bool missing = false;
    bool hover = false;
    while (arguments.size() > 1 && arguments[1].startsWith(QStringLiteral("--"))) {
        const QString option = arguments.takeAt(1);
        if (option == QStringLiteral("--floor") && arguments.size() > 1) {
            floor = arguments.takeAt(1);
        } else if (option == QStringLiteral("--missing")) {
            missing = true;
        } else if (option == QStringLiteral("--hover")) {
            hover = true;
        } else {
            arguments.clear();
        }
    }
    if (arguments.size() != 5) {
        std::fputs("použití: bv_screenshot [--floor N] [--missing] [--hover] CENÍK "
                   "SLOŽKA_GRAFIKY STAVBA VÝSTUP.png\n",
                   stderr);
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
    if (!floor.isEmpty()) {
        auto* choice = form.findChild<QAction*>(QStringLiteral("mnFloor") + floor);
        if (choice == nullptr) {
            std::fputs("bv_screenshot: stavba takové patro nemá\n", stderr);
            return 1;
        }
        choice->trigger();
    }
    if (missing) {
        if (auto* tint = form.findChild<QAction*>(QStringLiteral("mnMissing"))) {
            tint->trigger();
        }
    }
    if (hover && !HoverATile(form)) {
        std::fputs("bv_screenshot: pod ukazatelem není žádný item stavby\n", stderr);
        return 1;
    }
    QCoreApplication::processEvents();
    if (!WindowWithTooltip(form).save(arguments[4], "PNG")) {
        std::fputs("bv_screenshot: obrázek nelze uložit\n", stderr);
        return 1;
    }
    return 0;
}
