#include <QApplication>
#include <QTranslator>

#include "AppPaths.h"
#include "Devicelist.h"
#include "FormWidgets.h"
#include "Globals.h"
#include "SaneApi.h"

int main(int argc, char** argv) {
    auto* app = new QApplication(argc, argv);
    auto* translator = new QTranslator;
    translator->load(AppPaths::translationFile());
    QApplication::installTranslator(translator);
    SANE_Int version = 0;
    sane().init(&version);
    parseCommandLine(argc, argv);

    auto* list = new Devicelist;
    centreOnDesktop(list);

    const int rc = QApplication::exec();
    delete list;
    delete translator;
    delete app;
    return rc;
}
