/*
 * Prepares the process, creates the device list and runs Qt's event loop until it ends.
 */
#include <QApplication>

#include "AppTranslation.h"
#include "ConfigCheck.h"
#include "Devicelist.h"
#include "FormWidgets.h"
#include "Globals.h"
#include "LibraryMessages.h"
#include "SaneApi.h"

int main(int argc, char** argv) {
    auto* app = new QApplication(argc, argv);
    installQtTranslations(app);
    LibraryMessages::install();
    SANE_Int version = 0;
    sane().init(&version);
    parseCommandLine(argc, argv);
    checkConfigDir(nullptr);

    auto* list = new Devicelist;
    centreOnDesktop(list);

    const int rc = QApplication::exec();
    // The list goes first, while the application object it was created under still exists.
    delete list;
    delete app;
    return rc;
}
