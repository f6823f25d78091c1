// The program's own file dialogs, as the user meets them.

#include "app_test_support.h"

#include "app/application.h"
#include "app/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class FileDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Choosing a file that exists in the save dialog asks before it is
    // replaced; "No" keeps the dialog open.
    void saveAsksBeforeReplacing_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void saveAsksBeforeReplacing() {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString existing = bv::test::WriteFile(dir.filePath(QStringLiteral("log.txt")), "x");
        bv::app::TSaveDialog dialog{QStringLiteral("Log|*.txt"), dir.path(), existing};

        QString question;
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            QTimer::singleShot(0, box, [&, box] {
                if (auto* ask = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    question = ask->text();
                    ask->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                }
                QTimer::singleShot(0, box, [&, box] {
                    stillOpen = box->isVisible();
                    box->reject();
                });
            });
            static_cast<QDialog*>(box)->accept(); // as the dialog's Save button does
        });
        // Nothing may be left waiting for a user.
        QTimer::singleShot(20000, [] {
            while (QWidget* open = QApplication::activeModalWidget()) {
                open->close();
            }
        });
        const bool chosen = bv::app::Dialogs().ExecuteSave(dialog, nullptr);

        QVERIFY2(question.contains(QStringLiteral("log.txt")), qPrintable(question));
        QCOMPARE(chosen, replace);
        QCOMPARE(stillOpen, !replace);
        if (replace) {
            QCOMPARE(dialog.FileName, existing);
        }
    }
};

BV_APP_TEST_MAIN(FileDialogsTest)
#include "file_dialogs_test.moc"
