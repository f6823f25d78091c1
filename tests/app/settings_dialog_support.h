#pragma once

// What the settings dialog's tests share: a program folder of their own, the
// main window over it with its settings dialog made, and the states of the
// dialog's check boxes.

#include "app_test_support.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"

#include <QByteArray>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace bv::test {

// A program folder of a test's own, with or without a settings file.
class ProgramFolder {
public:
    explicit ProgramFolder(const QByteArray& settings = {}) {
        if (!dir_.isValid()) {
            qFatal("cannot make a program folder");
        }
        if (!settings.isNull()) {
            WriteFile(SettingsPath(), settings);
        }
    }

    QString Path() const { return dir_.path(); }
    QString SettingsPath() const {
        return dir_.filePath(QStringLiteral("bv_price_calculator.ini"));
    }
    QByteArray SettingsBytes() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bv::app::TFormEnvironment Environment() const {
        return {Path().toStdString() + "/", [] { return true; }, {}, {}};
    }

private:
    QTemporaryDir dir_;
};

// The main window over a program folder of its own (with the settings file
// given, if any) and its settings dialog, made as the settings command makes
// it but not shown until Show().
struct OpenSettings {
    explicit OpenSettings(const QByteArray& settings = {})
        : folder(settings), form(ShownForm(folder.Environment())), dialog(form->SettingsDialog()) {}

    bv::app::TForm2& Dialog() const { return *dialog; }
    // Shows the dialog and waits until it is on the screen.
    bool Show() const {
        dialog->show();
        return QTest::qWaitForWindowExposed(dialog.get());
    }

    ProgramFolder folder;
    std::unique_ptr<bv::app::TForm1> form;
    std::unique_ptr<bv::app::TForm2> dialog;
};

struct BoxStates {
    bool internet;
    bool openPrices;
    bool rewrite;
    bool rewriteEnabled;
    bool openPricesEnabled;
};

inline void CompareStates(const bv::app::TForm2& dialog, const BoxStates& expected) {
    QCOMPARE(dialog.chkInternet->isChecked(), expected.internet);
    QCOMPARE(dialog.chkOpenPrices->isChecked(), expected.openPrices);
    QCOMPARE(dialog.chkRewrite->isChecked(), expected.rewrite);
    QCOMPARE(dialog.chkRewrite->isEnabled(), expected.rewriteEnabled);
    QCOMPARE(dialog.chkOpenPrices->isEnabled(), expected.openPricesEnabled);
}

inline QByteArray Bool(bool value) {
    return value ? "1" : "0";
}

// The file that OK writes for these values, with no other sections.
inline QByteArray WrittenFile(const QByteArray& graphic, const QByteArray& prices, bool files,
                              bool internet, bool openPrices, bool rewrite) {
    return "\xEF\xBB\xBF[settings]\r\ngraphic_path=" + graphic + "\r\nprices_path=" + prices +
           "\r\nload_files=" + Bool(files) + "\r\ndownload_prices=" + Bool(internet) +
           "\r\nopen_prices=" + Bool(openPrices) + "\r\nrewrite_prices=" + Bool(rewrite) +
           "\r\n\r\n";
}

} // namespace bv::test
