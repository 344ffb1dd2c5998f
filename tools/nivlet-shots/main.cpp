// nivlet-shots: renders every view in every state offscreen, to PNG files and an index.
//   nivlet-shots [--out FOLDER] [--only TEXT] [--locale pseudo|de|…] [--scale RATIO]
// --locale pseudo: every text accented and 40 % longer, to see what would clip.
// --scale 2: every view at twice the pixels, as on a dense screen.
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QQuickWindow>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/qt/ui_translations.h"
#include "shots/common_shots.h"
#include "shots/homes_shots.h"
#include "shots/notch_shots.h"
#include "shots/overlay_shots.h"
#include "shots/pseudo_translator.h"
#include "shots/shots.h"
#include "shots/windows_shots.h"

int main(int argc, char** argv) {
    std::string out = "build/shots";
    std::string only;
    std::string locale = "en";
    std::string scale;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--out" || arg == "--only" || arg == "--locale" || arg == "--scale") &&
            i + 1 < argc) {
            (arg == "--out"      ? out
             : arg == "--only"   ? only
             : arg == "--locale" ? locale
                                 : scale) = argv[++i];
        } else {
            std::cerr << "usage: nivlet-shots [--out FOLDER] [--only TEXT] [--locale pseudo|de|…] "
                         "[--scale RATIO]\n";
            return 2;
        }
    }
    double ratio = 1;
    if (!scale.empty()) {
        char* end = nullptr;
        ratio = std::strtod(scale.c_str(), &end);
        if (end == scale.c_str() || *end != '\0' || !(ratio >= 1 && ratio <= 4)) {
            std::cerr << "nivlet-shots: --scale takes a ratio from 1 to 4\n";
            return 2;
        }
        // Qt reads the factor when the application starts.
        setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; a shots run needs nothing else from it.
        const QString runtime = QDir::tempPath() + "/nivlet-shots-" + QString::number(getuid());
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 0);
    }
    if (ratio != 1 && std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0) {
        // Qt's offscreen screen is 800 × 800 pixels: scaled, as many points, so that the
        // windows that keep within the screen are laid out as at 1x.
        const int side = int(800 * ratio);
        QFile screen(QString::fromLocal8Bit(std::getenv("XDG_RUNTIME_DIR")) +
                     QStringLiteral("/nivlet-shots-screen-%1.json").arg(side));
        const QByteArray json = QStringLiteral(
                                    "{\"screens\": [{\"name\": \"shots\", \"x\": 0, "
                                    "\"y\": 0, \"width\": %1, \"height\": %1}]}\n")
                                    .arg(side)
                                    .toUtf8();
        if (!screen.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            screen.write(json) != json.size()) {
            std::cerr << "nivlet-shots: cannot write " << screen.fileName().toStdString() << "\n";
            return 1;
        }
        screen.close();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.fileName()).toLocal8Bit(), 1);
    }
    // The same pixels on every machine, GPU or not.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    nivlet::PseudoTranslator pseudo;
    nivlet::UiTranslations translations;
    if (locale == "pseudo") {
        QCoreApplication::installTranslator(&pseudo);
    } else {
        translations = nivlet::installUiTranslationsFor({QString::fromStdString(locale)});
        if (translations.language != QString::fromStdString(locale).section('_', 0, 0) &&
            locale != "en") {
            std::cerr << "nivlet-shots: no translation for " << locale << "\n";
            return 2;
        }
        // Times and dates in the shots' language too.
        QLocale::setDefault(QLocale(translations.language));
    }

    nivlet::Shots shots;
    // One line per area.
    nivlet::addCommonShots(shots);
    nivlet::addNotchShots(shots);
    nivlet::addHomesShots(shots);
    nivlet::addWindowsShots(shots);
    nivlet::addOverlayShots(shots);

    const int failures = nivlet::writeShots(shots, out, only, std::cerr);
    std::cout << "shots: " << shots.all().size() << " views, " << failures << " failed, index "
              << out << "/index.html\n";
    return failures == 0 ? 0 : 1;
}
